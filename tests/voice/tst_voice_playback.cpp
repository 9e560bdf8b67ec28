// The Qt Multimedia playback under the voice player: what its media player is told and in which
// order, against a media player that writes it down; and the speed heard from the real player,
// recorded from a virtual sink.

#include "TestRegistry.h"
#include "SinkRecording.h"
#include "VirtualMicrophone.h"
#include "medialib/WavHeader.h"
#include "media/voice/AssetVoiceWidgetState.h"
#include "media/voice/MediaAudioPlayback.h"
#include "media/voice/VoicePlayerService.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <cstring>

namespace {

// Writes down the calls, and the statuses the test plays in between, as one list.
class RecordingMediaPlayer final : public MediaPlayerBackend
{
public:
    // Every call the backend receives and every status the test injects, in arrival order; the
    // test joins them with '|' and compares the result with the row's expected string.
    QStringList calls;

    void setSource(const QUrl &source) override
    {
        // An empty URL is recorded as "unload", and otherwise only the file name is kept, so the
        // "/voice/" directory the test plays from never appears in the expected strings:
        // "/voice/a.wav" becomes "source a.wav".
        calls << (source.isEmpty() ? QStringLiteral("unload") : QStringLiteral("source ") + source.fileName());
    }
    void play() override { calls << QStringLiteral("play"); }
    void pause() override { calls << QStringLiteral("pause"); }
    void stop() override { calls << QStringLiteral("stop"); }
    void setPosition(qint64 ms) override { calls << QStringLiteral("position %1").arg(ms); }
    // The rate goes through QString::arg(double), so whole rates print without decimals ("rate 2",
    // "rate 1") and the others print as given ("rate 1.5"), matching the rows.
    void setPlaybackRate(double rate) override { calls << QStringLiteral("rate %1").arg(rate); }
    // One fixed text whatever happened, so nothing depends on a real decoder's wording.
    QString errorString() const override { return QStringLiteral("not a sound file"); }

    void status(QMediaPlayer::MediaStatus status, const QString &name)
    {
        // The marker is written before the signal is emitted, so any calls the playback makes in
        // reaction land after it: "<loaded>|rate 2" shows the rate was set in answer to
        // LoadedMedia.
        calls << QLatin1Char('<') + name + QLatin1Char('>');
        emit mediaStatusChanged(status);
    }
};

} // namespace

class AudioPlaybackRateTest : public QObject
{
    Q_OBJECT

private slots:
    // A script of steps: rate:R, play:F (F.wav), the media player's statuses (loaded,
    // buffering, buffered, end, invalid) and stop; then every call the media player got, the
    // statuses in between.
    void rateIsAppliedOnceTheFileIsLoaded_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("calls");
        // Every play is expected to give stop, unload, a reset to rate 1, the new source and play,
        // in that order; any other chosen rate only follows the file's load.
        const auto load = [](const char *file) {
            return QStringLiteral("stop|unload|rate 1|source %1.wav|play").arg(QLatin1String(file));
        };

