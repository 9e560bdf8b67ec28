/*
 * Implements AudioPlayback over a media player backend: a QMediaPlayer on the default output
 * unless the caller passes its own. The backend's signals are relayed, with playback state turned
 * into a playing flag emitted only on change, end of media into finished, and invalid media or
 * errors into failed. A media state of none, loading or ready tracks whether the file play loaded
 * has reached a loaded or buffering status; the chosen rate is sent to the player only then, and
 * setRate before that only stores it.
 */
#include "media/voice/MediaAudioPlayback.h"

#include <QAudioOutput>

namespace {

// QMediaPlayer on the default output.
class QtMediaPlayerBackend final : public MediaPlayerBackend
{
public:
    QtMediaPlayerBackend()
    {
        // The player is declared after the output, so it is destroyed first, while its output
        // still exists.
        _player.setAudioOutput(&_output);
        connect(&_player, &QMediaPlayer::playbackStateChanged, this,
            &MediaPlayerBackend::playbackStateChanged);
        connect(&_player, &QMediaPlayer::mediaStatusChanged, this,
            &MediaPlayerBackend::mediaStatusChanged);
        connect(&_player, &QMediaPlayer::positionChanged, this, &MediaPlayerBackend::positionChanged);
        connect(&_player, &QMediaPlayer::durationChanged, this, &MediaPlayerBackend::durationChanged);
        connect(&_player, &QMediaPlayer::errorOccurred, this, &MediaPlayerBackend::errorOccurred);
    }

    void setSource(const QUrl &source) override { _player.setSource(source); }
    void play() override { _player.play(); }
    void pause() override { _player.pause(); }
    void stop() override { _player.stop(); }
    void setPosition(qint64 positionMs) override { _player.setPosition(positionMs); }
    void setPlaybackRate(double rate) override { _player.setPlaybackRate(rate); }
    QString errorString() const override { return _player.errorString(); }

private:
    QAudioOutput _output;
    QMediaPlayer _player;
};

class MediaAudioPlayback final : public AudioPlayback
{
public:
    MediaAudioPlayback(std::unique_ptr<MediaPlayerBackend> backend, QObject *parent)
        : AudioPlayback(parent), _player(std::move(backend))
    {
        connect(_player.get(), &MediaPlayerBackend::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) {
                // Paused and stopped both count as not playing; a switch between them emits
                // nothing.
                const bool playing = state == QMediaPlayer::PlayingState;
                if (playing != _playing) {
                    _playing = playing;
                    emit playingChanged(playing);
                }
            });
        connect(_player.get(), &MediaPlayerBackend::positionChanged, this,
            &AudioPlayback::positionChanged);
        connect(_player.get(), &MediaPlayerBackend::durationChanged, this,
            &AudioPlayback::durationChanged);
        connect(_player.get(), &MediaPlayerBackend::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                // End of media leaves _media ready, so a later setRate still reaches the player
                // until the next play or stop.
                if (status == QMediaPlayer::EndOfMedia) {
                    emit finished();
                } else if (status == QMediaPlayer::InvalidMedia) {
                    // A rate set after invalid media is only stored.
                    _media = Media::none;
                    emit failed(_player->errorString());
                } else if (_media == Media::loading
                    && (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferingMedia
                        || status == QMediaPlayer::BufferedMedia)) {
                    _media = Media::ready;
                    // At 1.0 nothing is sent: play already loaded the file at 1x.
                    if (_rate != 1.0)
                        _player->setPlaybackRate(_rate);
                }
            });
        connect(_player.get(), &MediaPlayerBackend::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString &text) {
                // A NoError signal is ignored.
                if (error != QMediaPlayer::NoError)
                    emit failed(text);
            });
    }

    // The media player keeps the rate it was given across files but plays a file loaded later
    // at 1x; it ignores a rate set while the file loads, a rate equal to the one it keeps, and
    // the same file set again. So each file is loaded afresh at 1x and gets the chosen rate
    // once it is loaded.
    void play(const QString &path) override
    {
        _player->stop();
        // The empty source unloads first, so the same path set again still loads anew.
        _player->setSource(QUrl());
        _player->setPlaybackRate(1.0);
        // Set before the source, so that a loaded status, even one emitted within setSource, finds
        // it loading.
        _media = Media::loading;
        _player->setSource(QUrl::fromLocalFile(path));
        _player->play();
    }
    void pause() override { _player->pause(); }
    void resume() override { _player->play(); }
    void stop() override
    {
        // A rate set after stop is only stored, until the next play's file has loaded.
        _media = Media::none;
        _player->stop();
        _player->setSource(QUrl());
    }
    void seek(qint64 positionMs) override { _player->setPosition(positionMs); }
    void setRate(double rate) override
    {
        _rate = rate;
        if (_media == Media::ready)
            _player->setPlaybackRate(rate);
    }
    // Read from the flag the state handler keeps, not asked of the player.
    bool isPlaying() const override { return _playing; }

private:
    enum class Media { none, loading, ready };

    std::unique_ptr<MediaPlayerBackend> _player;
    bool _playing = false;
    Media _media = Media::none;
    double _rate = 1.0;
};

} // namespace

std::unique_ptr<AudioPlayback> makeMediaAudioPlayback(
    std::unique_ptr<MediaPlayerBackend> backend, QObject *parent)
{
    // A null backend gets the QMediaPlayer one.
    if (!backend)
        backend = std::make_unique<QtMediaPlayerBackend>();
    return std::make_unique<MediaAudioPlayback>(std::move(backend), parent);
}
