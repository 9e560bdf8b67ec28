#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The sound of a WAV file of 16-bit PCM, as the recorder writes it: frames of interleaved
// samples in the machine's byte order.
struct WavPcm
{
    int sampleRate = 0;
    int channels = 0;
    QByteArray samples;

    qint64 frames() const { return channels > 0 ? samples.size() / (2 * channels) : 0; }
    qint64 lengthMs() const { return sampleRate > 0 ? frames() * 1000 / sampleRate : 0; }
};

// The sound of bytes that hold such a file; none when they hold something else (another format,
// another sample size, a broken header), with the reason in whyNot. A data chunk whose size
// runs past the end (a recording cut short) holds the whole frames that are there.
std::optional<WavPcm> parseWavPcm(QByteArrayView bytes, QString *whyNot = nullptr);
