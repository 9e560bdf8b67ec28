// The call screen's state without a window: what each outcome of placing a call means for the
// screen (stays, closes, closes with a message), the counter of a connected call, a screen
// reopened for a running call, and leaving while ringing. The service runs over a scripted core
// whose peer answers with a session of its own.

#include "CallPair.h"
#include "common/Clock.h"
#include "TestRegistry.h"
#include "calls/CallPageState.h"
#include "libso/CoreCall.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

Json pageOk(Json data)
{
    return Json {{"code", 0}, {"message", ""}, {"data", std::move(data)}};
}

// The core of the caller: a scripted friendship check; what is sent is kept.
class PageScriptLink : public CallCoreLink
{
public:
    Json relationship = pageOk(1);
    QList<Json> signals_;
    QString offer() const
    {
        for (const Json &s : signals_)
            if (s.value("type", std::string()) == "offer")
                return QString::fromStdString(s.value("payload", std::string()));
        return {};
    }

private:
    QCoro::Task<Json> asyncCall(const Method &method, Json) override
    {
        if (&method == &CoreMethod::Contacts::relationshipStatus)
            co_return relationship;
        co_return pageOk(nullptr);
    }
    Json syncCall(const Method &, const Json &) override { return pageOk("Mika"); }
    void sendCall(const Method &method, const Json &params) override
    {
        if (&method == &CoreMethod::Calls::signal)
            signals_ << Json::parse(coreText(method, params), nullptr, false);
    }
};

// A peer that answers an offer with a session of its own; empty when it cannot.
QString pageAnswerTo(WebRtcSession &peer, const QString &offer)
{
    QString answer;
    QObject::connect(&peer, &WebRtcSession::localDescriptionReady, &peer,
        [&answer](const QString &, const QString &sdp) { answer = sdp; });
    peer.setRemoteDescription(QStringLiteral("offer"), offer);
    if (!peer.openLocalMedia(false).fatal.isEmpty())
        return {};
    peer.createAnswer();
    if (!QTest::qWaitFor([&answer] { return !answer.isEmpty(); }, 5000))
        return {};
    return answer;
}

Json pageCallEvent(const CallService &service, const QString &payload = {})
{
    Json e = Json::object();
    e["call_id"] = service.callId().toStdString();
    e["payload"] = payload.toStdString();
    return e;
}

} // namespace

class CallPageStateTest : public QObject
{
    Q_OBJECT

    PageScriptLink *link = nullptr;
    std::unique_ptr<CallService> service;

    std::unique_ptr<CallPageState> screen(bool video = false, bool incoming = false, bool returning = false)
    {
        auto state = std::make_unique<CallPageState>();
        state->setService(service.get());
        state->setPeerId(QStringLiteral("peer-0002"));
        state->setIsVideo(video);
        state->setIsIncoming(incoming);
        state->setIsReturning(returning);
        return state;
    }
    // The caller's offer has gone out, the peer's session answers it, the answer comes back.
    bool peerAccepts(WebRtcSession &peer)
    {
        if (!QTest::qWaitFor([this] { return !link->offer().isEmpty(); }, 5000))
            return false;
        const QString answer = pageAnswerTo(peer, link->offer());
        if (answer.isEmpty())
            return false;
        service->handleEvent(GlobalEventType::callAccepted, pageCallEvent(*service, answer));
        return service->state() == CallService::connected;
    }

private slots:
    void init()
    {
        auto scripted = std::make_unique<PageScriptLink>();
        link = scripted.get();
        service = std::make_unique<CallService>(std::move(scripted));
        service->setMediaOptions(CallPair::loopbackMedia());
    }
    void cleanup()
    {
        if (service->state() != CallService::idle)
            service->hangUp();
        service.reset();
        link = nullptr;
    }

