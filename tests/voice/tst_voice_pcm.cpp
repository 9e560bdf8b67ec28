// The voice player's own playback of the recorder's files: which files it reads and how, which
// go to the media player instead, and what a PulseAudio sink of the test's own then plays as the
// user pauses, resumes, seeks, changes the speed and plays another message, plays one again and
// again, is held by a call, and plays on an output that takes no sound.

#include "FakePlayback.h"
#include "SinkRecording.h"
#include "TestRegistry.h"
#include "VirtualMicrophone.h"
#include "media/voice/PcmAudioPlayback.h"
#include "media/voice/VoicePlayerService.h"
#include "media/voice/WavPcm.h"
#include "medialib/WavHeader.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// A WAV file's bytes: the RIFF header, then the chunks as given.
QByteArray riffOf(const QByteArray &chunks)
{
    QByteArray out("RIFF");
    out.append(4, '\0');
    qToLittleEndian<quint32>(quint32(4 + chunks.size()), out.data() + 4);
    return out + "WAVE" + chunks;
}

QByteArray chunkOf(const char *id, const QByteArray &body, qint64 declaredSize = -1)
{
    QByteArray out(id, 4);
    out.append(4, '\0');
    qToLittleEndian<quint32>(quint32(declaredSize >= 0 ? declaredSize : body.size()), out.data() + 4);
    out += body;
    if (declaredSize < 0 && body.size() % 2)
        out.append('\0');
    return out;
}

QByteArray formatOf(quint16 tag, int channels, int rate, int bits, int extraBytes = 0)
{
    QByteArray f(16 + extraBytes, '\0');
    char *p = f.data();
    qToLittleEndian<quint16>(tag, p);
    qToLittleEndian<quint16>(quint16(channels), p + 2);
    qToLittleEndian<quint32>(quint32(rate), p + 4);
    qToLittleEndian<quint32>(quint32(rate * channels * bits / 8), p + 8);
    qToLittleEndian<quint16>(quint16(channels * bits / 8), p + 12);
    qToLittleEndian<quint16>(quint16(bits), p + 14);
    return f;
}

// The extensible form of a format chunk, its sub-format's coding given.
QByteArray extensibleOf(quint16 coding, int channels, int rate)
{
    QByteArray f = formatOf(0xFFFE, channels, rate, 16, 24);
    qToLittleEndian<quint16>(22, f.data() + 16);
    qToLittleEndian<quint16>(coding, f.data() + 24);
    return f;
}

QByteArray rampOf(int frames, int channels)
{
    QByteArray s(2 * frames * channels, '\0');
    for (int i = 0; i < frames * channels; ++i)
        qToLittleEndian<qint16>(qint16(i * 7 - 1000), s.data() + 2 * i);
    return s;
}

// A mono 8-bit WAV of a sine tone: a file the media player plays and this playback does not.
void writeEightBitToneWav(const QString &path, int rate, double seconds, int hz)
{
    const int frames = int(rate * seconds);
    QByteArray samples(frames, '\0');
    for (int i = 0; i < frames; ++i)
        samples[i] = char(quint8(128 + std::lround(90 * std::sin(2 * M_PI * hz * i / rate))));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(riffOf(chunkOf("fmt ", formatOf(1, 1, rate, 8)) + chunkOf("data", samples)));
}

} // namespace

