#pragma once

#include <QString>

#include <memory>

class QObject;

// A short sound, loaded once and played as often as asked; returns at once, and plays nothing
// without an audio device.
class SoundEffect
{
public:
    virtual ~SoundEffect() = default;
    virtual void play() = 0;
};

// The alert sounds' part of the media library: a sound file loaded for playing.
class SoundEffectMedia
{
public:
    static constexpr char mediaPartName[] = "soundEffect";

    virtual ~SoundEffectMedia() = default;
    virtual std::unique_ptr<SoundEffect> makeSoundEffect(const QString &path, QObject *parent) = 0;
};