    // What the screen that placed a call does with each way the call goes.
    void placedCallOutcomes_data()
    {
        QTest::addColumn<QString>("relationship"); // "friend", "stranger", "blocked", "timeout"
        QTest::addColumn<QString>("then");         // "", "accepted", "declined", "hung up", "busy"
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("counting");
        QTest::newRow("friend, ringing at the peer") << "friend" << "" << false << "" << "Calling..." << false;
        QTest::newRow("stranger") << "stranger" << "" << true << "You can only call friends" << "" << false;
        QTest::newRow("blocked") << "blocked" << "" << true << "You can only call friends" << "" << false;
        QTest::newRow("friendship check timed out")
            << "timeout" << "" << true << "You can only call friends" << "" << false;
        QTest::newRow("peer accepts") << "friend" << "accepted" << false << "" << "00:00" << true;
        QTest::newRow("peer declines") << "friend" << "declined" << true << "" << "" << false;
        QTest::newRow("peer hangs up while it rings") << "friend" << "hung up" << true << "" << "" << false;
        QTest::newRow("another call is running") << "friend" << "busy" << true << "" << "Calling..." << false;
    }
    void placedCallOutcomes()
    {
        QFETCH(QString, relationship);
        QFETCH(QString, then);
        QFETCH(bool, closes);
        QFETCH(QString, message);
        QFETCH(QString, status);
        QFETCH(bool, counting);
        if (relationship == QLatin1String("stranger"))
            link->relationship = pageOk(0);
        else if (relationship == QLatin1String("blocked"))
            link->relationship = pageOk(2);
        else if (relationship == QLatin1String("timeout"))
            link->relationship = Json {{"code", 100000}, {"message", "timeout"}, {"data", nullptr}};
        QString runningCall;
        if (then == QLatin1String("busy")) {
            QCOMPARE(QCoro::waitFor(service->startCall(QStringLiteral("peer-0003"), QStringLiteral("audio"))),
                QString());
            runningCall = service->callId();
        }

        std::unique_ptr<CallPageState> state = screen();
        QSignalSpy closed(state.get(), &CallPageState::closed);
        state->open();
        QVERIFY(service->isCallPageOpen());
        WebRtcSession peer(CallPair::loopbackMedia());
        if (then == QLatin1String("accepted")) {
            QTRY_COMPARE(service->state(), CallService::outgoing);
            QVERIFY(peerAccepts(peer));
        } else if (then == QLatin1String("declined")) {
            QTRY_VERIFY(!link->offer().isEmpty());
            service->handleEvent(GlobalEventType::callRejected, pageCallEvent(*service));
        } else if (then == QLatin1String("hung up")) {
            QTRY_VERIFY(!link->offer().isEmpty());
            service->handleEvent(GlobalEventType::callHangup, pageCallEvent(*service));
        }
        if (closes) {
            QTRY_COMPARE(closed.size(), 1);
            QCOMPARE(closed.at(0).at(0).toString(), message);
            QVERIFY(state->closing());
        } else {
            // Long enough for a friendship answer to have been read.
            QTRY_VERIFY(!link->offer().isEmpty());
            QVERIFY(closed.isEmpty());
        }
        QCOMPARE(state->statusText(), status);
        QCOMPARE(state->tickerRunning(), counting);
        if (then == QLatin1String("busy")) {
            QCOMPARE(service->callId(), runningCall);
            QCOMPARE(service->state(), CallService::outgoing);
        }
        // Closed once in all, however many notifications follow.
        service->hangUp();
        QTest::qWait(0); // the notifications queued by the hang-up are delivered: none closes it again
        QCOMPARE(closed.size(), 1);
    }

