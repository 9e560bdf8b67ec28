// The WAV header the recorder and the alert tone write, byte by byte: the lengths, the
// rate and the frame sizes in little-endian order.

#include "TestRegistry.h"
#include "medialib/WavHeader.h"
#include "platform/AlertSound.h"

#include <QtTest>

class WavHeaderBytes : public QObject
{
    Q_OBJECT

    // The bytes written in hex, in two parts; the spaces are for reading.
    static QByteArray bytes(const char *first, const char *second)
    {
        return QByteArray::fromHex(QByteArray(first) + second);
    }

private slots:
    void header_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("expected");
        // "RIFF", the size after it, "WAVE", "fmt ", 16, PCM, the channels; then the rate, the
        // bytes a second, the bytes a frame, the bits a sample, "data" and its size.
        QTest::newRow("mono, 22050 Hz, 1000 bytes")
            << wavHeader(22050, 1, 1000)
            << bytes("52494646 0c040000 57415645 666d7420 10000000 0100 0100",
                   "22560000 44ac0000 0200 1000 64617461 e8030000");
        QTest::newRow("stereo, 48 kHz, nothing yet")
            << wavHeader(48000, 2, 0)
            << bytes("52494646 24000000 57415645 666d7420 10000000 0100 0200",
                   "80bb0000 00ee0200 0400 1000 64617461 00000000");
        QTest::newRow("mono, 16 kHz, a length beyond 16 bits")
            << wavHeader(16000, 1, 70000)
            << bytes("52494646 94110100 57415645 666d7420 10000000 0100 0100",
                   "803e0000 007d0000 0200 1000 64617461 70110100");
        // The tone: 0.22 s and 0.38 s of mono samples at 22050 Hz, 2 bytes each.
        QTest::newRow("the alert tone")
            << ToneAlertSound::toneWav().left(44)
            << bytes("52494646 80670000 57415645 666d7420 10000000 0100 0100",
                   "22560000 44ac0000 0200 1000 64617461 5c670000");
    }
    void header()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, expected);
        QCOMPARE(header.toHex(' '), expected.toHex(' '));
    }

    // The tone's samples follow its header, as many as the header says.
    void toneLength() { QCOMPARE(ToneAlertSound::toneWav().size(), 44 + 26460); }
};

QUILLMERE_TEST(WavHeaderBytes)
#include "tst_wav_header.moc"
