// The voice-effect module's one entry point (see voicefx.h).

#include "methods/voicefx.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <SoundTouch.h>

namespace {

// Frames per round: each pass feeds at most 4096 frames and drains up to 4096 frames at a time.
constexpr std::size_t kChunkFrames = 4096;

// Tempo and rate stay 1.0 and only pitch moves, so the output lasts as long as the input; samples
// go to float by dividing by 32768 and back by multiplying by 32767 after clamping to [-1, 1].
void shift(const std::int16_t *in, std::size_t frames, int channelCount, int sampleRate,
    double factor, std::int16_t *out)
{
    const std::size_t channels = std::size_t(channelCount);
    soundtouch::SoundTouch touch;
    touch.setSampleRate(unsigned(sampleRate));
    touch.setChannels(unsigned(channelCount));
    touch.setTempo(1.0);
    touch.setRate(1.0);
    touch.setPitch(factor);

    const std::size_t wanted = frames * channels;
    std::size_t written = 0;
    std::vector<float> buffer(kChunkFrames * channels);
    const auto drain = [&] {
        for (;;) {
            const unsigned got = touch.receiveSamples(buffer.data(), unsigned(kChunkFrames));
            if (got == 0)
                return;
            // Output beyond frames * channels samples is dropped, so out is never written past its
            // end.
            for (std::size_t i = 0; i < std::size_t(got) * channels && written < wanted; ++i) {
                const float v = std::clamp(buffer[i], -1.0f, 1.0f);
                out[written++] = std::int16_t(std::lrint(v * 32767.0f));
            }
        }
    };
    for (std::size_t start = 0; start < frames; start += kChunkFrames) {
        const std::size_t count = std::min(kChunkFrames, frames - start);
        for (std::size_t i = 0; i < count * channels; ++i)
            buffer[i] = float(in[start * channels + i]) / 32768.0f;
        touch.putSamples(buffer.data(), unsigned(count));
        drain();
    }
    // flush releases the samples SoundTouch still holds; the drain below collects them.
    touch.flush();
    drain();
    // The same number of frames as the input: flushing pads the tail with silence.
    std::fill(out + written, out + wanted, std::int16_t(0));
}

} // namespace

extern "C" __attribute__((visibility("default"))) int qmcore_voicefx_pitch_shift(
    const std::int16_t *in, std::size_t frames, int channels, int sampleRate, double factor,
    std::int16_t *out)
{
    // 1 for a null buffer or a non-positive channel count or rate, 2 when shift throws; zero
    // frames write nothing and answer 0.
    if (!in || !out || channels <= 0 || sampleRate <= 0)
        return 1;
    try {
        shift(in, frames, channels, sampleRate, factor, out);
        return 0;
    } catch (...) {
        return 2;
    }
}
