// Two call services over two local cores: calls are placed, rung, accepted and ended, the media
// really flow both ways (RTP received and decoded at the far sinks), the timers end calls that
// nobody answers, and events of other calls, media failures and second callers are handled.

#include "common/Clock.h"

#include <QPointer>
#include <QTimer>
#include "CallPair.h"
#include "TestRegistry.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "widgets/SystemMessageViewState.h"

#include <QTest>

#include <qcoro/qcorotask.h>

class CallMediaTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void audioCallCarriesVoiceBothWays();
    void videoCallCarriesPicturesBothWays();
    void eitherSideEndsTheCallInEveryState_data();
    void eitherSideEndsTheCallInEveryState();
    void unansweredCallEndsAfterTheNoAnswerTime();
    void ringingCallIsDeclinedAfterTheRingTime();
    void connectedTimeFollowsTheClock();
    void eventsOfAnotherCallAreIgnored_data();
    void eventsOfAnotherCallAreIgnored();
    void secondCallerIsAnsweredBusy();
    void mediaFailureEndsTheCallAndReleasesTheDevices();
    void callToAStrangerIsNotPlaced();
    void missingDevicesLeaveTheCallConnected_data();
    void missingDevicesLeaveTheCallConnected();
    void callLinesAreTheSameOnBothSides_data();
    void callLinesAreTheSameOnBothSides();

private:
    // Ada calls Ben; both reach the given states.
    bool ring(const QString &media);
    bool connect(const QString &media);

    CallPair _pair;
    // The time of the latest call line written on the cores' stopped clocks.
    qint64 _linesUpTo = 0;
};

namespace {

// How long a step that goes through both cores (a ring, an answer, a hang-up, a line) may take:
// a bound that only a broken call reaches, generous for a machine loaded with other work.
constexpr int kSignalWait = 60000;
// How long media may take to flow to the far side once a call is connected, with the same aim.
constexpr int kMediaWait = 90000;

QString placed(CallService &service, const QString &peer, const QString &media)
{
    return QCoro::waitFor(service.startCall(peer, media));
}

} // namespace

