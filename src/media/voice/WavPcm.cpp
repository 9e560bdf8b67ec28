#include "media/voice/WavPcm.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatExtensible = 0xFFFE;

std::optional<WavPcm> refuse(QString *whyNot, const char *reason)
{
    if (whyNot)
        *whyNot = QString::fromLatin1(reason);
    return std::nullopt;
}

} // namespace

std::optional<WavPcm> parseWavPcm(QByteArrayView bytes, QString *whyNot)
{
    const char *p = bytes.data();
    const qsizetype size = bytes.size();
    if (size < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return refuse(whyNot, "not a WAV file");
    WavPcm wav;
    bool haveFormat = false;
    qsizetype at = 12;
    while (at + 8 <= size) {
        const char *chunk = p + at;
        const quint32 chunkSize = qFromLittleEndian<quint32>(chunk + 4);
        const qsizetype body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16 || body + 16 > size)
                return refuse(whyNot, "a format chunk too short");
            quint16 tag = qFromLittleEndian<quint16>(p + body);
            const int channels = qFromLittleEndian<quint16>(p + body + 2);
            const quint32 rate = qFromLittleEndian<quint32>(p + body + 4);
            const int blockAlign = qFromLittleEndian<quint16>(p + body + 12);
            const int bits = qFromLittleEndian<quint16>(p + body + 14);
            // The extensible form names its coding by the first two bytes of its sub-format.
            if (tag == kFormatExtensible && chunkSize >= 40 && body + 26 <= size)
                tag = qFromLittleEndian<quint16>(p + body + 24);
            if (tag != kFormatPcm)
                return refuse(whyNot, "not PCM");
            if (bits != 16)
                return refuse(whyNot, "not 16-bit samples");
            if (channels < 1 || channels > 8 || blockAlign != 2 * channels)
                return refuse(whyNot, "an unusual channel layout");
            if (rate < 1000 || rate > 384000)
                return refuse(whyNot, "a sample rate out of range");
            wav.channels = channels;
            wav.sampleRate = int(rate);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat)
                return refuse(whyNot, "sound before its format");
            const qsizetype there = std::min<qsizetype>(chunkSize, size - body);
            const qsizetype frameBytes = 2 * wav.channels;
            wav.samples = QByteArray(p + body, there - there % frameBytes);
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
            auto *s = reinterpret_cast<qint16 *>(wav.samples.data());
            for (qsizetype i = 0; i < wav.samples.size() / 2; ++i)
                s[i] = qFromLittleEndian(s[i]);
#endif
            return wav;
        }
        // Chunks are padded to an even size.
        at = body + qsizetype(chunkSize) + (chunkSize % 2);
    }
    return refuse(whyNot, haveFormat ? "no sound in the file" : "no format chunk");
}
