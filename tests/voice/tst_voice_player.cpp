// The one voice player: which message is loaded, playing, where, at what speed, as the player's
// events and the user's taps come; and the voice message view that follows it.

#include "FakePlayback.h"
#include "TestRegistry.h"
#include "media/voice/AssetVoiceWidgetState.h"
#include "media/voice/VoicePlayerService.h"

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs one step of the little script of a table row against the service and its fake player.
void step(VoicePlayerService &service, FakePlayback &player, const QTemporaryDir &dir,
    const QString &op)
{
    // The verb is the text before the first colon and the argument is everything after it, so
    // "pos:1500" gives "pos" and "1500", and "pause" gives an empty argument.
    const QString verb = op.section(QLatin1Char(':'), 0, 0);
    const QString arg = op.section(QLatin1Char(':'), 1);
    // Message a or b is played with a given length of 10 s (10000 ms until the player reports its
    // own), and z with length 0.
    if (verb == QLatin1String("play"))
        // a, b: ten seconds long; z: no length given.
        service.play(dir.filePath(arg + QStringLiteral(".wav")), arg, arg == QLatin1String("z") ? 0 : 10);
    else if (verb == QLatin1String("missing"))
        service.play(dir.filePath(QStringLiteral("gone.wav")), arg, 10);
    else if (verb == QLatin1String("started"))
        player.emitPlaying(true);
    else if (verb == QLatin1String("paused"))
        player.emitPlaying(false);
    else if (verb == QLatin1String("pos"))
        player.emitPosition(arg.toLongLong());
    else if (verb == QLatin1String("dur"))
        player.emitDuration(arg.toLongLong());
    else if (verb == QLatin1String("end"))
        player.emitFinished();
    else if (verb == QLatin1String("fail"))
        player.emitFailed();
    else if (verb == QLatin1String("pause"))
        service.pause();
    else if (verb == QLatin1String("resume"))
        service.resume();
    else if (verb == QLatin1String("stop"))
        service.stop();
    else if (verb == QLatin1String("speed"))
        service.setSpeed(arg.toDouble());
    else if (verb == QLatin1String("seek"))
        service.seekToFraction(arg.toDouble());
    else if (verb == QLatin1String("call"))
        service.setHeldByCall(true);
    else if (verb == QLatin1String("callEnded"))
        service.setHeldByCall(false);
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + op));
}

} // namespace