void CallMediaTest::initTestCase()
{
    const QString failed = _pair.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void CallMediaTest::cleanup()
{
    _pair.ada().setMediaOptions(CallPair::loopbackMedia());
    _pair.ben().setMediaOptions(CallPair::loopbackMedia());
    _pair.ada().setTimeouts(60000, 30000);
    _pair.ben().setTimeouts(60000, 30000);
    Clock::resetForTests();
    QVERIFY(_pair.settle());
}

bool CallMediaTest::ring(const QString &media)
{
    const StateTrail ben(_pair.ben());
    if (const QString result = placed(_pair.ada(), _pair.benId(), media); !result.isEmpty()) {
        qWarning() << "the call was not placed:" << result << _pair.ada().lastEndReason();
        return false;
    }
    if (_pair.ada().state() != CallService::outgoing) {
        qWarning() << "the call ended at once:" << _pair.ada().lastEndReason();
        return false;
    }
    // Ben's side rang, also when a short timer has ended the call since: the offer and the
    // hang-up can reach him in one turn of the event loop.
    return QTest::qWaitFor([&ben] { return ben.reached(CallService::incoming); }, kSignalWait);
}

bool CallMediaTest::connect(const QString &media)
{
    if (!ring(media))
        return false;
    _pair.ben().acceptCall();
    return QTest::qWaitFor([this] {
        return _pair.ada().state() == CallService::connected
            && _pair.ben().state() == CallService::connected;
    }, kSignalWait);
}

void CallMediaTest::audioCallCarriesVoiceBothWays()
{
    QVERIFY(ring(QStringLiteral("audio")));
    CallService &ben = _pair.ben();
    QCOMPARE(ben.peerId(), _pair.adaId());
    QCOMPARE(ben.peerName(), QStringLiteral("Ada"));
    QCOMPARE(ben.mediaType(), QStringLiteral("audio"));
    QVERIFY(ben.showIncomingBanner());
    QCOMPARE(ben.callId(), _pair.ada().callId());
    // Ringing opens no microphone.
    QVERIFY(ben.session());
    QVERIFY(!ben.session()->hasLocalAudio());

    ben.acceptCall();
    QTRY_COMPARE_WITH_TIMEOUT(_pair.ada().state(), CallService::connected, kSignalWait);
    QCOMPARE(ben.state(), CallService::connected);
    QVERIFY(!ben.showIncomingBanner());
    CallMediaSession *a = _pair.ada().session();
    CallMediaSession *b = ben.session();
    QTRY_VERIFY_WITH_TIMEOUT(a->decodedAudioBuffers() > 20 && b->decodedAudioBuffers() > 20, kMediaWait);
    QVERIFY(a->rtpBytesReceived() > 0);
    QVERIFY(b->rtpBytesReceived() > 0);
    QCOMPARE(a->decodedVideoBuffers(), 0);
    QVERIFY(!a->hasLocalVideo());

    _pair.ada().hangUp();
    QCOMPARE(_pair.ada().state(), CallService::idle);
    QVERIFY(!_pair.ada().session());
    QTRY_COMPARE_WITH_TIMEOUT(ben.state(), CallService::idle, kSignalWait);
    QVERIFY(!ben.session());
}

void CallMediaTest::videoCallCarriesPicturesBothWays()
{
    QVERIFY(connect(QStringLiteral("video")));
    CallMediaSession *a = _pair.ada().session();
    CallMediaSession *b = _pair.ben().session();
    QVERIFY(a->hasLocalVideo());
    QVERIFY(b->hasLocalVideo());
    QTRY_VERIFY_WITH_TIMEOUT(a->decodedVideoBuffers() > 10 && b->decodedVideoBuffers() > 10, kMediaWait);
    QTRY_VERIFY_WITH_TIMEOUT(a->decodedAudioBuffers() > 10 && b->decodedAudioBuffers() > 10, kMediaWait);
    // The pictures reach both renderers: the peer's and the own preview.
    QTRY_VERIFY_WITH_TIMEOUT(_pair.ada().remoteRenderer()->framesShown() > 0, kSignalWait);
    QTRY_VERIFY_WITH_TIMEOUT(_pair.ben().localRenderer()->hasFrame(), kSignalWait);

    // Ben ends it this time.
    _pair.ben().hangUp();
    QVERIFY(!_pair.ben().session());
    QVERIFY(!_pair.ben().remoteRenderer()->hasFrame());
    QTRY_COMPARE_WITH_TIMEOUT(_pair.ada().state(), CallService::idle, kSignalWait);
    QVERIFY(!_pair.ada().remoteRenderer()->hasFrame());
}

void CallMediaTest::eitherSideEndsTheCallInEveryState_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("byCaller");
    QTest::newRow("caller hangs up while it rings") << false << true;
    QTest::newRow("callee declines while it rings") << false << false;
    QTest::newRow("caller hangs up a connected call") << true << true;
    QTest::newRow("callee hangs up a connected call") << true << false;
}

void CallMediaTest::eitherSideEndsTheCallInEveryState()
{
    QFETCH(bool, answered);
    QFETCH(bool, byCaller);
    QVERIFY(answered ? connect(QStringLiteral("audio")) : ring(QStringLiteral("audio")));
    CallService &ender = byCaller ? _pair.ada() : _pair.ben();
    CallService &other = byCaller ? _pair.ben() : _pair.ada();
    if (!answered && !byCaller)
        ender.rejectCall();
    else
        ender.hangUp();
    QCOMPARE(ender.state(), CallService::idle);
    QVERIFY(!ender.session());
    QTRY_COMPARE_WITH_TIMEOUT(other.state(), CallService::idle, kSignalWait);
    QVERIFY(!other.session());
    QVERIFY(other.callId().isEmpty());
}

void CallMediaTest::unansweredCallEndsAfterTheNoAnswerTime()
{
    _pair.ada().setTimeouts(400, 30000);
    QVERIFY(ring(QStringLiteral("audio")));
    QTRY_COMPARE_WITH_TIMEOUT(_pair.ada().state(), CallService::idle, kSignalWait);
    // The hang-up reached the ringing side.
    QTRY_COMPARE_WITH_TIMEOUT(_pair.ben().state(), CallService::idle, kSignalWait);
}

void CallMediaTest::ringingCallIsDeclinedAfterTheRingTime()
{
    _pair.ben().setTimeouts(60000, 400);
    QVERIFY(ring(QStringLiteral("audio")));
    QTRY_COMPARE_WITH_TIMEOUT(_pair.ben().state(), CallService::idle, kSignalWait);
    QTRY_COMPARE_WITH_TIMEOUT(_pair.ada().state(), CallService::idle, kSignalWait);
}