    // The counter of a connected call reads minutes and seconds; a screen reopened for the call
    // counts on from the time already talked.
    void connectedTimeIsCountedAndPickedUp()
    {
        QDateTime now = QDateTime::currentDateTime();
        Clock::setSourceForTests([&now] { return now.toMSecsSinceEpoch(); });
        const auto restore = qScopeGuard([] { Clock::resetForTests(); });
        std::unique_ptr<CallPageState> placing = screen();
        placing->setTickInterval(1);
        placing->open();
        WebRtcSession peer(CallPair::loopbackMedia());
        QVERIFY(peerAccepts(peer));
        QTRY_VERIFY(placing->elapsedSeconds() >= 2);
        QCOMPARE(placing->statusText(), CallService::elapsedText(placing->elapsedSeconds()));
        placing.reset();
        QVERIFY(!service->isCallPageOpen());

        now = now.addSecs(75);
        std::unique_ptr<CallPageState> back = screen(false, false, true);
        QSignalSpy closed(back.get(), &CallPageState::closed);
        back->open();
        QCOMPARE(back->elapsedSeconds(), 75);
        QCOMPARE(back->statusText(), QStringLiteral("01:15"));
        QVERIFY(back->tickerRunning());
        // Reopened, it places no second call.
        QCOMPARE(service->state(), CallService::connected);
        QVERIFY(closed.isEmpty());
        service->hangUp();
        QCOMPARE(closed.size(), 1);
    }

    // Leaving a ringing call's screen brings the banner back and leaves it ringing; leaving a
    // placed one leaves it running.
    void leavingKeepsTheCall()
    {
        WebRtcSession caller(CallPair::loopbackMedia());
        QString offer;
        connect(&caller, &WebRtcSession::localDescriptionReady, this,
            [&offer](const QString &, const QString &sdp) { offer = sdp; });
        QVERIFY(caller.openLocalMedia(false).fatal.isEmpty());
        caller.createOffer();
        QTRY_VERIFY(!offer.isEmpty());
        Json ring = Json::object();
        ring["call_id"] = "0190d3a2-7c41-7b3e-9a10-5f2c3d4e5f62";
        ring["caller_id"] = "peer-0002";
        ring["media_type"] = "audio";
        ring["payload"] = offer.toStdString();
        service->handleEvent(GlobalEventType::callIncoming, ring);
        QCOMPARE(service->state(), CallService::incoming);
        service->hideIncomingBanner();

        std::unique_ptr<CallPageState> ringing = screen(false, true);
        QSignalSpy closed(ringing.get(), &CallPageState::closed);
        ringing->open();
        QVERIFY(ringing->showMinimise());
        QVERIFY(ringing->showIncomingControls());
        QCOMPARE(ringing->statusText(), QStringLiteral("Incoming call"));
        ringing->minimise();
        QCOMPARE(closed.size(), 1);
        QVERIFY(service->showIncomingBanner());
        QCOMPARE(service->state(), CallService::incoming);
        ringing.reset();

        service->rejectCall();
        std::unique_ptr<CallPageState> placing = screen();
        QSignalSpy placedClosed(placing.get(), &CallPageState::closed);
        placing->open();
        QTRY_VERIFY(!link->offer().isEmpty());
        QVERIFY(placing->showMinimise());
        placing->minimise();
        QCOMPARE(placedClosed.size(), 1);
        QVERIFY(!service->showIncomingBanner());
        QCOMPARE(service->state(), CallService::outgoing);
    }

    // A voice screen never offers the camera; a video screen offers it while there is a camera.
    void cameraControlsFollowTheScreenAndTheCamera_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("withoutCamera");
        QTest::addColumn<bool>("offered");
        QTest::newRow("voice call") << false << false << false;
        QTest::newRow("video call") << true << false << true;
        QTest::newRow("video call without a camera") << true << true << false;
    }
    void cameraControlsFollowTheScreenAndTheCamera()
    {
        QFETCH(bool, video);
        QFETCH(bool, withoutCamera);
        QFETCH(bool, offered);
        CallMediaOptions media = CallPair::loopbackMedia();
        media.withoutCamera = withoutCamera;
        service->setMediaOptions(media);
        std::unique_ptr<CallPageState> state = screen(video);
        state->open();
        QTRY_VERIFY(!link->offer().isEmpty());
        QCOMPARE(state->showCameraControls(), offered);
        QCOMPARE(state->missingDevicesText().isEmpty(), !withoutCamera);
    }
};

QUILLMERE_TEST(CallPageStateTest)
#include "tst_call_page_state.moc"
