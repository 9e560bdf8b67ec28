#pragma once

#include <QMediaPlayer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// One audio player of local files, as the voice player and the recorder's preview use it. The
// real one plays through Qt Multimedia; tests put their own behind makeAudioPlayback.
class AudioPlayback : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Loads the file (replacing whatever was loaded) and plays it from its start.
    virtual void play(const QString &path) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Stops and unloads.
    virtual void stop() = 0;
    virtual void seek(qint64 positionMs) = 0;
    // Holds for the file loaded and every one played after it.
    virtual void setRate(double rate) = 0;
    virtual bool isPlaying() const = 0;

signals:
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    // Played to its end.
    void finished();
    // The file could not be opened or decoded.
    void failed(const QString &reason);
};

// The calls and signals of QMediaPlayer that the Qt Multimedia playback uses, so that tests can
// put a media player of their own under it.
class MediaPlayerBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // An empty url unloads.
    virtual void setSource(const QUrl &source) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void setPosition(qint64 positionMs) = 0;
    virtual void setPlaybackRate(double rate) = 0;
    virtual QString errorString() const = 0;

signals:
    void playbackStateChanged(QMediaPlayer::PlaybackState state);
    void mediaStatusChanged(QMediaPlayer::MediaStatus status);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    void errorOccurred(QMediaPlayer::Error error, const QString &text);
};

// The Qt Multimedia playback over the given media player (over a QMediaPlayer on the default
// output when there is none).
std::unique_ptr<AudioPlayback> makeMediaAudioPlayback(
    std::unique_ptr<MediaPlayerBackend> backend = nullptr, QObject *parent = nullptr);

// Makes a player; tests replace the maker (nullptr restores the Qt Multimedia one).
using AudioPlaybackFactory = std::function<std::unique_ptr<AudioPlayback>(QObject *parent)>;
std::unique_ptr<AudioPlayback> makeAudioPlayback(QObject *parent = nullptr);
void setAudioPlaybackFactory(AudioPlaybackFactory factory);
