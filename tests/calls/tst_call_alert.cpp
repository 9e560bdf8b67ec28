// The ring of an incoming call: the alert sound once when the ringtone is on, a desktop
// notification naming the caller while the application is in the background, nothing for a
// second caller who is answered busy; and the synthesised tone itself.

#include "CallPair.h"
#include "ScreenFake.h"
#include "TestRegistry.h"
#include "calls/CallService.h"
#include "libso/CoreCall.h"
#include "platform/AlertSound.h"
#include "services/AppLifecycle.h"
#include "services/NotificationService.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

class CountingSound : public AlertSound
{
public:
    int played = 0;
    void play() override { ++played; }
};

class RecordingNotifier : public DesktopNotifier
{
public:
    QList<DesktopNotification> posted;
    QCoro::Task<bool> notify(DesktopNotification notification) override
    {
        posted.append(notification);
        co_return true;
    }
};

// The callee's core: a friend named by the display name, signals kept as the method's name and
// the text the core would read.
class ScriptedLink : public CallCoreLink
{
public:
    QStringList sent;

private:
    QCoro::Task<Json> asyncCall(const Method &, Json) override
    {
        co_return Json {{"code", 0}, {"message", ""}, {"data", 1}};
    }
    Json syncCall(const Method &method, const Json &) override
    {
        if (&method == &CoreMethod::Contacts::displayName)
            return Json {{"code", 0}, {"message", ""}, {"data", "Mika"}};
        return Json {{"code", 0}, {"message", ""}};
    }
    void sendCall(const Method &method, const Json &params) override
    {
        sent << QString::fromUtf8(method.name) + QLatin1Char(' ')
                + QString::fromStdString(coreText(method, params));
    }
};

Json offerEvent(const char *callId, const char *callerId, const char *media, const QString &sdp)
{
    Json e = Json::object();
    e["call_id"] = callId;
    e["caller_id"] = callerId;
    e["media_type"] = media;
    e["payload"] = sdp.toStdString();
    return e;
}

} // namespace

