// The call views as a user meets them, over a scripted core: the private conversation's call
// entry opens the call screen, which places the call and ends it; a stranger cannot be called;
// the incoming-call banner opens the call screen for the ringing call, whose accept answers it;
// the active-call bar leads back to a running call.

#include "../voice/FakePlayback.h"
#include "CallPair.h"
#include "common/Clock.h"
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "TestRegistry.h"
#include "theme/Theme.h"
#include "libso/KVStore.h"
#include "services/AssetService.h"
#include "media/voice/VoicePlayerService.h"
#include "models/Global.h"
#include "platform/AlertSound.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Pictures for people when QUILLMERE_SCREENSHOT_DIR is set: light in English, dark in Japanese.
void shots(QQuickWindow *window, const QString &name)
{
    if (qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR"))
        return;
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
    PageTest::screenshot(window, name + QStringLiteral("-light-en"));
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::dark);
    L10n::instance().setLocaleCode(QStringLiteral("ja"));
    PageTest::screenshot(window, name + QStringLiteral("-dark-ja"));
    L10n::instance().setLocaleCode(QStringLiteral("en"));
    Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
}

class SilentSound : public AlertSound
{
public:
    void play() override { }
};

Json signalOf(const QString &params)
{
    return Json::parse(params.toStdString(), nullptr, false);
}

// The caller at the other end of the fake core: a session of its own that makes the offer, takes
// the answer and the candidates our service sends, and hands its own candidates to the service.
class LivePeer : public QObject
{
public:
    static constexpr const char *callId = "0190d3a2-7c41-7b3e-9a10-5f2c3d4e5f61";
    WebRtcSession session;
    QString offer;
    explicit LivePeer(CallMediaOptions media) : session(std::move(media))
    {
        connect(&session, &WebRtcSession::localDescriptionReady, this,
            [this](const QString &, const QString &sdp) { offer = sdp; });
        connect(&session, &WebRtcSession::localCandidate, this,
            [](const QString &candidate, const QString &mid, int mline) {
                Json c = Json::object();
                c["candidate"] = candidate.toStdString();
                c["sdpMid"] = mid.toStdString();
                c["sdpMLineIndex"] = mline;
                Json event = Json::object();
                event["call_id"] = callId;
                event["caller_id"] = "peer-0002";
                event["payload"] = c.dump();
                CallService::instance()->handleEvent(GlobalEventType::callICE, event);
            });
    }
    // What our service signals to the caller.
    void receive(const Json &signal)
    {
        const std::string type = signal.value("type", std::string());
        const QString payload = QString::fromStdString(signal.value("payload", std::string()));
        if (type == "answer") {
            session.setRemoteDescription(QStringLiteral("answer"), payload);
        } else if (type == "ice") {
            const Json c = Json::parse(payload.toStdString(), nullptr, false);
            if (c.is_object())
                session.addIceCandidate(QString::fromStdString(c.value("candidate", std::string())),
                    c.value("sdpMLineIndex", 0));
        }
    }
};

} // namespace

class CallViews : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    SilentSound sound;
    PageTest::PageEngine pages;
    int relationship = 1;
    std::unique_ptr<LivePeer> live;
    QString offerSdp;
    QString videoOfferSdp;

    // The call views' window: its stack starts with the page underneath (named "underneath"),
    // and above it lie the items of above, the incoming-call overlay unless told otherwise.
    static constexpr const char *kPage = "Page { objectName: \"underneath\" }";
    static constexpr const char *kPageWithBar
        = "Page { objectName: \"underneath\"; ActiveCallBar { width: parent.width } }";
    static constexpr const char *kOverlay
        = "IncomingCallOverlay { anchors.fill: parent; navigator: stack }";
    QQuickWindow *callWindow(const QByteArray &underneath, const QByteArray &above = kOverlay)
    {
        return pages.load("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\n"
                          "ApplicationWindow {\n visible: true; width: 480; height: 720\n"
                          " StackView { id: stack; objectName: \"rootStack\"; anchors.fill: parent;"
                          " initialItem: "
            + underneath + " }\n " + above + "\n}\n");
    }

    // Opens Mika's conversation, then the call entry of its options sheet as a user
    // does; the sheet is handed back (its overlay takes clicks until it has gone).
    void chooseCallEntry(QQuickWindow **window, QObject **sheet, const char *entryName)
    {
        *window = pages.loadPage(
            QStringLiteral("PrivateChatPage { chatId: \"peer-0002\"; title: \"Mika\" }"), 480, 720);
        QVERIFY(*window);
        clickCallEntry(*window, sheet, entryName);
    }
    // The call entry of the options sheet of the conversation shown in the window.
    void clickCallEntry(QQuickWindow *window, QObject **sheet, const char *entryName)
    {
        QQuickItem *more = nullptr;
        QTRY_VERIFY((more = findVisible(window->contentItem(), QStringLiteral("moreOptionsButton"))));
        click(window, more);
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = anywhere(window, entryName)));
        *sheet = window->findChild<QObject *>(QStringLiteral("privateOptionsSheet"));
        QVERIFY(*sheet);
        QTRY_VERIFY((*sheet)->property("position").toReal() >= 1.0);
        click(window, entry);
    }
    QStringList signalTypes() const
    {
        QStringList out;
        for (const QString &p : fake.callsOf(M::Calls::signal))
            out << QString::fromStdString(signalOf(p).value("type", std::string()));
        return out;
    }
    // A real offer, made by a session of its own.
    QString makeOffer(bool video = false)
    {
        WebRtcSession session(CallPair::loopbackMedia());
        QString sdp;
        QObject::connect(&session, &WebRtcSession::localDescriptionReady, this,
            [&sdp](const QString &, const QString &text) { sdp = text; });
        if (!session.openLocalMedia(video).fatal.isEmpty())
            return {};
        session.createOffer();
        if (!QTest::qWaitFor([&sdp] { return !sdp.isEmpty(); }, 5000))
            return {};
        return sdp;
    }
    void ringFromMika(bool video = false)
    {
        Json offer = Json::object();
        offer["call_id"] = "0190d3a2-7c41-7b3e-9a10-5f2c3d4e5f60";
        offer["caller_id"] = "peer-0002";
        offer["media_type"] = video ? "video" : "audio";
        offer["payload"] = (video ? videoOfferSdp : offerSdp).toStdString();
        CallService::instance()->handleEvent(GlobalEventType::callIncoming, offer);
    }

