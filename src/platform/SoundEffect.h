#pragma once

// A short sound, loaded once and played as often as asked; returns at once, and plays nothing
// without an audio device.
class SoundEffect
{
public:
    virtual ~SoundEffect() = default;
    virtual void play() = 0;
};