void CallMediaTest::connectedTimeFollowsTheClock()
{
    QDateTime now = QDateTime::currentDateTime();
    Clock::setSourceForTests([&now] { return now.toMSecsSinceEpoch(); });
    // A connected call never times out: the no-answer timer finds it connected. The timer is
    // long while the call connects (a loaded machine takes its time), then runs out at once.
    constexpr int noAnswerMs = 3 * kSignalWait;
    _pair.ada().setTimeouts(noAnswerMs, 30000);
    QVERIFY(connect(QStringLiteral("audio")));
    now = now.addMSecs(75'900);
    QCOMPARE(_pair.ada().secondsConnected(), 75);
    QCOMPARE(CallService::elapsedText(_pair.ada().secondsConnected()), QStringLiteral("01:15"));
    QPointer<QTimer> noAnswer;
    for (QTimer *t : _pair.ada().findChildren<QTimer *>())
        if (t->isActive() && t->isSingleShot() && t->interval() == noAnswerMs)
            noAnswer = t;
    QVERIFY2(noAnswer, "the no-answer timer is armed while the call is connected");
    noAnswer->setInterval(0);
    QTRY_VERIFY(noAnswer && !noAnswer->isActive());
    QCOMPARE(_pair.ada().state(), CallService::connected);
}

void CallMediaTest::eventsOfAnotherCallAreIgnored_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("callId");
    QTest::addColumn<bool>("fromPeer");
    QTest::newRow("hang-up of another call") << "callHangup" << "other" << true;
    QTest::newRow("hang-up naming no call") << "callHangup" << "" << true;
    QTest::newRow("hang-up of this call from someone else") << "callHangup" << "this" << false;
    QTest::newRow("rejection of another call") << "callRejected" << "other" << true;
}

void CallMediaTest::eventsOfAnotherCallAreIgnored()
{
    QFETCH(QString, event);
    QFETCH(QString, callId);
    QFETCH(bool, fromPeer);
    QVERIFY(connect(QStringLiteral("audio")));
    Json payload = Json::object();
    if (callId == QLatin1String("this"))
        payload["call_id"] = _pair.ada().callId().toStdString();
    else if (callId == QLatin1String("other"))
        payload["call_id"] = "0190d3a2-0000-7000-8000-000000000000";
    payload["caller_id"] = fromPeer ? _pair.benId().toStdString() : std::string("u_someone_else");
    _pair.ada().handleEvent(*globalEventTypeFromName(event), payload);
    QTest::qWait(50); // the foreign event ends nothing afterwards either
    QCOMPARE(_pair.ada().state(), CallService::connected);
    QVERIFY(_pair.ada().session());
}

void CallMediaTest::secondCallerIsAnsweredBusy()
{
    QVERIFY(connect(QStringLiteral("audio")));
    // The system lines of a side's conversation with the other.
    const auto linesOf = [](Handler &core, const QString &peerId) {
        const Json page = core.callFunc(nameOf(M::History::page),
            QString::fromStdString(
                Json {{"chat_id", peerId.toStdString()}, {"limit", 500}}.dump()));
        qsizetype n = 0;
        for (const Json &m : page.value("data", Json::array()))
            n += m.value("content_type", std::string()) == "system" ? 1 : 0;
        return n;
    };
    const auto adaLines = [&] { return linesOf(handler(), _pair.benId()); };
    const auto benLines = [&] { return linesOf(_pair.benCore(), _pair.adaId()); };
    const qsizetype linesBefore = adaLines();
    const qsizetype benBefore = benLines();
    const QString first = _pair.ada().callId();
    // A second offer of another call, sent by Ben's core itself: Ada's core rings with it, and
    // Ada's busy line is of that call on both sides.
    Json offer = Json::object();
    offer["type"] = "offer";
    offer["call_id"] = "0190d3a2-0000-7000-8000-0000000000bb";
    offer["caller_id"] = "";
    offer["callee_id"] = _pair.adaId().toStdString();
    offer["payload"] = "v=0";
    offer["media_type"] = "audio";
    QCOMPARE(_pair.benCore()
                 .callFunc(nameOf(M::Calls::signal), QString::fromStdString(offer.dump()))
                 .value("code", -1),
        0);
    QTRY_COMPARE_WITH_TIMEOUT(adaLines(), linesBefore + 1, kSignalWait);
    QTRY_COMPARE_WITH_TIMEOUT(benLines(), benBefore + 1, kSignalWait);
    QCOMPARE(_pair.ada().state(), CallService::connected);
    QCOMPARE(_pair.ada().callId(), first);
    // The busy answer reaches Ben as a rejection of the other call, which leaves his call alone.
    QTRY_VERIFY_WITH_TIMEOUT(_pair.benHeard(GlobalEventType::callRejected,
                                 QString::fromStdString(offer["call_id"].get<std::string>())),
        kSignalWait);
    QCOMPARE(_pair.ben().state(), CallService::connected);
    QCOMPARE(_pair.ada().state(), CallService::connected);
}