private slots:
    void initTestCase()
    {
        pages.start(this, &fake);
        PageTest::signInTestUser();
        fake.sync.insert(nameOf(M::History::page),
            [](const QString &) { return ScreenFake::ok(Json::array()); });
        fake.sync.insert(nameOf(M::Contacts::relationshipStatus),
            [this](const QString &) { return ScreenFake::ok(relationship); });
        fake.sync.insert(nameOf(M::Contacts::displayName),
            [](const QString &) { return ScreenFake::ok("Mika"); });
        fake.async.insert(nameOf(M::Contacts::relationshipStatus),
            [this](const QString &) { return ScreenFake::ok(relationship); });
        fake.async.insert(nameOf(M::Contacts::simpleInfoFetched), [](const QString &) {
            return ScreenFake::ok(Json {{"user_id", "peer-0002"}, {"nickname", "Mika"}});
        });
        fake.async.insert(nameOf(M::Contacts::checkUserUpdated), [](const QString &) { return ScreenFake::ok(); });
        fake.async.insert(nameOf(M::Calls::signal), [this](const QString &params) {
            if (live)
                live->receive(signalOf(params));
            return ScreenFake::ok();
        });
        CallService::instance()->setMediaOptions(CallPair::loopbackMedia());
        AlertSound::setInstance(&sound);
        offerSdp = makeOffer();
        QVERIFY(!offerSdp.isEmpty());
        videoOfferSdp = makeOffer(true);
        QVERIFY(!videoOfferSdp.isEmpty());
    }
    // A view that sets a property on a context it does not own prints a warning on every row
    // or screen it makes; none of these views may.
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Cannot set property on internal context")));
    }
    void cleanupTestCase()
    {
        pages.finish();
        AlertSound::setInstance(nullptr);
    }
    void cleanup()
    {
        CallService *service = CallService::instance();
        if (service->state() != CallService::idle)
            service->hangUp();
        relationship = 1;
        live.reset();
        CallService::instance()->setMediaOptions(CallPair::loopbackMedia());
        fake.calls.clear();
    }

    // A video call from a caller with a session of its own, rung through the banner and accepted
    // on the call screen; false when it did not connect.
    bool acceptLiveVideoCall(QQuickWindow *window, bool callerCamera)
    {
        CallMediaOptions media = CallPair::loopbackMedia();
        media.withoutCamera = !callerCamera;
        live = std::make_unique<LivePeer>(media);
        if (!live->session.openLocalMedia(true).fatal.isEmpty())
            return false;
        live->session.createOffer();
        if (!QTest::qWaitFor([this] { return !live->offer.isEmpty(); }, 5000))
            return false;
        Json offer = Json::object();
        offer["call_id"] = LivePeer::callId;
        offer["caller_id"] = "peer-0002";
        offer["media_type"] = "video";
        offer["payload"] = live->offer.toStdString();
        CallService::instance()->handleEvent(GlobalEventType::callIncoming, offer);
        QQuickItem *banner = nullptr;
        if (!QTest::qWaitFor([&] { return (banner = anywhere(window, "bannerName")); }, 5000))
            return false;
        click(window, banner);
        QQuickItem *stack = window->findChild<QQuickItem *>(QStringLiteral("rootStack"));
        QQuickItem *accept = nullptr;
        if (!QTest::qWaitFor([&] {
                return (accept = anywhere(window, "acceptButton")) && !stack->property("busy").toBool();
            }, 5000))
            return false;
        click(window, accept);
        return QTest::qWaitFor(
            [] { return CallService::instance()->state() == CallService::connected; }, 5000);
    }

    // Voice call from the options sheet: the call screen opens, places the call ("Calling...",
    // no camera buttons), and its end button ends it and closes the screen.
    void callEntryOpensTheCallScreen()
    {
        QQuickWindow *window = nullptr;
        QObject *sheet = nullptr;
        chooseCallEntry(&window, &sheet, "voiceCallEntry");
        if (QTest::currentTestFailed())
            return;

        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = anywhere(window, "callPage")));
        QCOMPARE(page->property("peerId").toString(), QStringLiteral("peer-0002"));
        QTRY_COMPARE(CallService::instance()->state(), CallService::outgoing);
        QTRY_COMPARE(anywhere(window, "callStatus")->property("text").toString(), QStringLiteral("Calling..."));
        QTRY_VERIFY(signalTypes().contains(QStringLiteral("offer")));
        QVERIFY(!anywhere(window, "cameraButton"));
        QVERIFY(!anywhere(window, "switchCameraButton"));
        QVERIFY(CallService::instance()->isCallPageOpen());
        shots(window, QStringLiteral("call-voice-outgoing"));

        QTRY_VERIFY(!window->findChild<QQuickItem *>(QStringLiteral("rootStack"))->property("busy").toBool());
        // The options sheet's overlay takes clicks until its exit transition ends.
        QTRY_VERIFY(!sheet->property("visible").toBool());
        click(window, anywhere(window, "hangUpButton"));
        QTRY_VERIFY(!anywhere(window, "callPage"));
        QCOMPARE(CallService::instance()->state(), CallService::idle);
        QVERIFY(signalTypes().contains(QStringLiteral("hangup")));
        QTRY_VERIFY(!CallService::instance()->isCallPageOpen());
        QVERIFY(anywhere(window, "moreOptionsButton"));
        delete window;
    }

    // Placed from a conversation shown in a side panel, or accepted from the banner, the call
    // screen lies on the window's root stack and fills the window.
    void callScreenFillsTheWindow_data()
    {
        QTest::addColumn<bool>("incoming");
        QTest::newRow("placed") << false;
        QTest::newRow("accepted") << true;
    }
    void callScreenFillsTheWindow()
    {
        QFETCH(bool, incoming);
        QQuickWindow *window = callWindow(
            "Page { objectName: \"underneath\"\n"
            "  StackView { objectName: \"sidePanel\"; x: 200; width: 280; height: parent.height\n"
            "    initialItem: PrivateChatPage { chatId: \"peer-0002\"; title: \"Mika\" } } }");
        QVERIFY(window);
        QObject *sheet = nullptr;
        if (incoming) {
            ringFromMika();
            QQuickItem *banner = nullptr;
            QTRY_VERIFY((banner = anywhere(window, "bannerName")));
            click(window, banner);
        } else {
            clickCallEntry(window, &sheet, "voiceCallEntry");
            if (QTest::currentTestFailed())
                return;
        }
        QQuickItem *page = nullptr;
        QTRY_VERIFY((page = anywhere(window, "callPage")));
        QQuickItem *root = window->findChild<QQuickItem *>(QStringLiteral("rootStack"));
        QCOMPARE(Navigation::nearestStack(page), root);
        QTRY_VERIFY(!root->property("busy").toBool());
        QCOMPARE(page->width(), window->contentItem()->width());
        QCOMPARE(page->mapToScene(QPointF(0, 0)), QPointF(0, 0));
        if (sheet)
            QTRY_VERIFY(!sheet->property("visible").toBool());
        CallService::instance()->hangUp();
        QTRY_VERIFY(!anywhere(window, "callPage"));
        delete window;
    }

    // A stranger: "You can only call friends", the call screen closes, the conversation stays.
    void callingAStrangerShowsWhyAndCloses()
    {
        relationship = 0;
        QQuickWindow *window = nullptr;
        QObject *sheet = nullptr;
        chooseCallEntry(&window, &sheet, "videoCallEntry");
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY(!anywhere(window, "callPage"));
        QVERIFY(anywhere(window, "moreOptionsButton"));
        QCOMPARE(CallService::instance()->state(), CallService::idle);
        QVERIFY(!signalTypes().contains(QStringLiteral("offer")));
        QTRY_VERIFY(currentCapsule());
        QCOMPARE(currentCapsule()->property("message").toString(), QStringLiteral("You can only call friends"));
        delete window;
    }

    // The screen reopened from the active-call bar after 75 s of talk reads 01:15 at once.
    void reopenedScreenPicksUpTheTalkedTime()
    {
        CallService *service = CallService::instance();
        QDateTime now = QDateTime::currentDateTime();
        Clock::setSourceForTests([&now] { return now.toMSecsSinceEpoch(); });
        const auto restore = qScopeGuard([] { Clock::resetForTests(); });
        QQuickWindow *window = callWindow(kPageWithBar, "");
        QVERIFY(window);
        ringFromMika();
        service->acceptCall();
        QTRY_COMPARE_WITH_TIMEOUT(service->state(), CallService::connected, 5000);
        now = now.addSecs(75);
        QQuickItem *bar = nullptr;
        QTRY_VERIFY((bar = anywhere(window, "activeCallBar")));
        click(window, bar);
        QTRY_VERIFY(anywhere(window, "callPage"));
        QCOMPARE(anywhere(window, "callStatus")->property("text").toString(), QStringLiteral("01:15"));
        QVERIFY(!anywhere(window, "acceptButton"));
        QTRY_VERIFY(!window->findChild<QQuickItem *>(QStringLiteral("rootStack"))->property("busy").toBool());
        click(window, anywhere(window, "hangUpButton"));
        QTRY_VERIFY(!anywhere(window, "callPage"));
        QCOMPARE(service->state(), CallService::idle);
        delete window;
    }

    // The banner above the screens: a tap opens the call screen for the ringing call, whose
    // accept answers it; ending it closes the screen.
    void bannerOpensTheRingingCall()
    {
        QQuickWindow *window = callWindow(kPage);
        QVERIFY(window);
        QVERIFY(!anywhere(window, "incomingCallBanner"));
        ringFromMika();
        QTRY_VERIFY(anywhere(window, "incomingCallBanner"));
        QCOMPARE(anywhere(window, "bannerName")->property("text").toString(), QStringLiteral("Mika"));
        QCOMPARE(anywhere(window, "bannerDetail")->property("text").toString(), QStringLiteral("Voice call"));
        shots(window, QStringLiteral("call-banner"));

        click(window, anywhere(window, "bannerName"));
        QTRY_VERIFY(anywhere(window, "callPage"));
        QVERIFY(!anywhere(window, "incomingCallBanner"));
        QTRY_VERIFY(anywhere(window, "acceptButton"));
        shots(window, QStringLiteral("call-incoming"));
        QTRY_VERIFY(!window->findChild<QQuickItem *>(QStringLiteral("rootStack"))->property("busy").toBool());
        click(window, anywhere(window, "acceptButton"));
        QTRY_COMPARE_WITH_TIMEOUT(CallService::instance()->state(), CallService::connected, 5000);
        QVERIFY(signalTypes().contains(QStringLiteral("answer")));
        QTRY_VERIFY(anywhere(window, "hangUpButton"));
        QTRY_VERIFY(anywhere(window, "callStatus")->property("text").toString().startsWith(QStringLiteral("00:")));
        shots(window, QStringLiteral("call-voice-connected"));
        click(window, anywhere(window, "hangUpButton"));
        QTRY_VERIFY(!anywhere(window, "callPage"));
        QVERIFY(anywhere(window, "underneath"));
        delete window;
    }

    // The banner says who calls by the name the other screens give, and which kind of call
    // rings; a voice call's banner kept for the video call that rings next says so too.
    void bannerSaysWhoCallsAndHow()
    {
        QQuickWindow *window = callWindow(kPage);
        QVERIFY(window);
        ringFromMika();
        QTRY_VERIFY(anywhere(window, "incomingCallBanner"));
        QCOMPARE(anywhere(window, "bannerName")->property("text").toString(), QStringLiteral("Mika"));
        QCOMPARE(anywhere(window, "bannerDetail")->property("text").toString(), QStringLiteral("Voice call"));
        CallService::instance()->rejectCall();
        QTRY_VERIFY(!anywhere(window, "incomingCallBanner"));

        ringFromMika(true);
        QTRY_VERIFY(anywhere(window, "incomingCallBanner"));
        QCOMPARE(anywhere(window, "bannerName")->property("text").toString(), QStringLiteral("Mika"));
        QCOMPARE(anywhere(window, "bannerDetail")->property("text").toString(), QStringLiteral("Video call"));
        QVERIFY2(!anywhere(window, "bannerDetail")->property("text").toString().contains(QStringLiteral("peer-0002")),
            "the caller is named, not given by identifier");
        shots(window, QStringLiteral("call-banner-video"));
        delete window;
    }

    // A caller whose name holds a direction override is named as the other screens name
    // people: in the order the name was written, isolated from the text around it.
    void bannerNamesTheCallerAsWritten()
    {
        const QString callerId = QStringLiteral("Gjc2w5AbKdPq7sTuVwXyZ3mN8hR2cLfQxQ9EA6yF");
        fake.sync.insert(nameOf(M::Contacts::displayName),
            [](const QString &) { return ScreenFake::ok(std::string("Eve\xE2\x80\xAEgnp.exe")); });
        const auto restore = qScopeGuard([this] {
            fake.sync.insert(nameOf(M::Contacts::displayName),
                [](const QString &) { return ScreenFake::ok("Mika"); });
        });
        QQuickWindow *window = callWindow(kPage);
        QVERIFY(window);
        Json offer = Json::object();
        offer["call_id"] = "0190d3a2-7c41-7b3e-9a10-5f2c3d4e5f63";
        offer["caller_id"] = callerId.toStdString();
        offer["media_type"] = "video";
        offer["payload"] = videoOfferSdp.toStdString();
        CallService::instance()->handleEvent(GlobalEventType::callIncoming, offer);
        QTRY_VERIFY(anywhere(window, "incomingCallBanner"));
        QCOMPARE(anywhere(window, "bannerName")->property("text").toString(),
            QChar(0x2068) + QStringLiteral("Evegnp.exe") + QChar(0x2069));
        QCOMPARE(anywhere(window, "bannerDetail")->property("text").toString(), QStringLiteral("Video call"));
        CallService::instance()->rejectCall();
        delete window;
    }

    // The banner's red button declines; minimising the call screen brings the banner back.
    void bannerDeclinesAndMinimiseBringsItBack()
    {
        QQuickWindow *window = callWindow(kPage);
        QVERIFY(window);
        ringFromMika();
        QTRY_VERIFY(anywhere(window, "incomingCallBanner"));
        click(window, anywhere(window, "bannerName"));
        QTRY_VERIFY(anywhere(window, "minimiseButton"));
        QTRY_VERIFY(!window->findChild<QQuickItem *>(QStringLiteral("rootStack"))->property("busy").toBool());
        click(window, anywhere(window, "minimiseButton"));
        QTRY_VERIFY(!anywhere(window, "callPage"));
        QTRY_VERIFY(anywhere(window, "incomingCallBanner"));
        QCOMPARE(CallService::instance()->state(), CallService::incoming);

        click(window, anywhere(window, "bannerDecline"));
        QTRY_COMPARE(CallService::instance()->state(), CallService::idle);
        QVERIFY(!anywhere(window, "incomingCallBanner"));
        QVERIFY(signalTypes().contains(QStringLiteral("reject")));
        delete window;
    }

    // The lock screen shows the call in progress with its hang-up and nothing else of it: no
    // banner over it, no name; its red button declines a ringing call and ends a placed one.
    void lockScreenShowsTheCallWithItsHangUp_data()
    {
        QTest::addColumn<bool>("ringing");
        QTest::newRow("ringing") << true;
        QTest::newRow("placed") << false;
    }
    void lockScreenShowsTheCallWithItsHangUp()
    {
        QFETCH(bool, ringing);
        QQuickWindow *window = callWindow(kPage);
        QVERIFY(window);
        if (ringing) {
            ringFromMika();
            QTRY_VERIFY(anywhere(window, "incomingCallBanner"));
        } else {
            QCOMPARE(QCoro::waitFor(CallService::instance()->startCall(QStringLiteral("peer-0002"),
                         QStringLiteral("audio"))),
                QString());
        }
        QQuickItem *stack = window->findChild<QQuickItem *>(QStringLiteral("rootStack"));
        QVERIFY(stack);
        Navigation::pushOnStack(stack, PageSpec {QString::fromLatin1(PageName::LockScreenPage),
                                           {{QStringLiteral("allowCancel"), false}}});
        QTRY_VERIFY(anywhere(window, "lockedCallBar"));
        QTRY_VERIFY(!anywhere(window, "incomingCallBanner"));
        QTRY_COMPARE(anywhere(window, "lockedCallStatus")->property("text").toString(),
            ringing ? QStringLiteral("Incoming call") : QStringLiteral("Calling..."));
        const QStringList texts = [window] {
            QStringList out;
            QList<QQuickItem *> queue {window->contentItem()};
            while (!queue.isEmpty()) {
                QQuickItem *item = queue.takeFirst();
                if (item->isVisible() && item->property("text").isValid())
                    out << item->property("text").toString();
                queue += item->childItems();
            }
            return out;
        }();
        QVERIFY2(!texts.join(u'|').contains(QStringLiteral("Mika")), qPrintable(texts.join(u'|')));
        QTRY_VERIFY(!stack->property("busy").toBool());
        shots(window, ringing ? QStringLiteral("call-on-lock-ringing") : QStringLiteral("call-on-lock"));
        click(window, anywhere(window, "lockedCallHangUp"));
        QTRY_COMPARE(CallService::instance()->state(), CallService::idle);
        QVERIFY(signalTypes().contains(ringing ? QStringLiteral("reject") : QStringLiteral("hangup")));
        QTRY_VERIFY(!anywhere(window, "lockedCallBar"));
        // Still locked.
        QCOMPARE(Navigation::currentPage(stack)->objectName(), QStringLiteral("lockScreenPage"));
        delete window;
    }

    // Accept is final: a ring time that runs out while the answer is still being made does not
    // decline the call.
    void acceptedCallOutlivesItsRingTime()
    {
        CallService *service = CallService::instance();
        const auto restore = qScopeGuard([service] { service->setTimeouts(60000, 30000); });
        // The ring time runs out on the next turn of the event loop, long before any answer.
        service->setTimeouts(60000, 0);
        ringFromMika();
        service->acceptCall();
        QVERIFY(service->answering());
        QTRY_COMPARE_WITH_TIMEOUT(service->state(), CallService::connected, 5000);
        QVERIFY(!signalTypes().contains(QStringLiteral("reject")));
        QVERIFY(signalTypes().contains(QStringLiteral("answer")));
        service->hangUp();
        QVERIFY(!service->answering());
    }

    // A modal dialog covers the top of the window: the banner shows above it and takes its taps.
    void bannerLiesAboveAnOpenDialog()
    {
        QQuickWindow *window = callWindow(kPage,
            "Dialog { modal: true; visible: true; x: 0; y: 0; width: 480; height: 400; padding: 0;"
            " Rectangle { objectName: \"someDialog\"; anchors.fill: parent; color: \"#888\" } }\n "
                + QByteArray(kOverlay));
        QVERIFY(window);
        QTRY_VERIFY(anywhere(window, "someDialog"));
        ringFromMika();
        QQuickItem *banner = nullptr;
        QTRY_VERIFY((banner = anywhere(window, "incomingCallBanner")));
        QQuickItem *dialog = anywhere(window, "someDialog");
        // The dialog covers the top of the window, where the banner is.
        const QRectF dialogArea = dialog->mapRectToScene(QRectF(0, 0, dialog->width(), dialog->height()));
        QVERIFY(dialogArea.contains(banner->mapToScene(QPointF(banner->width() / 2, banner->height() / 2))));
        QVERIFY(dialog->isVisible());
        shots(window, QStringLiteral("call-banner-over-dialog"));
        click(window, anywhere(window, "bannerDecline"));
        QTRY_COMPARE(CallService::instance()->state(), CallService::idle);
        QVERIFY(signalTypes().contains(QStringLiteral("reject")));
        delete window;
    }

    // A connected video call: each side's picture shows while there is one; without the peer's
    // picture the voice layout shows (name, avatar, timer), never a black screen.
    void videoCallShowsThePicturesThereAre_data()
    {
        QTest::addColumn<bool>("ownCamera");
        QTest::addColumn<bool>("callerCamera");
        QTest::addColumn<QString>("shot");
        QTest::newRow("both cameras") << true << true << "call-video-connected";
        QTest::newRow("only the caller's") << false << true << "call-video-caller-camera-only";
        QTest::newRow("only ours") << true << false << "call-video-own-camera-only";
        QTest::newRow("no camera on either side") << false << false << "call-video-no-camera-either-side";
    }
    void videoCallShowsThePicturesThereAre()
    {
        QFETCH(bool, ownCamera);
        QFETCH(bool, callerCamera);
        QFETCH(QString, shot);
        CallMediaOptions media = CallPair::loopbackMedia();
        media.withoutCamera = !ownCamera;
        CallService::instance()->setMediaOptions(media);
        QQuickWindow *window = callWindow(kPage);
        QVERIFY(window);
        QVERIFY(acceptLiveVideoCall(window, callerCamera));
        CallService *service = CallService::instance();
        if (callerCamera)
            QTRY_VERIFY_WITH_TIMEOUT(anywhere(window, "remoteVideo"), 5000);
        if (ownCamera)
            QTRY_VERIFY_WITH_TIMEOUT(anywhere(window, "localPreview"), 5000);
        // The media flow: what either side has would have shown by now.
        QTRY_VERIFY_WITH_TIMEOUT(live->session.decodedAudioBuffers() > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(service->session()->decodedAudioBuffers() > 0, 5000);
        QCOMPARE(anywhere(window, "remoteVideo") != nullptr, callerCamera);
        QCOMPARE(anywhere(window, "localPreview") != nullptr, ownCamera);
        QCOMPARE(anywhere(window, "callInfo") != nullptr, !callerCamera);
        QCOMPARE(anywhere(window, "cameraButton") != nullptr, ownCamera);
        QCOMPARE(anywhere(window, "switchCameraButton") != nullptr, ownCamera);
        if (!callerCamera) {
            QCOMPARE(anywhere(window, "peerNameLabel")->property("text").toString(), QStringLiteral("Mika"));
            QTRY_VERIFY(anywhere(window, "callStatus")->property("text").toString().startsWith(QStringLiteral("00:")));
        }
        if (ownCamera) {
            click(window, anywhere(window, "cameraButton"));
            QTRY_VERIFY(service->isCameraOff());
            click(window, anywhere(window, "cameraButton"));
            QTRY_VERIFY(!service->isCameraOff());
        }
        shots(window, shot);
        click(window, anywhere(window, "hangUpButton"));
        QTRY_VERIFY(!anywhere(window, "callPage"));
        delete window;
    }

    // A call answered without a microphone or a camera connects and the screen says what is
    // missing; nothing is said while it rings.
    void missingDevicesAreSaidOnTheCallScreen_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("withoutMicrophone");
        QTest::addColumn<bool>("withoutCamera");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("shot");
        QTest::newRow("voice without microphone") << false << true << false
            << "No microphone: the other side cannot hear you" << "call-voice-no-microphone";
        QTest::newRow("video without camera") << true << false << true
            << "No camera: the call goes on with voice only" << "call-video-no-camera";
        QTest::newRow("video with neither") << true << true << true
            << "No microphone or camera: the other side can neither hear nor see you"
            << "call-video-no-devices";
    }
    void missingDevicesAreSaidOnTheCallScreen()
    {
        QFETCH(bool, video);
        QFETCH(bool, withoutMicrophone);
        QFETCH(bool, withoutCamera);
        QFETCH(QString, said);
        QFETCH(QString, shot);
        CallMediaOptions media = CallPair::loopbackMedia();
        media.withoutMicrophone = withoutMicrophone;
        media.withoutCamera = withoutCamera;
        CallService::instance()->setMediaOptions(media);
        QQuickWindow *window = callWindow(kPage);
        QVERIFY(window);
        ringFromMika(video);
        QTRY_VERIFY(anywhere(window, "incomingCallBanner"));
        click(window, anywhere(window, "bannerName"));
        QTRY_VERIFY(anywhere(window, "acceptButton"));
        QVERIFY(!anywhere(window, "missingDevicesNote"));
        QTRY_VERIFY(!window->findChild<QQuickItem *>(QStringLiteral("rootStack"))->property("busy").toBool());
        click(window, anywhere(window, "acceptButton"));
        QTRY_COMPARE_WITH_TIMEOUT(CallService::instance()->state(), CallService::connected, 5000);
        QTRY_VERIFY(anywhere(window, "missingDevicesNote"));
        QCOMPARE(anywhere(window, "missingDevicesText")->property("text").toString(), said);
        QVERIFY(signalTypes().contains(QStringLiteral("answer")));
        shots(window, shot);
        click(window, anywhere(window, "hangUpButton"));
        QTRY_VERIFY(!anywhere(window, "callPage"));
        CallService::instance()->setMediaOptions(CallPair::loopbackMedia());
        delete window;
    }

    // Candidates that overtook their offer are kept for its call and handed over with it; those
    // of another call are not.
    void candidatesBeforeTheOfferAreKept()
    {
        CallService *service = CallService::instance();
        auto candidate = [](const char *callId) {
            Json c = Json::object();
            c["call_id"] = callId;
            c["caller_id"] = "peer-0002";
            c["payload"] = R"({"candidate":"candidate:1 1 UDP 2122252543 127.0.0.1 50000 typ host","sdpMid":"0","sdpMLineIndex":0})";
            return c;
        };
        service->handleEvent(GlobalEventType::callICE, candidate("0190d3a2-7c41-7b3e-9a10-5f2c3d4e5f60"));
        service->handleEvent(GlobalEventType::callICE, candidate("0190d3a2-0000-7000-8000-00000000dead"));
        QCOMPARE(service->state(), CallService::idle);
        ringFromMika();
        QCOMPARE(service->state(), CallService::incoming);
        QVERIFY(service->session());
        QCOMPARE(service->session()->pendingCandidates(), 1);
        service->rejectCall();
    }

    // Escape leaves the call screen without ending the call: the bar shows above the page
    // underneath; while ringing it brings the banner back instead.
    void escapeLeavesTheCallScreen()
    {
        QQuickWindow *window = callWindow(kPageWithBar);
        QVERIFY(window);
        ringFromMika();
        QTRY_VERIFY(anywhere(window, "incomingCallBanner"));
        click(window, anywhere(window, "bannerName"));
        QTRY_VERIFY(anywhere(window, "acceptButton"));
        QTRY_VERIFY(!window->findChild<QQuickItem *>(QStringLiteral("rootStack"))->property("busy").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!anywhere(window, "callPage"));
        QTRY_VERIFY(anywhere(window, "incomingCallBanner"));
        QCOMPARE(CallService::instance()->state(), CallService::incoming);
        QVERIFY(!anywhere(window, "activeCallBar"));

        click(window, anywhere(window, "bannerName"));
        QTRY_VERIFY(anywhere(window, "acceptButton"));
        QTRY_VERIFY(!window->findChild<QQuickItem *>(QStringLiteral("rootStack"))->property("busy").toBool());
        click(window, anywhere(window, "acceptButton"));
        QTRY_COMPARE_WITH_TIMEOUT(CallService::instance()->state(), CallService::connected, 5000);
        QTRY_VERIFY(!window->findChild<QQuickItem *>(QStringLiteral("rootStack"))->property("busy").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!anywhere(window, "callPage"));
        QCOMPARE(CallService::instance()->state(), CallService::connected);
        QTRY_VERIFY(anywhere(window, "activeCallBar"));
        QVERIFY(!anywhere(window, "incomingCallBanner"));
        delete window;
    }

    // The screen of a connected call, voice or video, has a minimise control: it leaves the
    // screen, the call goes on, and the bar leads back.
    void connectedScreenMinimises_data()
    {
        QTest::addColumn<bool>("video");
        QTest::newRow("voice") << false;
        QTest::newRow("video") << true;
    }
    void connectedScreenMinimises()
    {
        QFETCH(bool, video);
        QQuickWindow *window = callWindow(kPageWithBar);
        QVERIFY(window);
        QQuickItem *stack = window->findChild<QQuickItem *>(QStringLiteral("rootStack"));
        ringFromMika(video);
        QTRY_VERIFY(anywhere(window, "incomingCallBanner"));
        click(window, anywhere(window, "bannerName"));
        QTRY_VERIFY(anywhere(window, "acceptButton"));
        QTRY_VERIFY(!stack->property("busy").toBool());
        click(window, anywhere(window, "acceptButton"));
        QTRY_COMPARE_WITH_TIMEOUT(CallService::instance()->state(), CallService::connected, 5000);
        QTRY_VERIFY(anywhere(window, "hangUpButton"));
        QQuickItem *minimise = nullptr;
        QTRY_VERIFY((minimise = anywhere(window, "minimiseButton")));
        if (video)
            shots(window, QStringLiteral("call-video-connected-minimise"));
        else
            shots(window, QStringLiteral("call-voice-connected-minimise"));
        // A click at the control, above the pictures of a video call.
        click(window, minimise);
        QTRY_VERIFY(!anywhere(window, "callPage"));
        QCOMPARE(CallService::instance()->state(), CallService::connected);
        QTRY_VERIFY(anywhere(window, "activeCallBar"));
        QVERIFY(!anywhere(window, "incomingCallBanner"));
        delete window;
    }

    // The bar of a connected call says how long the call has run and counts on; a placed call
    // not yet answered says so.
    void activeCallBarShowsTheRunningTime()
    {
        CallService *service = CallService::instance();
        QDateTime now = QDateTime::currentDateTime();
        Clock::setSourceForTests([&now] { return now.toMSecsSinceEpoch(); });
        const auto restore = qScopeGuard([] { Clock::resetForTests(); });
        QQuickWindow *window = callWindow(kPageWithBar, "");
        QVERIFY(window);
        ringFromMika();
        service->acceptCall();
        QTRY_COMPARE_WITH_TIMEOUT(service->state(), CallService::connected, 5000);
        QTRY_VERIFY(anywhere(window, "activeCallBar"));
        QCOMPARE(anywhere(window, "activeCallName")->property("text").toString(), QStringLiteral("Mika"));
        QQuickItem *time = nullptr;
        QTRY_VERIFY((time = anywhere(window, "activeCallTime")));
        QCOMPARE(time->property("text").toString(), QStringLiteral("00:00"));
        now = now.addSecs(75);
        QTRY_COMPARE(time->property("text").toString(), QStringLiteral("01:15"));
        now = now.addSecs(3600);
        QTRY_COMPARE(time->property("text").toString(), QStringLiteral("61:15"));
        shots(window, QStringLiteral("call-active-bar-time"));
        service->hangUp();
        QTRY_VERIFY(!anywhere(window, "activeCallBar"));

        QCOMPARE(QCoro::waitFor(service->startCall(QStringLiteral("peer-0002"), QStringLiteral("audio"))),
            QString());
        QTRY_VERIFY(anywhere(window, "activeCallBar"));
        QTRY_COMPARE(anywhere(window, "activeCallTime")->property("text").toString(), QStringLiteral("Calling..."));
        delete window;
    }

    // The bar shows while a placed call runs without its screen, and leads back to it.
    void activeCallBarLeadsBackToTheCall()
    {
        QQuickWindow *window = callWindow(kPageWithBar, "");
        QVERIFY(window);
        QVERIFY(!anywhere(window, "activeCallBar"));
        QCOMPARE(QCoro::waitFor(CallService::instance()->startCall(QStringLiteral("peer-0002"),
                     QStringLiteral("audio"))),
            QString());
        QTRY_VERIFY(anywhere(window, "activeCallBar"));
        QCOMPARE(anywhere(window, "activeCallName")->property("text").toString(), QStringLiteral("Mika"));
        shots(window, QStringLiteral("call-active-bar"));
        click(window, anywhere(window, "activeCallBar"));
        QTRY_VERIFY(anywhere(window, "callPage"));
        QTRY_VERIFY(!anywhere(window, "activeCallBar"));
        delete window;
    }

    // A ringing call pauses the voice message that plays. While the call rings, a tap on a voice
    // message (the paused one, another one, the playback bar's button) plays nothing and says
    // why; once the call is over the message plays again.
    void callsHoldTheVoicePlayer()
    {
        FakePlayback::install();
        QTemporaryDir support;
        QVERIFY(support.isValid());
        const QString keptSupport = Global::appSupportDir;
        Global::appSupportDir = support.path();
        const auto restore = qScopeGuard([&] {
            Global::appSupportDir = keptSupport;
            VoicePlayerService::instance().stop();
            setAudioPlaybackFactory(nullptr);
            fake.sync.insert(nameOf(M::History::page),
                [](const QString &) { return ScreenFake::ok(Json::array()); });
        });
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        Json history = Json::array();
        for (const char *id : {"v2", "v1"}) {
            const QString file = QStringLiteral("voice-") + QLatin1String(id);
            const QString path = AssetService::localFilePath(file) + QStringLiteral(".wav");
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile sound(path);
            QVERIFY(sound.open(QIODevice::WriteOnly));
            sound.write("RIFF");
            Json m = Json::object();
            m["id"] = now - (id[1] - '0') * 1000;
            m["chat_id"] = "peer-0002";
            m["chat_type"] = "P";
            m["sender_id"] = "peer-0002";
            m["client_message_id"] = id;
            m["content"] = Json {{"text", ""}, {"voice", {{"file_ext", ".wav"}, {"duration", 4}}}}.dump();
            m["content_type"] = "voice";
            m["timestamp"] = m["id"];
            m["reply_to_message_id"] = 0;
            m["metadata"] = "";
            m["status"] = "sent";
            m["asset_file_id"] = file.toStdString();
            m["asset_status"] = "done";
            history.push_back(m);
        }
        fake.sync.insert(nameOf(M::History::page),
            [history](const QString &) { return ScreenFake::ok(history); });
        std::unique_ptr<QQuickWindow> window(pages.loadPage(
            QStringLiteral("PrivateChatPage { chatId: \"peer-0002\"; title: \"Mika\" }"), 480, 720));
        QVERIFY(window);
        QList<QQuickItem *> buttons;
        QTRY_COMPARE((buttons = shownAll(window->contentItem(), QStringLiteral("voiceButton"))).size(), 2);
        // Newest at the bottom: the first one shown from the top is v1.
        std::sort(buttons.begin(), buttons.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        click(window.get(), buttons.at(0));
        VoicePlayerService &voice = VoicePlayerService::instance();
        QTRY_COMPARE(voice.currentId(), QStringLiteral("v1"));
        FakePlayback *player = FakePlayback::last;
        QVERIFY(player);
        player->emitPlaying(true);
        QTRY_VERIFY(voice.isPlaying());

        ringFromMika();
        QTRY_COMPARE(CallService::instance()->state(), CallService::incoming);
        QVERIFY(voice.heldByCall());
        QCOMPARE(player->calls.last(), QStringLiteral("pause"));
        player->emitPlaying(false);
        const QStringList before = player->calls;
        const QString told = L10n::instance().tr().voiceMessageWaitsForCall();
        QQuickItem *barPlay = findVisible(window->contentItem(), QStringLiteral("barPlayPause"));
        QVERIFY(barPlay);
        for (QQuickItem *tapped : {buttons.at(0), buttons.at(1), barPlay}) {
            if (QQuickItem *capsule = currentCapsule())
                capsule->setProperty("message", QString());
            click(window.get(), tapped);
            QTRY_VERIFY(currentCapsule() && currentCapsule()->property("message").toString() == told);
            QCOMPARE(player->calls, before);
            QCOMPARE(voice.currentId(), QStringLiteral("v1"));
            QVERIFY(!voice.isPlaying());
        }
        shots(window.get(), QStringLiteral("tour-voice-during-call"));
        if (!qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR")) {
            // The refusal in Japanese, dark.
            Theme::instance().setThemeMode(KVStorePublic::ThemeMode::dark);
            L10n::instance().setLocaleCode(QStringLiteral("ja"));
            click(window.get(), buttons.at(1));
            QTRY_COMPARE(currentCapsule()->property("message").toString(),
                L10n::instance().tr().voiceMessageWaitsForCall());
            PageTest::screenshot(window.get(), QStringLiteral("tour-voice-refused-dark-ja"));
            Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
            PageTest::screenshot(window.get(), QStringLiteral("tour-voice-refused-light-ja"));
            L10n::instance().setLocaleCode(QStringLiteral("en"));
            Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
        }

        CallService::instance()->rejectCall();
        QTRY_COMPARE(CallService::instance()->state(), CallService::idle);
        QVERIFY(!voice.heldByCall());
        click(window.get(), buttons.at(0));
        QTRY_COMPARE(player->calls.last(), QStringLiteral("resume"));
    }
};

QUILLMERE_TEST(CallViews)
#include "tst_call_views.moc"
