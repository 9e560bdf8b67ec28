#pragma once

#include <QByteArray>
#include <QtEndian>

#include <cstring>

// The 44-byte header of a WAV file of 16-bit PCM: sampleRate frames a second of channels
// interleaved samples, dataBytes of them after the header. The recorder writes it with a
// zero length first and again with the length at the end; the alert tone writes it once.
inline QByteArray wavHeader(int sampleRate, int channels, quint32 dataBytes)
{
    QByteArray h(44, '\0');
    char *p = h.data();
    const auto put16 = [p](int at, quint16 v) { qToLittleEndian<quint16>(v, p + at); };
    const auto put32 = [p](int at, quint32 v) { qToLittleEndian<quint32>(v, p + at); };
    std::memcpy(p, "RIFF", 4);
    put32(4, 36 + dataBytes);
    std::memcpy(p + 8, "WAVEfmt ", 8);
    put32(16, 16); // the size of the format chunk
    put16(20, 1); // PCM
    put16(22, quint16(channels));
    put32(24, quint32(sampleRate));
    put32(28, quint32(sampleRate * channels * 2)); // bytes a second
    put16(32, quint16(channels * 2)); // bytes a frame
    put16(34, 16); // bits a sample
    std::memcpy(p + 36, "data", 4);
    put32(40, dataBytes);
    return h;
}