class WavPcmTest : public QObject
{
    Q_OBJECT

private slots:
    // The file's bytes; its rate, channels and frames ("" when refused, then the reason).
    void readsTheRecordersFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<QString>("refusal");
        const QByteArray mono = rampOf(800, 1);
        QTest::newRow("the recorder's header")
            << wavHeader(8000, 1, quint32(mono.size())) + mono << 8000 << 1 << qint64(800) << "";
        QTest::newRow("stereo at 48 kHz")
            << riffOf(chunkOf("fmt ", formatOf(1, 2, 48000, 16)) + chunkOf("data", rampOf(300, 2)))
            << 48000 << 2 << qint64(300) << "";
        QTest::newRow("chunks before the sound, one of odd size")
            << riffOf(chunkOf("LIST", "abc") + chunkOf("fmt ", formatOf(1, 1, 16000, 16))
                   + chunkOf("fact", "wxyz") + chunkOf("data", mono))
            << 16000 << 1 << qint64(800) << "";
        QTest::newRow("the extensible form of PCM")
            << riffOf(chunkOf("fmt ", extensibleOf(1, 1, 8000)) + chunkOf("data", mono)) << 8000 << 1
            << qint64(800) << "";
        QTest::newRow("cut short: the frames that are there")
            << riffOf(chunkOf("fmt ", formatOf(1, 1, 8000, 16)) + chunkOf("data", mono, 4000)) << 8000
            << 1 << qint64(800) << "";
        QTest::newRow("half a frame at the end is left out")
            << riffOf(chunkOf("fmt ", formatOf(1, 2, 8000, 16)) + chunkOf("data", rampOf(10, 2) + "ab"))
            << 8000 << 2 << qint64(10) << "";
        QTest::newRow("not a WAV file") << QByteArray("OggS\0\0\0\0\0\0\0\0\0\0\0\0", 16) << 0 << 0
                                        << qint64(0) << "not a WAV file";
        QTest::newRow("8-bit samples")
            << riffOf(chunkOf("fmt ", formatOf(1, 1, 8000, 8)) + chunkOf("data", "abcd")) << 0 << 0
            << qint64(0) << "not 16-bit samples";
        QTest::newRow("floating-point samples")
            << riffOf(chunkOf("fmt ", formatOf(3, 1, 8000, 32)) + chunkOf("data", "abcd")) << 0 << 0
            << qint64(0) << "not PCM";
        QTest::newRow("the extensible form of floating point")
            << riffOf(chunkOf("fmt ", extensibleOf(3, 1, 8000)) + chunkOf("data", mono)) << 0 << 0
            << qint64(0) << "not PCM";
        QTest::newRow("sound before its format")
            << riffOf(chunkOf("data", mono) + chunkOf("fmt ", formatOf(1, 1, 8000, 16))) << 0 << 0
            << qint64(0) << "sound before its format";
        QTest::newRow("a format chunk cut off")
            << riffOf(QByteArray("fmt ") + QByteArray("\x10\0\0\0\1\0", 6)) << 0 << 0 << qint64(0)
            << "a format chunk too short";
        QTest::newRow("no sound chunk")
            << riffOf(chunkOf("fmt ", formatOf(1, 1, 8000, 16))) << 0 << 0 << qint64(0)
            << "no sound in the file";
        QTest::newRow("a sample rate of nothing")
            << riffOf(chunkOf("fmt ", formatOf(1, 1, 0, 16)) + chunkOf("data", mono)) << 0 << 0
            << qint64(0) << "a sample rate out of range";
    }
    void readsTheRecordersFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(qint64, frames);
        QFETCH(QString, refusal);
        QString whyNot;
        const std::optional<WavPcm> wav = parseWavPcm(bytes, &whyNot);
        if (!refusal.isEmpty()) {
            QVERIFY(!wav);
            QCOMPARE(whyNot, refusal);
            return;
        }
        QVERIFY2(wav, qPrintable(whyNot));
        QCOMPARE(wav->sampleRate, rate);
        QCOMPARE(wav->channels, channels);
        QCOMPARE(wav->frames(), frames);
        // The samples as they were written.
        const QByteArray expected = rampOf(int(frames), channels);
        QCOMPARE(wav->samples, expected);
        QCOMPARE(wav->lengthMs(), frames * 1000 / rate);
    }
};