void CallMediaTest::mediaFailureEndsTheCallAndReleasesTheDevices()
{
    QVERIFY(connect(QStringLiteral("video")));
    CallMediaSession *a = _pair.ada().session();
    emit a->failed(QStringLiteral("the camera was unplugged"));
    QCOMPARE(_pair.ada().state(), CallService::idle);
    QVERIFY(!_pair.ada().session());
    QCOMPARE(_pair.ada().lastEndReason(), QStringLiteral("the camera was unplugged"));
    QTRY_COMPARE_WITH_TIMEOUT(_pair.ben().state(), CallService::idle, kSignalWait);
}

void CallMediaTest::callToAStrangerIsNotPlaced()
{
    QList<int> seen;
    const QMetaObject::Connection watch = QObject::connect(&_pair.ada(), &CallService::changed, this,
        [this, &seen] { seen.append(_pair.ada().state()); });
    QCOMPARE(placed(_pair.ada(), QStringLiteral("u_nobody_known"), QStringLiteral("audio")),
        QStringLiteral("not_friend"));
    QCOMPARE(_pair.ada().state(), CallService::idle);
    QVERIFY(!_pair.ada().session());
    QObject::disconnect(watch);
    QVERIFY(seen.size() >= 2);
    QCOMPARE(seen.first(), int(CallService::outgoing));
    QCOMPARE(seen.last(), int(CallService::idle));
    // Placing while a call runs answers busy and changes nothing.
    QVERIFY(connect(QStringLiteral("audio")));
    const QString running = _pair.ada().callId();
    QCOMPARE(placed(_pair.ada(), _pair.benId(), QStringLiteral("video")), QStringLiteral("busy"));
    QCOMPARE(_pair.ada().callId(), running);
}

// Without a microphone or a camera the call still connects with what there is: the side that
// lacks a device says which and receives what the other sends; a caller without a camera
// places a voice call.
void CallMediaTest::missingDevicesLeaveTheCallConnected_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("adaLacks"); // "microphone", "camera", "both" or ""
    QTest::addColumn<QString>("benLacks");
    QTest::addColumn<QString>("adaSays");
    QTest::addColumn<QString>("benSays");
    QTest::addColumn<QString>("mediaOnWire"); // the call's media type on both sides
    QTest::addColumn<bool>("benSeesAda");
    QTest::addColumn<bool>("adaSeesBen");
    QTest::newRow("caller without microphone")
        << "audio" << "microphone" << "" << "microphone" << "" << "audio" << false << false;
    QTest::newRow("callee without microphone")
        << "audio" << "" << "microphone" << "" << "microphone" << "audio" << false << false;
    QTest::newRow("video caller without camera")
        << "video" << "camera" << "" << "camera" << "" << "audio" << false << false;
    QTest::newRow("video callee without camera")
        << "video" << "" << "camera" << "" << "camera" << "video" << true << false;
    QTest::newRow("video callee with neither")
        << "video" << "" << "both" << "" << "both" << "video" << true << false;
    QTest::newRow("video caller with neither")
        << "video" << "both" << "" << "both" << "" << "audio" << false << false;
}

