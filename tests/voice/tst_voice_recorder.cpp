// The voice recorder against the local core, with a virtual PulseAudio microphone that sounds a
// 440 Hz tone (started by the test) and quillmere-peer as the other user: a recording is made in
// the recorder's format, shifted by the chosen effect, sent, received by the peer and played
// back through the client's voice player. Also: the 180 s limit, a too short take, closing
// without sending, and a recorder without a usable microphone.

#include "ConversationCore.h"
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "TestRegistry.h"
#include "VirtualMicrophone.h"
#include "WavProbe.h"
#include "medialib/WavHeader.h"
#include "media/voice/VoiceCapture.h"
#include "media/voice/VoicePlayerService.h"
#include "media/voice/VoiceRecorderWidgetState.h"
#include "ui/PageRegistry.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <QDir>
#include <QFileInfo>
#include <QtTest>

namespace {

constexpr int kToneHz = 440;

// A source that fails as a machine without a usable microphone does.
class UnusableCapture : public VoiceCapture
{
public:
    UnusableCapture(QObject *parent, Start answer) : VoiceCapture(parent), _answer(answer) { }
    Start start(const QString &) override { return _answer; }
    QString stop() override { return {}; }
    bool isRecording() const override { return false; }

private:
    Start _answer;
};

QStringList recordingsLeft()
{
    return QDir(VoiceRecorderWidgetState::recordingsDirectory())
        .entryList({QStringLiteral("voice_*")}, QDir::Files);
}

} // namespace

class VoiceRecorderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString failed = _microphone.start(kToneHz);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString notStarted = _core.startWithFriend(this, _peer);
        QVERIFY2(notStarted.isEmpty(), qPrintable(notStarted));
    }
    void cleanupTestCase()
    {
        VoicePlayerService::instance().stop();
        _peer.stop();
        _core.stop();
        _microphone.stop();
    }
    void init()
    {
        setVoiceCaptureFactory(nullptr);
        for (const QString &f : recordingsLeft())
            QFile::remove(VoiceRecorderWidgetState::recordingsDirectory() + QLatin1Char('/') + f);
    }

    // Recorded from the microphone, shifted, sent; the peer receives the voice message with its
    // counted seconds and its effect, and its file, played back, reaches its end.
    void recordingGoesToThePeerAndPlaysBack_data()
    {
        QTest::addColumn<QString>("effect");
        QTest::addColumn<double>("factor");
        QTest::newRow("original") << "original" << 1.0;
        QTest::newRow("nova") << "nova" << 1.3;
        QTest::newRow("titan") << "titan" << 0.65;
    }
    void recordingGoesToThePeerAndPlaysBack()
    {
        QFETCH(QString, effect);
        QFETCH(double, factor);
        VoiceRecorderWidgetState recorder;
        recorder.setProperty("convType", QStringLiteral("P"));
        recorder.setProperty("chatId", _peer.userId());
        recorder.setProperty("context", QVariant::fromValue(_core.page()));
        QSignalSpy idle(&recorder, &VoiceRecorderWidgetState::idle);
        QSignalSpy sent(&recorder, &VoiceRecorderWidgetState::sent);
        QSignalSpy level(&recorder, &VoiceRecorderWidgetState::levelChanged);
        recorder.selectEffect(effect);
        QCOMPARE(recorder.selectedEffect(), effect);

        recorder.startRecording();
        QVERIFY2(recorder.isRecording(), qPrintable(recorder.notice()));
        QTRY_VERIFY_WITH_TIMEOUT(recorder.seconds() >= 2, 6000);
        QVERIFY2(recorder.level() > 0.1, "the level meter shows the tone");
        QVERIFY(level.count() > 0);
        recorder.stopRecording();
        QVERIFY(!recorder.isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(idle.count() == 1, 10000);
        QVERIFY(recorder.hasRecording());
        const int seconds = recorder.seconds();

        // The raw take: 8 kHz, one channel, 16-bit PCM (128 kbit/s), the tone as it sounded.
        const WavProbe raw = WavProbe::read(recorder.rawPath());
        QVERIFY2(raw.valid, qPrintable(recorder.rawPath()));
        QCOMPARE(raw.sampleRate, 8000);
        QCOMPARE(raw.channels, 1);
        QCOMPARE(raw.byteRate * 8, 128000);
        QVERIFY2(raw.seconds() > seconds - 1.0 && raw.seconds() < seconds + 1.5,
            qPrintable(QString::number(raw.seconds())));
        QVERIFY(std::abs(raw.dominantFrequency(200, 1500) - kToneHz) <= 0.03 * kToneHz);
        // The file to send: the take itself, or the shifted copy.
        const QString toSend = recorder.processedPath();
        if (factor == 1.0) {
            QCOMPARE(toSend, recorder.rawPath());
        } else {
            QVERIFY(toSend != recorder.rawPath());
            QVERIFY(QFileInfo(toSend).fileName().startsWith(QStringLiteral("voice_fx_")));
            const WavProbe shifted = WavProbe::read(toSend);
            QVERIFY(shifted.valid);
            QVERIFY(std::abs(shifted.seconds() - raw.seconds()) <= 0.02 * raw.seconds());
            const double found = shifted.dominantFrequency(200, 1500);
            QVERIFY2(std::abs(found - kToneHz * factor) <= 0.03 * kToneHz * factor,
                qPrintable(QString::number(found)));
        }
        const QString rawPath = recorder.rawPath();

        _peer.run("drain");
        recorder.send();
        QTRY_VERIFY_WITH_TIMEOUT(sent.count() == 1, 15000);
        QVERIFY(recorder.isSent());
        // Only the file sent stays.
        QCOMPARE(QFileInfo::exists(toSend), true);
        QCOMPARE(QFileInfo::exists(rawPath), factor == 1.0);

        // Sent with its length and the effect's name.
        const Json stored = _core.storedMessages(_peer.userId()).at(0);
        QCOMPARE(QString::fromStdString(stored.value("content_type", "")), QStringLiteral("voice"));
        const Json content = Json::parse(stored.value("content", "{}"));
        // The length sent is the sent sound's own, in whole seconds.
        const int sentSeconds = int(wavLengthMs(toSend) / 1000);
        QVERIFY(sentSeconds >= 1);
        QCOMPARE(content["voice"].value("duration", -1), sentSeconds);
        QCOMPARE(QString::fromStdString(content["voice"].value("effect", "")), effect);

        // The peer has the file, and it is the sound that was sent.
        const Json received = _peer.run("wait-asset 15000", 20000);
        QVERIFY2(received.contains("assets"), received.dump().c_str());
        const Json asset = received["assets"].at(0);
        QCOMPARE(QString::fromStdString(asset.value("asset_status", "")), QStringLiteral("done"));
        QVERIFY(asset.value("readable", false));
        const QString peerFile = QString::fromStdString(asset.value("local_path", ""));
        const WavProbe there = WavProbe::read(peerFile);
        QVERIFY(there.valid);
        QVERIFY(std::abs(there.dominantFrequency(200, 1500) - kToneHz * factor) <= 0.03 * kToneHz * factor);

        // Played back through the voice player: it plays, then reaches its end and unloads.
        VoicePlayerService &player = VoicePlayerService::instance();
        const QString id = QString::fromStdString(asset.value("client_message_id", ""));
        player.setSpeed(2.0);
        player.play(peerFile, id, seconds);
        QCOMPARE(player.currentId(), id);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(player.currentId().isEmpty(), 20000);
        QVERIFY(!player.isPlaying());
        player.setSpeed(1.0);
    }

    // The counter stops the recording by itself at 03:00.
    void recordingStopsByItselfAtThreeMinutes()
    {
        VoiceRecorderWidgetState recorder;
        QSignalSpy idle(&recorder, &VoiceRecorderWidgetState::idle);
        recorder.setTickInterval(1);
        recorder.startRecording();
        QVERIFY(recorder.isRecording());
        // Waited in an event loop of its own: QTRY's polling sleeps 10 ms between rounds, which
        // would hold each 1 ms tick that long.
        QVERIFY(idle.wait(10000));
        QVERIFY(!recorder.isRecording());
        QCOMPARE(recorder.seconds(), 180);
        QCOMPARE(recorder.timeText(), QStringLiteral("03:00 / 03:00"));
        QCOMPARE(idle.count(), 1);
        QVERIFY(recorder.hasRecording());
    }

    // Stopped before the first second: nothing kept, nothing to send, ready to record again.
    void aTakeUnderASecondIsDropped()
    {
        VoiceRecorderWidgetState recorder;
        QSignalSpy idle(&recorder, &VoiceRecorderWidgetState::idle);
        recorder.startRecording();
        QVERIFY(recorder.isRecording());
        recorder.stopRecording();
        QTRY_VERIFY(idle.count() == 1);
        QVERIFY(!recorder.hasRecording());
        QCOMPARE(recorder.seconds(), 0);
        QCOMPARE(recordingsLeft(), QStringList());
        recorder.send();
        QVERIFY(!recorder.isSending());
        recorder.startRecording();
        QVERIFY(recorder.isRecording());
        recorder.close();
    }

    // Closing without sending removes the take and the shifted copy; re-record removes them too.
    void unsentFilesAreDeleted_data()
    {
        QTest::addColumn<bool>("reRecord");
        QTest::newRow("closing the sheet") << false;
        QTest::newRow("re-record") << true;
    }
    void unsentFilesAreDeleted()
    {
        QFETCH(bool, reRecord);
        auto recorder = std::make_unique<VoiceRecorderWidgetState>();
        QSignalSpy idle(recorder.get(), &VoiceRecorderWidgetState::idle);
        recorder->setTickInterval(50);
        recorder->selectEffect(QStringLiteral("pixie"));
        recorder->startRecording();
        QTRY_VERIFY(recorder->seconds() >= 2);
        recorder->stopRecording();
        QTRY_VERIFY_WITH_TIMEOUT(idle.count() == 1, 10000);
        QCOMPARE(recordingsLeft().size(), 2);
        // Another effect: the earlier shifted copy goes, the new one comes.
        const QString pixie = recorder->processedPath();
        recorder->selectEffect(QStringLiteral("echo"));
        QTRY_VERIFY_WITH_TIMEOUT(idle.count() == 2, 10000);
        QVERIFY(!QFileInfo::exists(pixie));
        QCOMPARE(recordingsLeft().size(), 2);
        if (reRecord) {
            recorder->discard();
            QVERIFY(!recorder->hasRecording());
            QCOMPARE(recorder->selectedEffect(), QStringLiteral("echo"));
        } else {
            recorder.reset();
        }
        QCOMPARE(recordingsLeft(), QStringList());
        // The last effect chosen is the next sheet's.
        QTRY_COMPARE(VoiceRecorderWidgetState().selectedEffect(), QStringLiteral("echo"));
    }

    // Without a microphone, or with one refused, the recorder says so and sends nothing.
    void noUsableMicrophoneSaysSoAndSendsNothing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("notice");
        QTest::newRow("no microphone") << int(VoiceCapture::Start::noMicrophone)
                                       << "No microphone found. Connect one and try again.";
        QTest::newRow("microphone refused") << int(VoiceCapture::Start::refused)
                                            << "Please grant microphone permission in system settings";
    }
    void noUsableMicrophoneSaysSoAndSendsNothing()
    {
        QFETCH(int, answer);
        QFETCH(QString, notice);
        setVoiceCaptureFactory([answer](QObject *parent) -> std::unique_ptr<VoiceCapture> {
            return std::make_unique<UnusableCapture>(parent, VoiceCapture::Start(answer));
        });
        const int before = int(_core.storedMessages(_peer.userId()).size());
        VoiceRecorderWidgetState recorder;
        recorder.setProperty("convType", QStringLiteral("P"));
        recorder.setProperty("chatId", _peer.userId());
        recorder.setProperty("context", QVariant::fromValue(_core.page()));
        recorder.startRecording();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(recorder.notice(), notice);
        QTRY_COMPARE(ConversationCore::toast(), notice);
        recorder.send();
        QVERIFY(!recorder.isSending());
        QCOMPARE(recordingsLeft(), QStringList());
        QCOMPARE(int(_core.storedMessages(_peer.userId()).size()), before);
    }

    // A send the core refuses (here: a conversation that does not exist) says why and keeps the
    // recording for another try.
    void aRefusedSendKeepsTheRecording()
    {
        VoiceRecorderWidgetState recorder;
        recorder.setProperty("convType", QStringLiteral("P"));
        recorder.setProperty("chatId", QStringLiteral("nobody-at-all"));
        QSignalSpy idle(&recorder, &VoiceRecorderWidgetState::idle);
        QSignalSpy sent(&recorder, &VoiceRecorderWidgetState::sent);
        recorder.setTickInterval(50);
        recorder.startRecording();
        QTRY_VERIFY(recorder.seconds() >= 1);
        recorder.stopRecording();
        QTRY_VERIFY_WITH_TIMEOUT(idle.count() == 1, 10000);
        recorder.send();
        QTRY_VERIFY_WITH_TIMEOUT(!recorder.isSending(), 15000);
        QCOMPARE(sent.count(), 0);
        QVERIFY(!recorder.isSent());
        QVERIFY2(recorder.notice().startsWith(QStringLiteral("Send failed: ")), qPrintable(recorder.notice()));
        QVERIFY(recorder.hasRecording());
        QVERIFY(QFileInfo::exists(recorder.rawPath()));
    }

    // The sheet's view as a user meets it: record, stop, pick an effect, send; the message
    // arrives in the conversation.
    void theViewRecordsAndSends()
    {
        QQmlComponent component(qmlEngine(_core.page()), PageRegistry::url(QStringLiteral("VoiceRecorderWidget")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{"convType", "P"}, {"chatId", _peer.userId()}, {"width", 420}}, qmlContext(_core.page())));
        auto *widget = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(widget, qPrintable(component.errorString()));
        widget->setParentItem(_core.page());
        auto *recorder = widget->property("recorderState").value<VoiceRecorderWidgetState *>();
        QVERIFY(recorder);
        QSignalSpy idle(recorder, &VoiceRecorderWidgetState::idle);
        const int before = int(_core.storedMessages(_peer.userId()).size());
        QQuickItem *record = findVisible(widget, QStringLiteral("recordButton"));
        QVERIFY(record);
        QVERIFY(!findVisible(widget, QStringLiteral("voiceSendButton")));
        PageTest::click(record);
        QTRY_VERIFY(recorder->isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(recorder->seconds() >= 1, 4000);
        PageTest::click(record);
        QTRY_VERIFY_WITH_TIMEOUT(idle.count() == 1, 10000);
        QQuickItem *send = nullptr;
        QTRY_VERIFY((send = findVisible(widget, QStringLiteral("voiceSendButton"))));
        QVERIFY(!findVisible(widget, QStringLiteral("recordButton")));
        PageTest::click(findVisible(widget, QStringLiteral("effect_titan")));
        QCOMPARE(recorder->selectedEffect(), QStringLiteral("titan"));
        QTRY_VERIFY_WITH_TIMEOUT(idle.count() == 2, 10000);
        QTRY_VERIFY(send->isEnabled());
        PageTest::click(send);
        QTRY_VERIFY_WITH_TIMEOUT(recorder->isSent() && !recorder->isSending(), 15000);
        QTRY_COMPARE(int(_core.storedMessages(_peer.userId()).size()), before + 1);
        const Json content = Json::parse(_core.storedMessages(_peer.userId()).at(0).value("content", "{}"));
        QCOMPARE(QString::fromStdString(content["voice"].value("effect", "")), QStringLiteral("titan"));
    }

private:
    VirtualMicrophone _microphone;
    ConversationCore _core;
    PeerProcess _peer;
};

QUILLMERE_TEST(VoiceRecorderTest)

#include "tst_voice_recorder.moc"