// Which files are played here and which by the media player, and what a file that cannot be
// played tells; with a sound output of the test's own.
class PcmPlaybackRoutingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString failed = _server.start(440);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(_dir.isValid());
        writeToneWav(path("tone.wav"), 8000, 0.5, 440);
        writeEightBitToneWav(path("eight.wav"), 8000, 0.5, 440);
        QFile other(path("voice.ogg"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write(QByteArray("OggS") + QByteArray(200, 'x'));
        other.close();
        QFile empty(path("empty.wav"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.write(wavHeader(8000, 1, 0));
    }
    void cleanupTestCase() { _server.stop(); }

    // A file; whether the media player gets it, and whether it fails here.
    void filesGoWhereTheyCanPlay_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("toMediaPlayer");
        QTest::addColumn<bool>("fails");
        QTest::newRow("the recorder's WAV: here") << "tone.wav" << false << false;
        QTest::newRow("8-bit WAV: the media player") << "eight.wav" << true << false;
        QTest::newRow("another format: the media player") << "voice.ogg" << true << false;
        QTest::newRow("a WAV without sound fails") << "empty.wav" << false << true;
        QTest::newRow("a file that is gone fails") << "gone.wav" << false << true;
    }
    void filesGoWhereTheyCanPlay()
    {
        QFETCH(QString, file);
        QFETCH(bool, toMediaPlayer);
        QFETCH(bool, fails);
        FakePlayback *media = nullptr;
        const auto playback = makePcmAudioPlayback([&media](QObject *parent) {
            auto made = std::make_unique<FakePlayback>(parent);
            media = made.get();
            return made;
        });
        QSignalSpy failed(playback.get(), &AudioPlayback::failed);
        QSignalSpy playing(playback.get(), &AudioPlayback::playingChanged);
        QSignalSpy finished(playback.get(), &AudioPlayback::finished);
        playback->setRate(1.5);
        playback->play(path(file));
        if (toMediaPlayer) {
            QVERIFY(media);
            QCOMPARE(media->calls, (QStringList {QStringLiteral("rate 1.5"), QStringLiteral("play ") + file}));
            // What the media player tells is told; pause and stop go to it.
            media->emitPlaying(true);
            QCOMPARE(playing.count(), 1);
            QVERIFY(playback->isPlaying());
            playback->pause();
            playback->stop();
            QCOMPARE(media->calls.mid(2), (QStringList {"pause", "stop"}));
            return;
        }
        QVERIFY2(!media, "the media player was made for a file played here");
        if (fails) {
            // Told once the play has returned.
            QCOMPARE(failed.count(), 0);
            QTRY_COMPARE(failed.count(), 1);
            QVERIFY(!playback->isPlaying());
            return;
        }
        QCOMPARE(playing.count(), 1);
        QVERIFY(playback->isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(failed.count(), 0);
        QVERIFY(!playback->isPlaying());
    }

    // A failure of a file is not told once another file plays, nor after stop.
    void aFailureOvertakenIsNotTold()
    {
        const auto playback = makePcmAudioPlayback();
        QSignalSpy failed(playback.get(), &AudioPlayback::failed);
        playback->play(path("gone.wav"));
        playback->play(path("tone.wav"));
        playback->play(path("gone.wav"));
        playback->stop();
        QSignalSpy finished(playback.get(), &AudioPlayback::finished);
        playback->play(path("tone.wav"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(failed.count(), 0);
    }

private:
    QString path(const QString &name) const { return _dir.filePath(name); }
    VirtualMicrophone _server;
    QTemporaryDir _dir;
};

// What the sink plays while the one voice player is used as a user does.
class PcmPlaybackHeardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setAudioPlaybackFactory(nullptr);
        const QString failed = _server.start(440);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(_dir.isValid());
        writeToneWav(path("a.wav"), 8000, 2.0, 440);
        writeToneWav(path("b.wav"), 16000, 1.0, 880);
        writeEightBitToneWav(path("eight.wav"), 8000, 1.0, 440);
    }
    void cleanupTestCase() { _server.stop(); }

    // Paused, the sound and the position stop; resumed, the rest of the message plays.
    void pauseStopsTheSoundAndResumeGoesOn()
    {
        VoicePlayerService service;
        SinkRecording sink;
        const QString failed = sink.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        service.play(path("a.wav"), QStringLiteral("a"), 2);
        QVERIFY(service.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(service.position() >= 600, 5000);
        service.pause();
        QTRY_VERIFY(!service.isPlaying());
        const qint64 pausedAt = service.position();
        QVERIFY2(pausedAt >= 600 && pausedAt < 1200, qPrintable(QString::number(pausedAt)));
        // Half a second recorded while paused.
        const qsizetype pausedBlock = sink.samples() / SinkRecording::kBlock;
        QTRY_VERIFY_WITH_TIMEOUT(sink.samples() / SinkRecording::kBlock >= pausedBlock + 50, 5000);
        QCOMPARE(service.position(), pausedAt);
        QCOMPARE(service.currentId(), QStringLiteral("a"));
        service.resume();
        QVERIFY(service.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(service.currentId().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(sink.toneEnded(), 10000);
        const auto runs = sink.loudRuns();
        QVERIFY2(runs.size() == 2, qPrintable(QStringLiteral("%1 stretches of sound").arg(runs.size())));
        const qsizetype gap = runs[1].first - (runs[0].first + runs[0].second);
        QVERIFY2(gap >= 40, qPrintable(QStringLiteral("quiet for %1 ms while paused").arg(gap * 10)));
        const double heard = (runs[0].second + runs[1].second) / 100.0;
        QVERIFY2(std::abs(heard - 2.0) <= 0.25, qPrintable(QStringLiteral("heard %1 s of 2 s").arg(heard)));
    }

    // A seek while playing goes on from there at once; one while paused, once resumed.
    void seekGoesOnFromThere_data()
    {
        QTest::addColumn<bool>("whilePaused");
        QTest::newRow("while playing") << false;
        QTest::newRow("while paused") << true;
    }
    void seekGoesOnFromThere()
    {
        QFETCH(bool, whilePaused);
        VoicePlayerService service;
        SinkRecording sink;
        const QString failed = sink.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        service.play(path("a.wav"), QStringLiteral("a"), 2);
        QTRY_VERIFY_WITH_TIMEOUT(service.position() >= 300, 5000);
        if (whilePaused) {
            service.pause();
            QTRY_VERIFY(!service.isPlaying());
        }
        const qint64 before = service.position();
        service.seekToFraction(0.75);
        QCOMPARE(service.position(), 1500);
        if (whilePaused) {
            QVERIFY(!service.isPlaying());
            service.resume();
        }
        QTRY_VERIFY_WITH_TIMEOUT(service.currentId().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(sink.toneEnded(), 10000);
        // The last quarter whole, the part skipped not at all; of the part before, what the
        // output had played of it (it may hold some of what the position counts as played).
        const double heard = sink.loudness().loudBlocks / 100.0;
        QVERIFY2(heard >= 0.5 - 0.15 && heard <= before / 1000.0 + 0.5 + 0.25,
            qPrintable(QStringLiteral("heard %1 s, after %2 s before the seek").arg(heard).arg(before / 1000.0)));
    }

    // A second message replaces the first at once: the first is not heard to its end, the
    // second is heard whole, and one end is told.
    void aSecondMessageReplacesTheFirst()
    {
        VoicePlayerService service;
        int ends = 0;
        connect(&service, &VoicePlayerService::changed, this, [&] {
            if (service.currentId().isEmpty() && !service.isPlaying())
                ++ends;
        });
        SinkRecording sink;
        const QString failed = sink.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        service.play(path("a.wav"), QStringLiteral("a"), 2);
        QTRY_VERIFY_WITH_TIMEOUT(service.position() >= 500, 5000);
        const qint64 switchedAt = service.position();
        service.play(path("b.wav"), QStringLiteral("b"), 1);
        QCOMPARE(service.currentId(), QStringLiteral("b"));
        QCOMPARE(service.duration(), 1000);
        QTRY_VERIFY_WITH_TIMEOUT(service.currentId().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(sink.toneEnded(), 10000);
        QCOMPARE(ends, 1);
        const auto runs = sink.loudRuns();
        QVERIFY(!runs.isEmpty());
        const double heard = sink.loudness().loudBlocks / 100.0;
        QVERIFY2(heard >= 1.0 - 0.15 && heard <= switchedAt / 1000.0 + 1.0 + 0.25,
            qPrintable(QStringLiteral("heard %1 s, switched after %2 s").arg(heard).arg(switchedAt / 1000.0)));
        // The last stretch is the second message's tone.
        const auto &last = runs.last();
        const double hz = sink.frequency(last.first + last.second - 60, 50);
        QVERIFY2(std::abs(hz - 880) <= 40, qPrintable(QStringLiteral("ends at %1 Hz").arg(hz)));
    }

    // The speed shortens the sound and raises its pitch, as the media player's does; a speed
    // chosen while playing holds for the rest.
    void speedShortensAndRaises_data()
    {
        QTest::addColumn<bool>("whilePlaying");
        QTest::newRow("chosen before") << false;
        QTest::newRow("chosen while playing") << true;
    }
    void speedShortensAndRaises()
    {
        QFETCH(bool, whilePlaying);
        VoicePlayerService service;
        SinkRecording sink;
        const QString failed = sink.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        if (!whilePlaying)
            service.setSpeed(2.0);
        service.play(path("a.wav"), QStringLiteral("a"), 2);
        qint64 changedAt = 0;
        if (whilePlaying) {
            QTRY_VERIFY_WITH_TIMEOUT(service.position() >= 500, 5000);
            changedAt = service.position();
            service.setSpeed(2.0);
            QVERIFY(service.isPlaying());
        }
        QTRY_VERIFY_WITH_TIMEOUT(service.currentId().isEmpty(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(sink.toneEnded(), 10000);
        // Chosen while playing, it holds once the output has played what it held.
        const double heard = sink.loudness().loudBlocks / 100.0;
        const double fastest = 1.0;
        const double slowest = whilePlaying ? 2.0 - 0.25 : 1.0;
        QVERIFY2(heard >= fastest - 0.15 && heard <= slowest + 0.15,
            qPrintable(QStringLiteral("heard %1 s of 2 s at 2x from %2 s").arg(heard).arg(changedAt / 1000.0)));
        const auto runs = sink.loudRuns();
        QVERIFY(!runs.isEmpty());
        const auto &last = runs.last();
        const double hz = sink.frequency(last.first + last.second - 40, 30);
        QVERIFY2(std::abs(hz - 880) <= 40, qPrintable(QStringLiteral("%1 Hz at 2x").arg(hz)));
    }

    // Plays one after another, each stopped soon, as the two messages of a conversation are
    // clicked in turn: every one is heard from its start, and none waits.
    void repeatedPlaysAreEachHeard()
    {
        VoicePlayerService service;
        SinkRecording sink;
        const QString failed = sink.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        for (int i = 0; i < 8; ++i) {
            service.stop();
            // Quiet again before the next.
            QTRY_VERIFY_WITH_TIMEOUT(sink.loudness().quietBlocksAfter >= 30, 5000);
            const int loudBefore = sink.loudness().loudBlocks;
            const QString file = i % 2 ? QStringLiteral("b.wav") : QStringLiteral("a.wav");
            service.play(path(file), file, 1);
            QTRY_VERIFY_WITH_TIMEOUT(service.position() >= 300, 3000);
            QTRY_VERIFY2_WITH_TIMEOUT(sink.loudness().loudBlocks >= loudBefore + 20,
                qPrintable(QStringLiteral("play %1: %2 ms heard").arg(i + 1).arg((sink.loudness().loudBlocks - loudBefore) * 10)),
                3000);
        }
        service.stop();
    }

    // A file this playback does not read plays through the media player, whole.
    void anotherKindOfFilePlaysThroughTheMediaPlayer()
    {
        VoicePlayerService service;
        SinkRecording sink;
        const QString failed = sink.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        service.play(path("eight.wav"), QStringLiteral("e"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(service.currentId().isEmpty(), 20000);
        QVERIFY(!service.hasFailed(QStringLiteral("e")));
        QTRY_VERIFY_WITH_TIMEOUT(sink.toneEnded(), 10000);
        const double heard = sink.loudness().loudBlocks / 100.0;
        QVERIFY2(std::abs(heard - 1.0) <= 0.25, qPrintable(QStringLiteral("heard %1 s of 1 s").arg(heard)));
    }

private:
    QString path(const QString &name) const { return _dir.filePath(name); }
    VirtualMicrophone _server;
    QTemporaryDir _dir;
};

// What the sink plays as the one voice player is used again and again, paused by a call, and
// played on an output that takes no sound.
class VoiceReplayHeardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setAudioPlaybackFactory(nullptr);
        const QString failed = _server.start(440);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(_dir.isValid());
        writeToneWav(path("a.wav"), 8000, 2.0, 440);
        writeToneWav(path("b.wav"), 16000, 1.0, 880);
        writeToneWav(path("short.wav"), 8000, 0.6, 440);
        writeEightBitToneWav(path("eight-long.wav"), 8000, 2.0, 440);
    }
    void cleanupTestCase() { _server.stop(); }

    // A call holds the message for a while: once resumed it goes on from where it stopped,
    // and the rest of it is heard.
    void aCallsPauseResumesWhereItStopped_data()
    {
        QTest::addColumn<QString>("file");
        // How much of the 2 s may go unheard: the media player drops what its output had
        // buffered when it pauses, as much as half a second on a loaded machine.
        QTest::addColumn<double>("slack");
        QTest::newRow("played here") << QStringLiteral("a.wav") << 0.25;
        QTest::newRow("through the media player") << QStringLiteral("eight-long.wav") << 0.75;
    }
    void aCallsPauseResumesWhereItStopped()
    {
        QFETCH(QString, file);
        QFETCH(double, slack);
        VoicePlayerService service;
        SinkRecording sink;
        const QString failed = sink.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        service.play(path(file), QStringLiteral("a"), 2);
        QTRY_VERIFY_WITH_TIMEOUT(service.position() >= 800, 5000);
        service.setHeldByCall(true);
        QTRY_VERIFY(!service.isPlaying());
        const qint64 heldAt = service.position();
        // Three seconds of the call recorded.
        const qsizetype heldBlock = sink.samples() / SinkRecording::kBlock;
        QTRY_VERIFY_WITH_TIMEOUT(sink.samples() / SinkRecording::kBlock >= heldBlock + 300, 10000);
        QCOMPARE(service.position(), heldAt);
        service.setHeldByCall(false);
        QVERIFY(!service.isPlaying());
        QCOMPARE(service.position(), heldAt);
        qint64 lowest = heldAt;
        connect(&service, &VoicePlayerService::changed, this, [&] {
            if (!service.currentId().isEmpty())
                lowest = std::min(lowest, service.position());
        });
        service.play(path(file), QStringLiteral("a"), 2);
        QVERIFY(service.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(service.currentId().isEmpty(), 10000);
        QVERIFY2(lowest >= heldAt, qPrintable(QStringLiteral("held at %1 ms, back to %2 ms").arg(heldAt).arg(lowest)));
        QTRY_VERIFY_WITH_TIMEOUT(sink.toneEnded(), 10000);
        const double heard = sink.loudness().loudBlocks / 100.0;
        QVERIFY2(heard <= 2.25 && heard >= 2.0 - slack,
            qPrintable(QStringLiteral("heard %1 s of 2 s").arg(heard)));
    }

    // Played again as soon as it has ended, ten times, then two messages in turn with a pause
    // in the middle of each: every play is heard whole and comes to its end.
    void replaysAfterTheEndAreEachHeard()
    {
        VoicePlayerService service;
        SinkRecording sink;
        const QString failed = sink.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const auto playWhole = [&](const QString &file, int ms, bool pauseInTheMiddle) {
            const int loudBefore = sink.loudness().loudBlocks;
            service.play(path(file), file, 1);
            QVERIFY(service.isPlaying());
            if (pauseInTheMiddle) {
                QTRY_VERIFY_WITH_TIMEOUT(service.position() >= ms / 2, 5000);
                service.pause();
                QVERIFY(!service.isPlaying());
                service.resume();
                QVERIFY(service.isPlaying());
            }
            QTRY_VERIFY2_WITH_TIMEOUT(service.currentId().isEmpty(),
                qPrintable(QStringLiteral("%1 still playing at %2 ms").arg(file).arg(service.position())), 5000);
            QVERIFY(!service.isPlaying());
            QTRY_VERIFY2_WITH_TIMEOUT(sink.loudness().loudBlocks >= loudBefore + ms / 10 - 15,
                qPrintable(QStringLiteral("%1: %2 ms of %3 heard").arg(file)
                    .arg((sink.loudness().loudBlocks - loudBefore) * 10).arg(ms)), 3000);
        };
        for (int i = 0; i < 10; ++i) {
            playWhole(QStringLiteral("short.wav"), 600, false);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("play %1 of the same message").arg(i + 1)));
        }
        for (int i = 0; i < 4; ++i) {
            playWhole(i % 2 ? QStringLiteral("b.wav") : QStringLiteral("short.wav"), i % 2 ? 1000 : 600, true);
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("play %1 of two in turn").arg(i + 1)));
        }
    }

    // An output that takes sound and plays none (the sink suspended under it) is noticed: a
    // new output takes over from where the sound stopped, and when the sink plays again the
    // rest is heard; when it does not, the message fails instead of showing as playing, and
    // the next play is heard once the sink plays again.
    void anOutputThatPlaysNothingIsReplaced_data()
    {
        QTest::addColumn<bool>("sinkComesBack");
        QTest::newRow("the sink plays again") << true;
        QTest::newRow("the sink stays silent") << false;
    }
    void anOutputThatPlaysNothingIsReplaced()
    {
        QFETCH(bool, sinkComesBack);
        static bool replaced = false;
        replaced = false;
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            if (text.contains(QLatin1String("played nothing for")))
                replaced = true;
            previous(type, context, text);
        });
        const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(previous); });
        const auto suspendSink = [](bool suspended) {
            QCOMPARE(QProcess::execute(QStringLiteral("pactl"), {QStringLiteral("suspend-sink"),
                QStringLiteral("speakers"), suspended ? QStringLiteral("1") : QStringLiteral("0")}), 0);
        };
        const auto resumeSink = qScopeGuard([&] { suspendSink(false); });
        VoicePlayerService service;
        SinkRecording sink;
        const QString failed = sink.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        suspendSink(true);
        service.play(path("short.wav"), QStringLiteral("s"), 1);
        QVERIFY(service.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(replaced, 10000);
        if (sinkComesBack) {
            suspendSink(false);
            const int loudBefore = sink.loudness().loudBlocks;
            QTRY_VERIFY_WITH_TIMEOUT(service.currentId().isEmpty(), 10000);
            QVERIFY(!service.hasFailed(QStringLiteral("s")));
            QTRY_VERIFY2_WITH_TIMEOUT(sink.loudness().loudBlocks >= loudBefore + 45,
                qPrintable(QStringLiteral("%1 ms heard").arg((sink.loudness().loudBlocks - loudBefore) * 10)), 5000);
            return;
        }
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("plays nothing")));
        QTRY_VERIFY_WITH_TIMEOUT(service.hasFailed(QStringLiteral("s")), 10000);
        QVERIFY(!service.isPlaying());
        QVERIFY(service.currentId().isEmpty());
        suspendSink(false);
        const int loudBefore = sink.loudness().loudBlocks;
        service.play(path("short.wav"), QStringLiteral("s"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(service.currentId().isEmpty(), 10000);
        QVERIFY(!service.hasFailed(QStringLiteral("s")));
        QTRY_VERIFY2_WITH_TIMEOUT(sink.loudness().loudBlocks >= loudBefore + 45,
            qPrintable(QStringLiteral("%1 ms heard").arg((sink.loudness().loudBlocks - loudBefore) * 10)), 5000);
    }

private:
    QString path(const QString &name) const { return _dir.filePath(name); }
    VirtualMicrophone _server;
    QTemporaryDir _dir;
};

QUILLMERE_TEST(WavPcmTest)
QUILLMERE_TEST(PcmPlaybackRoutingTest)
QUILLMERE_TEST(PcmPlaybackHeardTest)
QUILLMERE_TEST(VoiceReplayHeardTest)

#include "tst_voice_pcm.moc"