void CallMediaTest::missingDevicesLeaveTheCallConnected()
{
    QFETCH(QString, media);
    QFETCH(QString, adaLacks);
    QFETCH(QString, benLacks);
    QFETCH(QString, adaSays);
    QFETCH(QString, benSays);
    QFETCH(QString, mediaOnWire);
    QFETCH(bool, benSeesAda);
    QFETCH(bool, adaSeesBen);
    const auto optionsLacking = [](const QString &lacks) {
        CallMediaOptions o = CallPair::loopbackMedia();
        o.withoutMicrophone = lacks == QLatin1String("microphone") || lacks == QLatin1String("both");
        o.withoutCamera = lacks == QLatin1String("camera") || lacks == QLatin1String("both");
        return o;
    };
    _pair.ada().setMediaOptions(optionsLacking(adaLacks));
    _pair.ben().setMediaOptions(optionsLacking(benLacks));

    QVERIFY(connect(media));
    CallService &ada = _pair.ada();
    CallService &ben = _pair.ben();
    QCOMPARE(ada.missingDevices(), adaSays);
    QCOMPARE(ben.missingDevices(), benSays);
    QCOMPARE(ada.mediaType(), mediaOnWire);
    // The callee answers what was offered; a callee without a camera goes on as voice.
    QCOMPARE(ben.mediaType(), benLacks == QLatin1String("camera") || benLacks == QLatin1String("both")
            ? QStringLiteral("audio") : mediaOnWire);
    CallMediaSession *a = ada.session();
    CallMediaSession *b = ben.session();
    const bool adaTalks = !(adaLacks == QLatin1String("microphone") || adaLacks == QLatin1String("both"));
    const bool benTalks = !(benLacks == QLatin1String("microphone") || benLacks == QLatin1String("both"));
    QCOMPARE(a->hasLocalAudio(), adaTalks);
    QCOMPARE(b->hasLocalAudio(), benTalks);
    // Whoever has a microphone is heard by the other.
    QTRY_VERIFY_WITH_TIMEOUT((!adaTalks || b->decodedAudioBuffers() > 20)
            && (!benTalks || a->decodedAudioBuffers() > 20), kMediaWait);
    if (benSeesAda)
        QTRY_VERIFY_WITH_TIMEOUT(b->decodedVideoBuffers() > 10, kMediaWait);
    // A while longer: what has no source never arrives, and the call stays up.
    QTest::qWait(500); // what has no source never arrives meanwhile
    if (!adaTalks)
        QCOMPARE(b->decodedAudioBuffers(), 0);
    if (!benTalks)
        QCOMPARE(a->decodedAudioBuffers(), 0);
    if (!adaSeesBen)
        QCOMPARE(a->decodedVideoBuffers(), 0);
    if (!benSeesAda)
        QCOMPARE(b->decodedVideoBuffers(), 0);
    QCOMPARE(ada.state(), CallService::connected);
    QCOMPARE(ben.state(), CallService::connected);

    ada.hangUp();
    QCOMPARE(ada.missingDevices(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(ben.state(), CallService::idle, kSignalWait);
    QCOMPARE(ben.missingDevices(), QString());
}

namespace {

// A call line as both sides key and read it: who made it, its identity and its sentence.
struct CallLine
{
    QString senderId;
    QString clientMessageId;
    QString sentence;
    bool operator==(const CallLine &) const = default;
};

char *toString(const CallLine &line)
{
    return QTest::toString(line.senderId + QLatin1Char(' ') + line.clientMessageId + QLatin1Char(' ')
        + line.sentence);
}

// The call lines of the private conversation, oldest first, as the message bubble words them.
QList<CallLine> callLinesOf(const Json &answer)
{
    QList<CallLine> out;
    const Json messages = answer.value("data", Json::array());
    for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
        if (it->value("content_type", std::string()) != "system")
            continue;
        const Json content = Json::parse(it->value("content", std::string("{}")), nullptr, false);
        if (!content.is_object() || !content.contains("system_message_payload"))
            continue;
        const SystemMessagePayload payload = SystemMessagePayload::fromJson(content["system_message_payload"]);
        bool fallback = false;
        QString sentence;
        for (const SystemMessagePiece &p :
            SystemMessageViewState::render(payload, L10n::instance().tr(), &fallback))
            sentence += p.text;
        out << CallLine {QString::fromStdString(it->value("sender_id", std::string())),
            QString::fromStdString(it->value("client_message_id", std::string())), sentence};
    }
    return out;
}

QString historyParams(const QString &chatId)
{
    Json p = Json::object();
    p["chat_id"] = chatId.toStdString();
    p["limit"] = 500;
    return QString::fromStdString(p.dump());
}

} // namespace

// A call leaves the same lines on both sides, whoever made each: the caller's "started", the
// callee's "declined", the hanging-up side's "ended" with the talked time; a video call placed
// without a camera is still written as a video call.
void CallMediaTest::callLinesAreTheSameOnBothSides_data()
{
    QTest::addColumn<QString>("media");
    QTest::addColumn<bool>("callerCamera");
    QTest::addColumn<QString>("ending");  // "declined" by Ben, "ada hangs up", "ben hangs up"
    QTest::addColumn<int>("talkedSeconds");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("declined") << "audio" << true << "declined" << 0
                              << QStringList {"Ada started a voice call", "Call was declined"};
    QTest::newRow("connected for two minutes, caller hangs up")
        << "audio" << true << "ada hangs up" << 120
        << QStringList {"Ada started a voice call", "Call ended · 02:00"};
    QTest::newRow("connected, callee hangs up")
        << "audio" << true << "ben hangs up" << 75
        << QStringList {"Ada started a voice call", "Call ended · 01:15"};
    QTest::newRow("video call without the caller's camera")
        << "video" << false << "ada hangs up" << 5
        << QStringList {"Ada started a video call", "Call ended · 00:05"};
}

void CallMediaTest::callLinesAreTheSameOnBothSides()
{
    QFETCH(QString, media);
    QFETCH(bool, callerCamera);
    QFETCH(QString, ending);
    QFETCH(int, talkedSeconds);
    QFETCH(QStringList, lines);
    CallService &ada = _pair.ada();
    CallService &ben = _pair.ben();
    CallMediaOptions noCamera = CallPair::loopbackMedia();
    noCamera.withoutCamera = !callerCamera;
    ada.setMediaOptions(noCamera);
    // The client's clock and both cores' stand still together and move on by the talked time;
    // each case starts later than the lines of the one before, so that they follow them.
    const qint64 at = std::max(QDateTime::currentMSecsSinceEpoch(), _linesUpTo + 1000);
    _linesUpTo = at + talkedSeconds * 1000LL;
    QDateTime now = QDateTime::fromMSecsSinceEpoch(at);
    Clock::setSourceForTests([&now] { return now.toMSecsSinceEpoch(); });
    _pair.setCoreClocks(at);
    const auto restoreClock = qScopeGuard([this] {
        Clock::resetForTests();
        _pair.setCoreClocks(-1);
    });

    auto adaLines = [this] {
        return callLinesOf(handler().callFunc(nameOf(M::History::page), historyParams(_pair.benId())));
    };
    auto benLines = [this] {
        return callLinesOf(_pair.benCore().callFunc(nameOf(M::History::page), historyParams(_pair.adaId())));
    };
    const qsizetype before = adaLines().size();
    QCOMPARE(benLines().size(), before);

    if (ending == QLatin1String("declined")) {
        QVERIFY(ring(media));
        ben.rejectCall();
    } else {
        QVERIFY(connect(media));
        now = now.addSecs(talkedSeconds);
        _pair.advanceCoreClocks(talkedSeconds * 1000LL);
        if (ending == QLatin1String("ada hangs up"))
            ada.hangUp();
        else
            ben.hangUp();
    }
    QTRY_COMPARE_WITH_TIMEOUT(ada.state(), CallService::idle, kSignalWait);
    QTRY_COMPARE_WITH_TIMEOUT(ben.state(), CallService::idle, kSignalWait);
    QTRY_COMPARE_WITH_TIMEOUT(adaLines().size(), before + lines.size(), kSignalWait);
    QTRY_COMPARE_WITH_TIMEOUT(benLines().size(), before + lines.size(), kSignalWait);
    const QList<CallLine> ours = adaLines().mid(before);
    const QList<CallLine> theirs = benLines().mid(before);
    QStringList sentences;
    for (const CallLine &line : ours)
        sentences << line.sentence;
    QCOMPARE(sentences, lines);
    QCOMPARE(theirs, ours);
    // Who made each line: Ada started the call, the ending side wrote its end.
    QCOMPARE(ours.first().senderId, _pair.adaId());
    QCOMPARE(ours.last().senderId, ending == QLatin1String("ada hangs up") ? _pair.adaId() : _pair.benId());
}

QUILLMERE_TEST(CallMediaTest)
#include "tst_call_media.moc"
