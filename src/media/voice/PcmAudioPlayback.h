#pragma once

#include "media/voice/AudioPlayback.h"

#include <QObject>

#include <memory>

// The voice player's playback. A WAV file of 16-bit PCM (what the recorder writes) is read into
// memory and played through a Qt audio sink that is kept for the next message: no media
// pipeline is built and no file is decoded at a click. Any other file plays through the fallback
// (the media player, MediaAudioPlayback, by default), made when such a file first comes.
//
// The speed steps through the samples faster or slower, so that the pitch follows it as the
// media player's does. The position is the sound the output has played, not what it was given.
std::unique_ptr<AudioPlayback> makePcmAudioPlayback(
    AudioPlaybackFactory fallback = nullptr, QObject *parent = nullptr);
