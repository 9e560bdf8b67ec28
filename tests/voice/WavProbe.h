/*
 * Parses a WAV file's RIFF chunks into its format fields and 16-bit samples, and finds which
 * whole-hertz frequency in a range is strongest. read returns as soon as it reaches the data
 * chunk. valid is true only if a fmt chunk before that chunk said PCM with 16 bits.
 * dominantFrequency uses the first channel of each frame.
 */
#pragma once

// Reads a 16-bit PCM WAV file and finds its strongest frequency.

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <vector>

struct WavProbe
{
    bool valid = false;
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    int bitsPerSample = 0;
    int byteRate = 0;
    std::vector<qint16> samples;

    double seconds() const
    {
        // Samples are interleaved over channels: 16000 samples, 2 channels at 8000 Hz give 1
        // second.
        return sampleRate > 0 && channels > 0 ? double(samples.size()) / channels / sampleRate : 0;
    }

    static WavProbe read(const QString &path)
    {
        WavProbe w;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return w;
        const QByteArray b = f.readAll();
        if (b.size() < 44 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
            return w;
        const auto *p = reinterpret_cast<const uchar *>(b.constData());
        qsizetype at = 12;
        while (at + 8 <= b.size()) {
            const quint32 size = qFromLittleEndian<quint32>(p + at + 4);
            if (b.mid(at, 4) == "fmt ") {
                w.format = qFromLittleEndian<quint16>(p + at + 8);
                w.channels = qFromLittleEndian<quint16>(p + at + 10);
                w.sampleRate = int(qFromLittleEndian<quint32>(p + at + 12));
                w.byteRate = int(qFromLittleEndian<quint32>(p + at + 16));
                w.bitsPerSample = qFromLittleEndian<quint16>(p + at + 22);
            } else if (b.mid(at, 4) == "data") {
                // A data size that runs past the file's end is cut to the bytes present, then
                // halved into samples.
                const qsizetype n = std::min<qsizetype>(size, b.size() - at - 8) / 2;
                w.samples.resize(std::size_t(n));
                for (qsizetype i = 0; i < n; ++i)
                    w.samples[std::size_t(i)] = qFromLittleEndian<qint16>(p + at + 8 + 2 * i);
                w.valid = w.format == 1 && w.bitsPerSample == 16;
                return w;
            }
            // Chunks are padded to an even length, so a 3-byte chunk moves on 8 + 3 + 1 = 12
            // bytes.
            at += 8 + qsizetype(size) + (size & 1);
        }
        return w;
    }

    // Over the middle half of the sound, in 1 Hz steps. Each frequency's power is the squared
    // magnitude of its Fourier sum, computed by Goertzel's recurrence (no sine or cosine per
    // sample).
    double dominantFrequency(double lowHz, double highHz) const
    {
        const std::size_t frames = samples.size() / std::size_t(std::max(1, channels));
        const std::size_t from = frames / 4;
        // With 8000 frames this scans frames 2000 to 5999.
        const std::size_t to = frames - frames / 4;
        double best = 0;
        double bestPower = -1;
        for (double hz = lowHz; hz <= highHz; hz += 1.0) {
            const double coeff = 2 * std::cos(2 * M_PI * hz / sampleRate);
            double s1 = 0;
            double s2 = 0;
            for (std::size_t i = from; i < to; ++i) {
                const double s0 = samples[i * std::size_t(channels)] + coeff * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            // This is the squared magnitude from the last two states. The strict > below keeps the
            // lowest frequency on a tie.
            const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
            if (power > bestPower) {
                bestPower = power;
                best = hz;
            }
        }
        return best;
    }
};
