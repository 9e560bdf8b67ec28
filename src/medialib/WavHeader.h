#pragma once

#include <QByteArray>
#include <QByteArrayView>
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

// Walks the chunks of the bytes of a RIFF WAVE file in order: visit(id, size, body) for each,
// with its four-byte id, the size its header gives and the bytes of its body that are there
// (fewer than the size when the file is cut short), until visit returns false or the bytes
// end. False when the bytes are no RIFF WAVE file at all.
template<typename Visit> bool walkWavChunks(QByteArrayView bytes, Visit &&visit)
{
    const char *p = bytes.data();
    const qsizetype size = bytes.size();
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return false;
    qsizetype at = 12;
    while (at + 8 <= size) {
        const quint32 chunkSize = qFromLittleEndian<quint32>(p + at + 4);
        const qsizetype body = at + 8;
        const qsizetype there = std::min<qsizetype>(chunkSize, size - body);
        if (!visit(QByteArrayView(p + at, 4), chunkSize, QByteArrayView(p + body, there)))
            break;
        // Chunks are padded to an even size.
        at = body + qsizetype(chunkSize) + (chunkSize % 2);
    }
    return true;
}

// The sound's length in milliseconds of a WAV file of PCM, from its format and data chunks;
// -1 when it is no such file.
inline qint64 wavLengthMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Mapped, so that only the chunks' headers are read and not the sound.
    const qint64 fileSize = file.size();
    const uchar *mapped = fileSize > 0 ? file.map(0, fileSize) : nullptr;
    const QByteArray read = mapped ? QByteArray() : file.readAll();
    const QByteArrayView bytes = mapped ? QByteArrayView(mapped, fileSize) : QByteArrayView(read);
    quint32 byteRate = 0;
    qint64 lengthMs = -1;
    int chunks = 0;
    // The data chunk's size is the one written at the end of a recording (or the bytes there
    // are, when it is larger).
    walkWavChunks(bytes, [&](QByteArrayView id, quint32 size, QByteArrayView body) {
        if (++chunks > 64)
            return false;
        if (id == "fmt ") {
            if (size < 16 || body.size() < 16)
                return false;
            byteRate = qFromLittleEndian<quint32>(body.data() + 8);
            return true;
        }
        if (id == "data") {
            if (byteRate != 0)
                lengthMs = body.size() * 1000 / byteRate;
            return false;
        }
        return true;
    });
    return lengthMs;
}
