// The voice-effect module (libql_voicefx.so, beside the core library): SoundTouch behind one
// C entry point, opened by the core at the first voice effect so that a start does not load
// it.
#pragma once

#include <cstddef>
#include <cstdint>

// Moves the pitch of interleaved 16-bit PCM by `factor`, keeping its length: writes exactly
// `frames * channels` samples to `out`. 0 when done; otherwise nothing usable was written.
extern "C" {
using QmVoiceFxPitchShift = int (*)(const std::int16_t *in, std::size_t frames, int channels,
    int sampleRate, double factor, std::int16_t *out);
}

inline constexpr const char *kVoiceFxModule = "libql_voicefx.so";
inline constexpr const char *kVoiceFxEntry = "qmcore_voicefx_pitch_shift";