        // The rate is set once, at loaded; the later buffered status brings no second call.
        QTest::newRow("a rate chosen before the first file")
            << "rate:1.5 play:a loaded buffered" << load("a") + "|<loaded>|rate 1.5|<buffered>";
        QTest::newRow("the rate carries over to the next file")
            << "rate:2 play:a loaded end play:b loaded"
            << load("a") + "|<loaded>|rate 2|<end>|" + load("b") + "|<loaded>|rate 2";
        QTest::newRow("the same file again")
            << "rate:2 play:a loaded play:a loaded"
            << load("a") + "|<loaded>|rate 2|" + load("a") + "|<loaded>|rate 2";
        // Rate changes made while nothing is loaded yet send nothing; only the last one (2) is
        // applied at loaded.
        QTest::newRow("changed while loading: the last choice, once loaded")
            << "play:a rate:1.5 rate:2 loaded" << load("a") + "|<loaded>|rate 2";
        // Whichever of buffered or loaded comes first takes the rate, and the other one adds
        // nothing.
        QTest::newRow("buffered before loaded: once, at the first")
            << "rate:2 play:a buffered loaded" << load("a") + "|<buffered>|rate 2|<loaded>";
        QTest::newRow("changed while playing: at once")
            << "play:a loaded buffered rate:1.5" << load("a") + "|<loaded>|<buffered>|rate 1.5";
        // Going back to 1x while playing is sent at once, and the next file needs no rate call,
        // since the load already reset it to 1.
        QTest::newRow("back to 1x for the next file")
            << "rate:2 play:a loaded rate:1 play:b loaded"
            << load("a") + "|<loaded>|rate 2|rate 1|" + load("b") + "|<loaded>";
        // The invalid file gets no rate call, and the failed signal fires once for it (checked at
        // the end of the test).
        QTest::newRow("a file that cannot be read gets none, the next one does")
            << "rate:2 play:a invalid play:b loaded"
            << load("a") + "|<invalid>|" + load("b") + "|<loaded>|rate 2";
        // After stop, a rate chosen with nothing loaded sends nothing until the next file reports
        // loaded.
        QTest::newRow("after stop a rate waits for the next file")
            << "play:a loaded stop rate:1.5 play:b loaded"
            << load("a") + "|<loaded>|stop|unload|" + load("b") + "|<loaded>|rate 1.5";
    }
    void rateIsAppliedOnceTheFileIsLoaded()
    {
        QFETCH(QString, script);
        QFETCH(QString, calls);
        auto owned = std::make_unique<RecordingMediaPlayer>();
        // A plain pointer is kept so the test can inject statuses after ownership of the backend
        // moves into the playback.
        RecordingMediaPlayer *media = owned.get();
        const std::unique_ptr<AudioPlayback> playback = makeMediaAudioPlayback(std::move(owned));
        QSignalSpy failed(playback.get(), &AudioPlayback::failed);
        for (const QString &op : script.split(QLatin1Char(' '))) {
            // The verb is the text before the first colon and the argument is everything after it:
            // "rate:1.5" gives "rate" and "1.5", and "loaded" gives an empty argument.
            const QString verb = op.section(QLatin1Char(':'), 0, 0);
            const QString arg = op.section(QLatin1Char(':'), 1);
            if (verb == QLatin1String("rate"))
                playback->setRate(arg.toDouble());
            else if (verb == QLatin1String("play"))
                playback->play(QStringLiteral("/voice/") + arg + QStringLiteral(".wav"));
            else if (verb == QLatin1String("stop"))
                playback->stop();
            else if (verb == QLatin1String("loaded"))
                media->status(QMediaPlayer::LoadedMedia, verb);
            else if (verb == QLatin1String("buffering"))
                media->status(QMediaPlayer::BufferingMedia, verb);
            else if (verb == QLatin1String("buffered"))
                media->status(QMediaPlayer::BufferedMedia, verb);
            else if (verb == QLatin1String("end"))
                media->status(QMediaPlayer::EndOfMedia, verb);
            else if (verb == QLatin1String("invalid"))
                media->status(QMediaPlayer::InvalidMedia, verb);
            else
                QFAIL(qPrintable(QStringLiteral("unknown step ") + op));
        }
        QCOMPARE(media->calls.join(QLatin1Char('|')), calls);
        // The failed signal must fire exactly once when the script has an invalid status, and
        // never otherwise.
        QCOMPARE(failed.count(), script.contains(QLatin1String("invalid")) ? 1 : 0);
    }
};

