/*
 * Reads the sound of a 16-bit PCM WAV file from its bytes. walkWavChunks hands each chunk to a
 * visitor, which takes the layout from the "fmt " chunk and copies the samples of the "data" chunk
 * that follows it. The visitor answers false at the first refusal or once it has the sound. The
 * result is the WavPcm, or nullopt with a reason.
 */
#include "media/voice/WavPcm.h"
#include "medialib/WavHeader.h"

#include <QtEndian>

namespace {

// The WAV format tags for plain PCM and for the extensible header.
constexpr quint16 kFormatPcm = 1;
constexpr quint16 kFormatExtensible = 0xFFFE;

// Writes the reason only when the caller passed a place for it; always returns no sound.
std::optional<WavPcm> refuse(QString *whyNot, const char *reason)
{
    if (whyNot)
        *whyNot = QString::fromLatin1(reason);
    return std::nullopt;
}

} // namespace

std::optional<WavPcm> parseWavPcm(QByteArrayView bytes, QString *whyNot)
{
    WavPcm wav;
    bool haveFormat = false;
    bool haveSound = false;
    const char *refusal = nullptr;
    const auto visit = [&](QByteArrayView id, quint32 size, QByteArrayView body) {
        const char *p = body.data();
        if (id == "fmt ") {
            // The stated size and the bytes present are checked apart, since a cut file can hold
            // fewer bytes than its header states.
            if (size < 16 || body.size() < 16) {
                refusal = "a format chunk too short";
                return false;
            }
            // Fields at their fixed offsets in the format chunk: tag at 0, channels at 2, rate at
            // 4, block size at 12, bits per sample at 14.
            quint16 tag = qFromLittleEndian<quint16>(p);
            const int channels = qFromLittleEndian<quint16>(p + 2);
            const quint32 rate = qFromLittleEndian<quint32>(p + 4);
            const int blockAlign = qFromLittleEndian<quint16>(p + 12);
            const int bits = qFromLittleEndian<quint16>(p + 14);
            // The extensible form names its coding by the first two bytes of its sub-format.
            if (tag == kFormatExtensible && size >= 40 && body.size() >= 26)
                tag = qFromLittleEndian<quint16>(p + 24);
            // The checks run in order and the first one that fails names the refusal; for example,
            // stereo needs a block size of 4.
            if (tag != kFormatPcm)
                refusal = "not PCM";
            else if (bits != 16)
                refusal = "not 16-bit samples";
            else if (channels < 1 || channels > 8 || blockAlign != 2 * channels)
                refusal = "an unusual channel layout";
            else if (rate < 1000 || rate > 384000)
                refusal = "a sample rate out of range";
            if (refusal)
                return false;
            wav.channels = channels;
            wav.sampleRate = int(rate);
            haveFormat = true;
            return true;
        }
        if (id == "data") {
            if (!haveFormat) {
                refusal = "sound before its format";
                return false;
            }
            // Only whole frames are kept: with 2 channels a frame is 4 bytes, so a body of 1003
            // bytes keeps 1000, which is 250 frames.
            const qsizetype frameBytes = 2 * wav.channels;
            wav.samples = QByteArray(p, body.size() - body.size() % frameBytes);
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
            // WAV samples are little-endian, so on a big-endian machine each one is swapped in
            // place to the machine's order.
            auto *s = reinterpret_cast<qint16 *>(wav.samples.data());
            for (qsizetype i = 0; i < wav.samples.size() / 2; ++i)
                s[i] = qFromLittleEndian(s[i]);
#endif
            haveSound = true;
            // The sound has been found, so no later chunk is needed.
            return false;
        }
        return true;
    };
    if (!walkWavChunks(bytes, visit))
        return refuse(whyNot, "not a WAV file");
    if (refusal)
        return refuse(whyNot, refusal);
    if (haveSound)
        return wav;
    // Without sound, the reason tells whether the format chunk was at least seen.
    return refuse(whyNot, haveFormat ? "no sound in the file" : "no format chunk");
}
