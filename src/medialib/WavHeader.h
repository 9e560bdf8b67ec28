#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <algorithm>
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

// The sound's length in milliseconds of a WAV file of PCM, from its format and data chunks;
// -1 when it is no such file.
inline qint64 wavLengthMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return -1;
    quint32 byteRate = 0;
    // The chunks after the RIFF header, each an id and its size; the data chunk's size is the
    // one written at the end of a recording (or the bytes there are, when it is larger).
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray header = file.read(8);
        if (header.size() < 8)
            return -1;
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith("fmt ")) {
            const QByteArray format = file.read(size);
            if (format.size() < 16 || size < 16)
                return -1;
            byteRate = qFromLittleEndian<quint32>(format.constData() + 8);
            if (size % 2)
                file.read(1);
        } else if (header.startsWith("data")) {
            if (byteRate == 0)
                return -1;
            const qint64 there = std::min<qint64>(size, file.size() - file.pos());
            return there * 1000 / byteRate;
        } else if (!file.seek(file.pos() + size + (size % 2))) {
            return -1;
        }
    }
    return -1;
}