class VoicePlayerServiceTest : public QObject
{
    Q_OBJECT

private slots:
    // The fake must be installed before any service is made, so each service's player is a
    // FakePlayback reachable through FakePlayback::last.
    void initTestCase()
    {
        FakePlayback::install();
        QVERIFY(_dir.isValid());
        // Each file only needs to exist: four bytes, no sound. The "missing" step and missing.wav
        // depend on a file that is not here.
        for (const char *name : {"a.wav", "b.wav", "z.wav"}) {
            QFile f(_dir.filePath(QString::fromLatin1(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("RIFF");
        }
    }

    void stateFollowsTapsAndPlayerEvents_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("currentId");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        // The fake player's record of the calls it received, joined with '|'.
        QTest::addColumn<QString>("calls");

        QTest::newRow("a first play loads the file with the given length")
            << "play:a" << "a" << false << qint64(0) << qint64(10000) << "play a.wav";
        QTest::newRow("the player starting is playing")
            << "play:a started pos:1500" << "a" << true << qint64(1500) << qint64(10000)
            << "play a.wav";
        // The earlier "started" still counts as playing, since no paused event came; the new
        // message starts at position 0.
        QTest::newRow("a second voice replaces the first, from its start")
            << "play:a started pos:3000 play:b" << "b" << true << qint64(0) << qint64(10000)
            << "play a.wav|play b.wav";
        // A play of the current, paused message sends resume instead of loading it again, so the
        // 4000 ms position stays.
        QTest::newRow("play of the paused message resumes where it was")
            << "play:a started pos:4000 pause paused play:a" << "a" << false << qint64(4000)
            << qint64(10000) << "play a.wav|pause|resume";
        // A play of the message that is playing loads it again from 0.
        QTest::newRow("play of the playing message starts it again")
            << "play:a started pos:4000 play:a" << "a" << true << qint64(0) << qint64(10000)
            << "play a.wav|play a.wav";
        // The missing file reaches the player with no call, and the current message, position and
        // state stay as they were.
        QTest::newRow("a missing file changes nothing")
            << "play:a started pos:2000 missing:c" << "a" << true << qint64(2000) << qint64(10000)
            << "play a.wav";
        // The end clears the current id and the position, but the duration stays 10000.
        QTest::newRow("played to the end: nothing is current")
            << "play:a started pos:9000 end" << "" << false << qint64(0) << qint64(10000)
            << "play a.wav";
        // A speed chosen with nothing loaded is sent at once, and sent again after the next
        // message is loaded.
        QTest::newRow("the chosen speed goes with the next message")
            << "speed:1.5 play:a" << "a" << false << qint64(0) << qint64(10000)
            << "rate 1.5|play a.wav|rate 1.5";
        QTest::newRow("the player's length replaces the given one")
            << "play:a dur:12500" << "a" << false << qint64(0) << qint64(12500) << "play a.wav";
        // A zero length from the player is ignored, so the given 10 s stays.
        QTest::newRow("an unloaded player's zero length is not taken")
            << "play:a dur:0" << "a" << false << qint64(0) << qint64(10000) << "play a.wav";
        // The seek goes to 0.25 × 10000 = 2500 ms.
        QTest::newRow("the slider seeks a fraction of the length")
            << "play:a seek:0.25" << "a" << false << qint64(0) << qint64(10000)
            << "play a.wav|seek 2500";
        // With length 0 the seek sends nothing.
        QTest::newRow("without a length the slider does nothing")
            << "play:z seek:0.5" << "z" << false << qint64(0) << qint64(0) << "play z.wav";
        QTest::newRow("close unloads")
            << "play:a started pos:3000 stop" << "" << false << qint64(0) << qint64(10000)
            << "play a.wav|stop";
        // Position and playing events that come after stop leave the service empty.
        QTest::newRow("events after close do not bring the message back")
            << "play:a stop pos:5000 started" << "" << false << qint64(0) << qint64(10000)
            << "play a.wav|stop";
        // A failed file is unloaded with a "stop" call.
        QTest::newRow("a file that cannot be played unloads")
            << "play:a fail" << "" << false << qint64(0) << qint64(10000) << "play a.wav|stop";
        QTest::newRow("a call pauses the message that plays")
            << "play:a started pos:2000 call paused" << "a" << false << qint64(2000) << qint64(10000)
            << "play a.wav|pause";
        // During the call, plays of b or a and resume send nothing; the position stays 0 because
        // no position event came.
        QTest::newRow("during a call no message starts or resumes")
            << "play:a started call paused play:b play:a resume" << "a" << false << qint64(0)
            << qint64(10000) << "play a.wav|pause";
        // The call sends pause even with nothing loaded; the play that follows is refused, so
        // nothing is current and the duration is 0.
        QTest::newRow("a call with nothing loaded plays nothing")
            << "call play:a" << "" << false << qint64(0) << qint64(0) << "pause";
        // The end of the call does not resume on its own.
        QTest::newRow("after the call the message stays paused, then resumes")
            << "play:a started pos:3000 call paused callEnded" << "a" << false << qint64(3000)
            << qint64(10000) << "play a.wav|pause";
        QTest::newRow("after the call a tap resumes")
            << "play:a started pos:3000 call paused callEnded play:a" << "a" << false << qint64(3000)
            << qint64(10000) << "play a.wav|pause|resume";
    }
    void stateFollowsTapsAndPlayerEvents()
    {
        QFETCH(QString, script);
        QFETCH(QString, currentId);
        QFETCH(bool, playing);
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(QString, calls);
        VoicePlayerService service;
        // A default service creates its player at construction, so last is that service's fake.
        FakePlayback *player = FakePlayback::last;
        QVERIFY(player);
        for (const QString &op : script.split(QLatin1Char(' ')))
            step(service, *player, _dir, op);
        QCOMPARE(service.currentId(), currentId);
        QCOMPARE(service.isPlaying(), playing);
        QCOMPARE(service.position(), position);
        QCOMPARE(service.duration(), duration);
        QCOMPARE(player->calls.join(QLatin1Char('|')), calls);
    }

    // The client's service makes its player (the media backend) at the first play: stop,
    // pause and a speed chosen before change nothing but the speed, which the first play takes.
    void playerIsMadeAtTheFirstPlay()
    {
        // Cleared, so any player made from here on shows up as non-null.
        FakePlayback::last = nullptr;
        VoicePlayerService service(nullptr, VoicePlayerService::PlayerStart::atFirstPlay);
        service.stop();
        service.pause();
        service.resume();
        service.seekToFraction(0.5);
        service.setSpeed(2.0);
        // None of the calls above made a player, yet the speed was kept.
        QVERIFY(!FakePlayback::last);
        QCOMPARE(service.speed(), 2.0);
        service.play(_dir.filePath(QStringLiteral("missing.wav")), QStringLiteral("m"), 3);
        // Playing a missing file is refused before any player is made.
        QVERIFY2(!FakePlayback::last, "a missing file needs no player");
        service.play(_dir.filePath(QStringLiteral("a.wav")), QStringLiteral("a"), 10);
        QVERIFY(FakePlayback::last);
        // Here the speed follows the play only; a service that already has a player sends the rate
        // at once as well (see the speed row above).
        QCOMPARE(FakePlayback::last->calls.join(QLatin1Char('|')), QStringLiteral("play a.wav|rate 2"));
        QCOMPARE(service.currentId(), QStringLiteral("a"));
    }

    void barNumbers_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("remaining");
        QTest::newRow("start") << qint64(0) << qint64(65000) << 0.0 << "01:05";
        // 65000 − 32500 = 32500 ms left, shown in whole seconds as "00:32".
        QTest::newRow("middle") << qint64(32500) << qint64(65000) << 0.5 << "00:32";
        // Progress is limited to 1 and the remaining time to 00:00 when the position passes the
        // length.
        QTest::newRow("past the end is limited") << qint64(70000) << qint64(65000) << 1.0 << "00:00";
        QTest::newRow("no length") << qint64(0) << qint64(0) << 0.0 << "00:00";
    }
    void barNumbers()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, duration);
        QFETCH(double, progress);
        QFETCH(QString, remaining);
        VoicePlayerService service;
        FakePlayback *player = FakePlayback::last;
        // The given length is 0, so only the emitted duration counts; a zero emitted duration
        // leaves it 0 ("no length").
        service.play(_dir.filePath(QStringLiteral("a.wav")), QStringLiteral("a"), 0);
        player->emitDuration(duration);
        player->emitPosition(position);
        QCOMPARE(service.progress(), progress);
        QCOMPARE(service.remainingText(), remaining);
    }

    void speedsAndTimeFormat()
    {
        VoicePlayerService service;
        QStringList labels;
        for (const QVariant &s : service.speeds())
            labels << s.toMap().value(QStringLiteral("label")).toString();
        QCOMPARE(labels, (QStringList {"1.0", "1.25", "1.5", "2.0"}));
        QCOMPARE(VoicePlayerService::formatSeconds(-4), QStringLiteral("00:00"));
        QCOMPARE(VoicePlayerService::formatSeconds(59), QStringLiteral("00:59"));
        // Minutes are not folded into hours: 6001 s is 100 minutes and 1 s.
        QCOMPARE(VoicePlayerService::formatSeconds(6001), QStringLiteral("100:01"));
        QCOMPARE(VoicePlayerService::formatSeconds(200000), QStringLiteral("1666:39"));
    }

    // The view of a message: its symbol by the asset's state and the player's, its time and its
    // progress, which only the message being played shows.
    void viewFollowsThePlayer_data()
    {
        QTest::addColumn<QString>("assetStatus");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("time");
        QTest::addColumn<double>("progress");

        QTest::newRow("downloading: a spinner") << "downloading" << "" << "spinner" << "00:42" << 0.0;
        QTest::newRow("download failed: refresh") << "failed" << "" << "refresh" << "00:42" << 0.0;
        QTest::newRow("not yet fetched: waiting") << "none" << "" << "hourglass" << "00:42" << 0.0;
        QTest::newRow("here: play") << "done" << "" << "play" << "00:42" << 0.0;
        // While another message plays, this view shows its full 42 s and no progress.
        QTest::newRow("another message plays: full length, no progress")
            << "done" << "play:b started pos:5000" << "play" << "00:42" << 0.0;
        // The same time and progress as the playback bar's: 20.6 s are left.
        QTest::newRow("this one plays: pause, the time counts down")
            << "done" << "play:m started dur:42000 pos:21400" << "pause" << "00:20" << 21400.0 / 42000;
        QTest::newRow("paused keeps its time")
            << "done" << "play:m started dur:42000 pos:21400 paused" << "play" << "00:20" << 21400.0 / 42000;
        // 600 ms in leaves 41400 ms, so "00:41", and the progress is already 600/42000 rather than
        // 0.
        QTest::newRow("within the first second the progress moves")
            << "done" << "play:m started dur:42000 pos:600" << "pause" << "00:41" << 600.0 / 42000;
        QTest::newRow("played to the end: full length again")
            << "done" << "play:m started dur:42000 pos:41000 end" << "play" << "00:42" << 0.0;
        QTest::newRow("could not be played: broken")
            << "done" << "play:m fail" << "broken" << "00:42" << 0.0;
    }
    void viewFollowsThePlayer()
    {
        QFETCH(QString, assetStatus);
        QFETCH(QString, script);
        QFETCH(QString, symbol);
        QFETCH(QString, time);
        QFETCH(double, progress);
        VoicePlayerService service;
        FakePlayback *player = FakePlayback::last;
        // m.wav must exist for "play:m"; QFile::copy does not overwrite, so when later rows find
        // the file already there the copy does nothing.
        QFile::copy(_dir.filePath(QStringLiteral("a.wav")), _dir.filePath(QStringLiteral("m.wav")));
        AssetVoiceWidgetState view;
        view.setService(&service);
        view.setProperty("clientMessageId", QStringLiteral("m"));
        view.setProperty("contentType", QStringLiteral("voice"));
        view.setProperty("assetStatus", assetStatus);
        // Whole seconds, giving the "00:42" shown whenever this message is not the one playing.
        view.setProperty("contentDuration", 42);
        QSignalSpy changes(&view, &AssetVoiceWidgetState::viewChanged);
        if (!script.isEmpty()) {
            for (const QString &op : script.split(QLatin1Char(' ')))
                step(service, *player, _dir, op);
            // A row with a script must have made the view signal at least once, so views redraw.
            QVERIFY(changes.count() > 0);
        }
        QCOMPARE(view.symbol(), symbol);
        QCOMPARE(view.timeText(), time);
        QCOMPARE(view.progress(), progress);
    }

    // A tap on a message that is not fetched, or is not a voice message, plays nothing.
    void tapPlaysOnlyAFetchedVoiceMessage_data()
    {
        QTest::addColumn<QString>("assetStatus");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("assetFileId");
        QTest::newRow("downloading") << "downloading" << "voice" << "f1";
        QTest::newRow("waiting") << "none" << "voice" << "f1";
        QTest::newRow("no file id") << "done" << "voice" << "";
        QTest::newRow("not a voice message") << "done" << "file" << "f1";
    }
    void tapPlaysOnlyAFetchedVoiceMessage()
    {
        QFETCH(QString, assetStatus);
        QFETCH(QString, contentType);
        QFETCH(QString, assetFileId);
        VoicePlayerService service;
        FakePlayback *player = FakePlayback::last;
        AssetVoiceWidgetState view;
        view.setService(&service);
        view.setProperty("clientMessageId", QStringLiteral("m"));
        view.setProperty("contentType", contentType);
        view.setProperty("assetStatus", assetStatus);
        view.setProperty("assetFileId", assetFileId);
        view.setProperty("fileExt", QStringLiteral(".wav"));
        // The fake records no call and nothing becomes current for any of these rows.
        view.tap();
        QCOMPARE(player->calls, QStringList());
        QCOMPARE(service.currentId(), QString());
    }

    // While the message is current a tap pauses and resumes instead of loading it again.
    void tapOnTheCurrentMessagePausesAndResumes()
    {
        VoicePlayerService service;
        FakePlayback *player = FakePlayback::last;
        AssetVoiceWidgetState view;
        view.setService(&service);
        view.setProperty("clientMessageId", QStringLiteral("m"));
        view.setProperty("contentType", QStringLiteral("voice"));
        view.setProperty("assetStatus", QStringLiteral("done"));
        view.setProperty("assetFileId", QStringLiteral("f1"));
        // Played straight through the service with the view's id "m", so the view's message is
        // current and playing.
        service.play(_dir.filePath(QStringLiteral("a.wav")), QStringLiteral("m"), 5);
        player->emitPlaying(true);
        // A tap while playing sends pause; after the fake reports it paused, the next tap sends
        // resume, and the file is never loaded again.
        view.tap();
        player->emitPlaying(false);
        view.tap();
        QCOMPARE(player->calls, (QStringList {"play a.wav", "pause", "resume"}));
    }

    // Views reach the client's one player, never one of their own.
    void viewsShareTheOnePlayer()
    {
        QQmlEngine engine;
        // The Quillmere module is looked for next to the test executable.
        engine.addImportPath(QCoreApplication::applicationDirPath());
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport Quillmere\nQtObject { property QtObject player: VoicePlayerService }", QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // The QML name must resolve to the same object as VoicePlayerService::instance().
        QCOMPARE(object->property("player").value<QObject *>(), &VoicePlayerService::instance());
    }

private:
    // Holds a.wav, b.wav, z.wav and the copied m.wav for every test in this class.
    QTemporaryDir _dir;
};

QUILLMERE_TEST(VoicePlayerServiceTest)

#include "tst_voice_player.moc"
