#include "media/voice/AudioPlayback.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

namespace {

// Qt Multimedia's player on the default output.
class MediaAudioPlayback final : public AudioPlayback
{
public:
    explicit MediaAudioPlayback(QObject *parent) : AudioPlayback(parent)
    {
        _player.setAudioOutput(&_output);
        connect(&_player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) {
                const bool playing = state == QMediaPlayer::PlayingState;
                if (playing != _playing) {
                    _playing = playing;
                    emit playingChanged(playing);
                }
            });
        connect(&_player, &QMediaPlayer::positionChanged, this, &AudioPlayback::positionChanged);
        connect(&_player, &QMediaPlayer::durationChanged, this, &AudioPlayback::durationChanged);
        connect(&_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::EndOfMedia)
                    emit finished();
                else if (status == QMediaPlayer::InvalidMedia)
                    emit failed(_player.errorString());
            });
        connect(&_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error error, const QString &text) {
                if (error != QMediaPlayer::NoError)
                    emit failed(text);
            });
    }

    void play(const QString &path) override
    {
        _player.stop();
        _player.setSource(QUrl::fromLocalFile(path));
        _player.play();
    }
    void pause() override { _player.pause(); }
    void resume() override { _player.play(); }
    void stop() override
    {
        _player.stop();
        _player.setSource(QUrl());
    }
    void seek(qint64 positionMs) override { _player.setPosition(positionMs); }
    void setRate(double rate) override { _player.setPlaybackRate(rate); }
    bool isPlaying() const override { return _playing; }

private:
    QAudioOutput _output;
    QMediaPlayer _player;
    bool _playing = false;
};

AudioPlaybackFactory &playbackFactory()
{
    static AudioPlaybackFactory f;
    return f;
}

} // namespace

std::unique_ptr<AudioPlayback> makeAudioPlayback(QObject *parent)
{
    if (playbackFactory())
        return playbackFactory()(parent);
    return std::make_unique<MediaAudioPlayback>(parent);
}

void setAudioPlaybackFactory(AudioPlaybackFactory f)
{
    playbackFactory() = std::move(f);
}
