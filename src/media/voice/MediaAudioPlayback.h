#pragma once

#include "media/voice/AudioPlayback.h"

#include <QMediaPlayer>
#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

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
