/*
 * Stands in for AudioPlayback in tests. Each command is written as a line into calls, and the
 * player's signals fire only when the test calls an emit method. install replaces the factory, so
 * every player made afterwards is a fake, and last points to the newest one.
 */
#pragma once

#include "media/voice/AudioPlayback.h"

#include <QFileInfo>
#include <QStringList>

// A player that only writes down what it is asked; the test plays its events.
class FakePlayback : public AudioPlayback
{
public:
    using AudioPlayback::AudioPlayback;

    static inline FakePlayback *last = nullptr;
    QStringList calls;
    bool playing = false;

    // Only the file name is kept, so the expected calls don't depend on the directory the test
    // used.
    void play(const QString &path) override { calls << QStringLiteral("play ") + QFileInfo(path).fileName(); }
    void pause() override { calls << QStringLiteral("pause"); }
    void resume() override { calls << QStringLiteral("resume"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void seek(qint64 ms) override { calls << QStringLiteral("seek %1").arg(ms); }
    void setRate(double rate) override { calls << QStringLiteral("rate %1").arg(rate); }
    bool isPlaying() const override { return playing; }

    void emitPlaying(bool on)
    {
        playing = on;
        emit playingChanged(on);
    }
    void emitPosition(qint64 ms) { emit positionChanged(ms); }
    void emitDuration(qint64 ms) { emit durationChanged(ms); }
    // playing is cleared and playingChanged is sent before finished, so listeners see the stop
    // before the end.
    void emitFinished()
    {
        playing = false;
        emit playingChanged(false);
        emit finished();
    }
    void emitFailed() { emit failed(QStringLiteral("not a sound file")); }

    static void install()
    {
        setAudioPlaybackFactory([](QObject *parent) -> std::unique_ptr<AudioPlayback> {
            auto p = std::make_unique<FakePlayback>(parent);
            last = p.get();
            return p;
        });
    }
};