// The real player into a PulseAudio sink of the test's own: a tone of known length sounds for
// that length over the speed, as counted in the sink's own samples.
class VoiceSpeedHeardTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The factory is cleared before any service in this class is made.
        setAudioPlaybackFactory(nullptr);
        // An empty string means the server started; any other text is the reason it did not, shown
        // by QVERIFY2. The 440 given here is also given to every tone file below.
        const QString failed = _server.start(440);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(_dir.isValid());
        // Two tone files, a.wav and b.wav, each kToneSeconds long, so a step that plays the next
        // message or the same one again has a file to play.
        for (const char *name : {"a", "b"})
            writeToneWav(_dir.filePath(QString::fromLatin1(name) + QStringLiteral(".wav")), 16000,
                kToneSeconds, 440);
    }
    void cleanupTestCase() { _server.stop(); }

    // Steps of speed:file, one service; "=" keeps the speed the service has.
    void toneLastsItsLengthOverTheSpeed_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::newRow("chosen before the first message") << "2:a";
        QTest::newRow("carried over to the next message and the same again") << "1.5:a =:b =:b";
        QTest::newRow("back to 1x after 2x") << "2:a 1:b";
    }
    void toneLastsItsLengthOverTheSpeed()
    {
        QFETCH(QString, steps);
        // One service for all of a row's steps, so a speed set in one step carries into the next
        // steps marked "=".
        VoicePlayerService service;
        for (const QString &step : steps.split(QLatin1Char(' '))) {
            const QString speed = step.section(QLatin1Char(':'), 0, 0);
            const QString file = step.section(QLatin1Char(':'), 1);
            if (speed != QLatin1String("="))
                service.setSpeed(speed.toDouble());
            // A fresh recording for each step, so the loudness counts only this step's tone.
            SinkRecording sink;
            const QString failed = sink.start();
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            service.play(_dir.filePath(file + QStringLiteral(".wav")), file, int(kToneSeconds));
            // The service has no current id again once the playback ends; this waits up to 30 s
            // for that.
            QTRY_VERIFY_WITH_TIMEOUT(service.currentId().isEmpty(), 30000);
            QVERIFY(!service.hasFailed(file));
            // Recorded to the tone's end.
            QTRY_VERIFY2_WITH_TIMEOUT(sink.toneEnded(),
                qPrintable(QStringLiteral("%1: %2 s of tone, then %3 s of quiet")
                        .arg(step).arg(sink.loudness().loudBlocks / 100.0)
                        .arg(sink.loudness().quietBlocksAfter / 100.0)),
                10000);
            sink.stop();
            const double heard = sink.loudness().loudBlocks / 100.0;
            // Example: at 1.5x the 2 s tone should sound for about 1.33 s, with 20% either way
            // allowed (±0.27 s); at 2x, 1 s ±0.2 s.
            const double expected = kToneSeconds / service.speed();
            QVERIFY2(std::abs(heard - expected) <= 0.2 * expected,
                qPrintable(QStringLiteral("%1 at %2x: heard %3 s of tone, expected %4 s")
                        .arg(step).arg(service.speed()).arg(heard).arg(expected)));
        }
    }

    // A voice message whose sound is 3.6 s long: the length it is sent with, the bubble's time
    // and progress, the playback bar's and the sound heard all tell the same length.
    void voiceLengthAgreesFromBubbleToSound()
    {
        const QString path = _dir.filePath(QStringLiteral("voice.wav"));
        // A 3.6 s tone, so its whole seconds (3) and its real length differ.
        writeToneWav(path, 8000, 3.6, 440);
        // What the recorder sends for this take: its whole seconds.
        const qint64 lengthMs = wavLengthMs(path);
        QCOMPARE(lengthMs, 3600);
        // Integer division keeps whole seconds only: 3600 ms gives 3.
        const int stored = int(lengthMs / 1000);

        VoicePlayerService service;
        AssetVoiceWidgetState bubble;
        bubble.setService(&service);
        bubble.setProperty("clientMessageId", QStringLiteral("m-voice"));
        bubble.setProperty("contentType", QStringLiteral("voice"));
        bubble.setProperty("assetStatus", QStringLiteral("done"));
        bubble.setProperty("contentDuration", stored);
        // Before any play the bubble shows the stored 3 s, not the 3.6 s of the sound.
        QCOMPARE(bubble.timeText(), QStringLiteral("00:03"));

        // Every change the views see: the bubble's and the bar's time and progress.
        struct Seen
        {
            qint64 position;
            QString bubbleTime, barTime;
            double bubbleProgress, barProgress;
        };
        QList<Seen> seen;
        // Only changes made while this bubble's message is current are recorded, so the samples
        // compare bubble and bar for the same message.
        connect(&service, &VoicePlayerService::changed, this, [&] {
            if (bubble.isCurrent())
                seen << Seen {service.position(), bubble.timeText(), service.remainingText(),
                    bubble.progress(), service.progress()};
        });
        SinkRecording sink;
        const QString failed = sink.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // The sink position at the moment of play, in blocks, so the delay before the first loud
        // block can be reported in ms (10 ms per block) at the end.
        const qsizetype playedAt = sink.samples() / SinkRecording::kBlock;
        // Played with the stored 3 s, not with the sound's 3.6 s.
        service.play(path, QStringLiteral("m-voice"), stored);
        QTRY_VERIFY_WITH_TIMEOUT(service.currentId().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(sink.toneEnded(), 10000);
        sink.stop();

        QVERIFY(seen.size() > 5);
        // The first change the bubble shows still carries the stored length, "00:03".
        QCOMPARE(seen.first().bubbleTime, QStringLiteral("00:03"));
        bool moved = false;
        for (const Seen &s : seen) {
            // At each change the bubble's time and progress must equal the bar's.
            QCOMPARE(s.bubbleTime, s.barTime);
            QCOMPARE(s.bubbleProgress, s.barProgress);
            // The progress moves as soon as the position does, not a whole second later.
            if (s.position > 0) {
                QVERIFY2(s.bubbleProgress > 0, qPrintable(QString::number(s.position)));
                moved = true;
            }
        }
        QVERIFY(moved);
        const SinkRecording::Loudness heard = sink.loudness();
        const double heardSeconds = heard.loudBlocks / 100.0;
        // The sound heard must match the real 3.6 s within 0.2 s, even though only 3 s were
        // stored.
        QVERIFY2(std::abs(heardSeconds - 3.6) <= 0.2,
            qPrintable(QStringLiteral("heard %1 s of a 3.6 s message").arg(heardSeconds)));
        qInfo().noquote() << QStringLiteral("voice: stored %1 s, heard %2 s, sound began %3 ms after play")
                                 .arg(stored).arg(heardSeconds)
                                 .arg((heard.firstLoudBlock - playedAt) * 10);
    }

private:
    // The length of both tone files, and the numerator of the expected heard length.
    static constexpr double kToneSeconds = 2.0;
    // Started in initTestCase with the same 440 as the tones, and stopped in cleanupTestCase.
    VirtualMicrophone _server;
    // Holds the generated wav files for the whole class; it is removed with the test object.
    QTemporaryDir _dir;
};

QUILLMERE_TEST(AudioPlaybackRateTest)
QUILLMERE_TEST(VoiceSpeedHeardTest)

#include "tst_voice_playback.moc"
