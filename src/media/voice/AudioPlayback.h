#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// One audio player of local files, as the voice player and the recorder's preview use it. The
// real one plays through Qt Multimedia (MediaAudioPlayback.h, in the media library); tests put
// their own behind makeAudioPlayback.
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

// Makes a player; tests replace the maker (nullptr restores the Qt Multimedia one, which opens
// the media library).
using AudioPlaybackFactory = std::function<std::unique_ptr<AudioPlayback>(QObject *parent)>;
std::unique_ptr<AudioPlayback> makeAudioPlayback(QObject *parent = nullptr);
void setAudioPlaybackFactory(AudioPlaybackFactory factory);