class CallAlertTest : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    CountingSound sound;
    RecordingNotifier notifier;
    ScriptedLink *link = nullptr;
    std::unique_ptr<CallService> service;
    QString offerSdp;

    void setBackground(bool background)
    {
        AppLifecycle::instance().applicationStateChanged(
            background ? Qt::ApplicationInactive : Qt::ApplicationActive);
        QCOMPARE(AppLifecycle::appInBackground(), background);
    }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        AlertSound::setInstance(&sound);
        NotificationService::setNotifier(&notifier);
        WebRtcSession maker(CallPair::loopbackMedia());
        QObject::connect(&maker, &WebRtcSession::localDescriptionReady, this,
            [this](const QString &, const QString &sdp) { offerSdp = sdp; });
        QVERIFY(maker.openLocalMedia(false).fatal.isEmpty());
        maker.createOffer();
        QTRY_VERIFY_WITH_TIMEOUT(!offerSdp.isEmpty(), 5000);
    }
    void cleanupTestCase()
    {
        AlertSound::setInstance(nullptr);
        NotificationService::setNotifier(nullptr);
        AppLifecycle::instance().reset();
        setHandler(nullptr);
    }
    void init()
    {
        auto owned = std::make_unique<ScriptedLink>();
        link = owned.get();
        service = std::make_unique<CallService>(std::move(owned));
        service->setMediaOptions(CallPair::loopbackMedia());
        fake.account.clear();
        sound.played = 0;
        notifier.posted.clear();
        AppLifecycle::instance().reset();
    }
    void cleanup()
    {
        service.reset();
    }

    // The ringtone follows callRingtone (on when unset); the sound is played once, not repeated.
    void ringtoneFollowsTheSetting_data()
    {
        QTest::addColumn<Json>("stored");
        QTest::addColumn<int>("played");
        QTest::newRow("unset rings") << Json() << 1;
        QTest::newRow("on rings") << Json(true) << 1;
        QTest::newRow("off is silent") << Json(false) << 0;
        QTest::newRow("not a switch: the default") << Json("no") << 1;
    }
    void ringtoneFollowsTheSetting()
    {
        QFETCH(Json, stored);
        QFETCH(int, played);
        if (!stored.is_null())
            fake.account.insert(QStringLiteral("callRingtone"), stored);
        service->handleEvent(GlobalEventType::callIncoming,
            offerEvent("0190d3a2-7c41-7b3e-9a10-000000000001", "peer-0002", "audio", offerSdp));
        QCOMPARE(service->state(), CallService::incoming);
        QCOMPARE(sound.played, played);
        // Nothing more while it keeps ringing.
        QTest::qWait(50); // no further sound while it keeps ringing
        QCOMPARE(sound.played, played);
        service->rejectCall();
        QCOMPARE(sound.played, played);
    }

    // In the background the desktop is told who calls; in the foreground the banner is enough.
    void backgroundCallIsNotified_data()
    {
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("notificationsOn");
        QTest::addColumn<QString>("media");
        QTest::addColumn<bool>("posted");
        QTest::newRow("background voice") << true << true << "audio" << true;
        QTest::newRow("background video") << true << true << "video" << true;
        QTest::newRow("foreground") << false << true << "audio" << false;
        QTest::newRow("notifications off") << true << false << "audio" << false;
    }
    void backgroundCallIsNotified()
    {
        QFETCH(bool, background);
        QFETCH(bool, notificationsOn);
        QFETCH(QString, media);
        QFETCH(bool, posted);
        fake.account.insert(QStringLiteral("notificationsEnabled"), notificationsOn);
        setBackground(background);
        service->handleEvent(GlobalEventType::callIncoming,
            offerEvent("0190d3a2-7c41-7b3e-9a10-000000000002", "peer-0002",
                media.toUtf8().constData(), offerSdp));
        QCOMPARE(service->state(), CallService::incoming);
        QCOMPARE(notifier.posted.size(), posted ? 1 : 0);
        if (posted) {
            const DesktopNotification &n = notifier.posted.first();
            QCOMPARE(n.title, QStringLiteral("Mika"));
            QCOMPARE(n.body, QStringLiteral("Incoming call · ")
                    + (media == QLatin1String("video") ? QStringLiteral("Video call")
                                                       : QStringLiteral("Voice call")));
            QCOMPARE(n.payload, QStringLiteral("P:peer-0002"));
            // The ring is the alert sound, not the notification's.
            QVERIFY(n.silent);
            QCOMPARE(sound.played, 1);
        }
    }

    // A second caller during a call is answered busy: no ring, no notification, and the first
    // call goes on.
    void busyCallerDoesNotRing()
    {
        setBackground(true);
        service->handleEvent(GlobalEventType::callIncoming,
            offerEvent("0190d3a2-7c41-7b3e-9a10-000000000003", "peer-0002", "audio", offerSdp));
        QCOMPARE(sound.played, 1);
        QCOMPARE(notifier.posted.size(), 1);
        service->handleEvent(GlobalEventType::callIncoming,
            offerEvent("0190d3a2-7c41-7b3e-9a10-000000000004", "peer-0003", "video", offerSdp));
        QCOMPARE(sound.played, 1);
        QCOMPARE(notifier.posted.size(), 1);
        QCOMPARE(service->peerId(), QStringLiteral("peer-0002"));
        QCOMPARE(service->state(), CallService::incoming);
        QCOMPARE(link->sent.filter(nameOf(M::Calls::signal) + QStringLiteral(" {\"type\":\"busy\"")).size(), 1);
    }

    // The tone is a real WAV, written once into the directory; playing does not fail where no
    // audio device is found.
    void toneIsWrittenAndPlaysWithoutBlocking()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        ToneAlertSound tone(dir.filePath(QStringLiteral("cache")));
        const QString path = tone.tonePath();
        QVERIFY(!path.isEmpty());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray wav = file.readAll();
        QCOMPARE(wav, ToneAlertSound::toneWav());
        QCOMPARE(wav.left(4), QByteArray("RIFF"));
        QCOMPARE(wav.mid(8, 8), QByteArray("WAVEfmt "));
        QCOMPARE(qFromLittleEndian<quint16>(wav.constData() + 22), quint16(1)); // mono
        QCOMPARE(qFromLittleEndian<quint32>(wav.constData() + 24), quint32(22050));
        const quint32 dataSize = qFromLittleEndian<quint32>(wav.constData() + 40);
        QCOMPARE(qsizetype(dataSize), wav.size() - 44);
        // 0.6 s of 16-bit samples, not silence.
        QCOMPARE(dataSize, quint32(2 * (int(0.22 * 22050) + int(0.38 * 22050))));
        qint16 peak = 0;
        for (qsizetype i = 44; i + 1 < wav.size(); i += 2)
            peak = std::max<qint16>(peak, qAbs(qFromLittleEndian<qint16>(wav.constData() + i)));
        QVERIFY(peak > 8000);

        tone.play();
        tone.play();
        QCOMPARE(tone.tonePath(), path);
        // A second object finds the file as it is.
        ToneAlertSound again(dir.filePath(QStringLiteral("cache")));
        QCOMPARE(again.tonePath(), path);
    }

    // A directory that cannot be made: no file, and play() is harmless.
    void toneWithoutAWritableDirectoryIsSilent()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ToneAlertSound tone(dir.filePath(QStringLiteral("file/cache")));
        QVERIFY(tone.tonePath().isEmpty());
        tone.play();
    }
};

QUILLMERE_TEST(CallAlertTest)
#include "tst_call_alert.moc"
