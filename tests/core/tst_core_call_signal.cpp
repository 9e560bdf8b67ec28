// Call signalling between two cores on one network directory (this process and quillmere-peer
// processes): each signal reaches a friend as its call event, a stranger's or a blocked user's
// call never rings, bad requests are refused and send nothing, and the call lines are stored in
// the private conversation.

#include <QDateTime>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "Befriend.h"
#include "CoreLibrary.h"
#include "JsonCompare.h"
#include "OwnAccount.h"
#include "PeerProcess.h"
#include "TestRegistry.h"
#include "infra/text.h"
#include "methods/methods.h"

// Tests call signalling and call lines between this process's core, as Ada, and three peer
// processes that share one network directory. Bob and Mal are befriended in initTestCase, Eve
// stays a stranger, and a later test blocks Mal. Requests reach this core through call or
// CoreLibrary::get().call, and reach peers through their call and run commands; events arrive on
// _events here and through each peer's wait command. A call line needs a call that rang first, so
// ring and answer set the call up. stillClocks freezes both clocks so durations can be stepped
// exactly, and settledLineCounts counts system lines once texts each way have arrived. All tests
// share the cores, so each drains events before it sends.
class CoreCallSignalTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void signalReachesTheFriendAsItsEvent_data();
    void signalReachesTheFriendAsItsEvent();
    void offerFromAStrangerIsRefusedAtItsCore();
    void callFromABlockedUserNeverRings();
    void receivedSignalNeedsAFriend_data();
    void receivedSignalNeedsAFriend();
    void badSignalIsRefusedAndSendsNothing_data();
    void badSignalIsRefusedAndSendsNothing();
    void callLineIsStoredInTheConversation_data();
    void callLineIsStoredInTheConversation();
    void badCallLineIsRefused_data();
    void badCallLineIsRefused();
    void offerTooLateToRingLeavesNoLines();
    void callTakesOneOutcome_data();
    void callTakesOneOutcome();
    void endedCallLastsAtMostSinceItsAnswer_data();
    void endedCallLastsAtMostSinceItsAnswer();

private:
    // Sends params as JSON text to this process's core; the answer holds code and data.
    Json call(const std::string &method, const Json &params)
    {
        return CoreLibrary::get().call(method, params.dump());
    }
    // Makes a peer a friend of Ada through the shared befriend helper, allowing 5000 ms.
    bool befriend(PeerProcess &peer);
    // Both cores' clocks stand still at one time until the guard goes.
    auto stillClocks()
    {
        // One reading of the time goes to both clocks, so they start equal; later steps advance
        // each clock by its own amount.
        const std::int64_t at = QDateTime::currentMSecsSinceEpoch();
        CoreLibrary::get().setClock(at);
        _bob.run("clock set " + std::to_string(at));
        // The guard puts system time back on both sides, -1 here and "clock system" on Bob, when
        // it goes out of scope, so callers keep it in a named variable for the whole test.
        return qScopeGuard([this] {
            CoreLibrary::get().setClock(-1);
            _bob.run("clock system");
        });
    }
    // One side places a call with the other, which rings there.
    bool ring(bool adaCalls, const std::string &callId);
    // The other side answers it, and the caller's core has the answer.
    bool answer(bool adaCalls, const std::string &callId);
    // A call line written on one side: the core's answer.
    Json writeLine(bool byAda, const std::string &type, std::int64_t duration);
    // The number of system lines in each side's conversation with the other, once a text each
    // sent after whatever went before has reached the other.
    std::pair<int, int> settledLineCounts();

    // Holds Ada's account, each peer's directory and net, the network directory the peers share.
    QTemporaryDir _root;
    // This core's event stream; draining it before each send means waits see only what follows.
    EventClient _events;
    PeerProcess _bob;
    // Never befriended, so Eve stays a stranger to Ada.
    PeerProcess _eve;
    // Befriended at start, then blocked in callFromABlockedUserNeverRings.
    PeerProcess _mal;
    std::string _me;
};

namespace {

// caller_id is always empty, because the receiving side reports the sender from the directory, as
// signalReachesTheFriendAsItsEvent checks.
Json signal(const std::string &type, const std::string &callId, const std::string &callee,
    const std::string &payload, const std::string &media)
{
    return Json {{"type", type}, {"call_id", callId}, {"caller_id", ""}, {"callee_id", callee},
        {"payload", payload}, {"media_type", media}};
}

// A short SDP offer with one audio media line, used as the payload of every offer and answer here.
const char *kOffer = "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                     "m=audio 9 UDP/TLS/RTP/SAVPF 97\r\n";

// A call line's sentence key and its first argument: "msgCallEnded 01:15".
std::string lineOf(const Json &message)
{
    // A missing content reads as {} and bad JSON is discarded, so anything that is not a line
    // yields a text holding the whole message, which then shows in a failed compare.
    const Json content = Json::parse(message.value("content", std::string("{}")), nullptr, false);
    if (!content.is_object() || !content.contains("system_message_payload"))
        return "not a line: " + message.dump();
    const Json &payload = content["system_message_payload"];
    std::string line = payload.value("l10n_key", std::string());
    // Only the first argument's text is added. For example, key msgCallEnded with args [{text:
    // 01:15}] gives "msgCallEnded 01:15", and a line with no args gives the key alone.
    if (payload.contains("args") && !payload["args"].empty())
        line += " " + payload["args"][0].value("text", std::string());
    return line;
}

// Call lines are stored with content_type system, so this count stands for them.
int systemLinesIn(const Json &messages)
{
    int n = 0;
    for (const Json &m : messages)
        n += m.value("content_type", std::string()) == "system" ? 1 : 0;
    return n;
}

} // namespace

// load answers an error text that is empty on success; each peer's error text becomes the failure
// message if its start fails.
void CoreCallSignalTest::initTestCase()
{
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());
    const QString network = _root.filePath("net");
    QVERIFY2(_bob.start(_root.filePath("bob"), network, "Bob"), qPrintable(_bob.error()));
    QVERIFY2(_eve.start(_root.filePath("eve"), network, "Eve"), qPrintable(_eve.error()));
    QVERIFY2(_mal.start(_root.filePath("mal"), network, "Mal"), qPrintable(_mal.error()));
    QVERIFY(befriend(_bob));
    QVERIFY(befriend(_mal));
}

bool CoreCallSignalTest::befriend(PeerProcess &peer)
{
    return ::befriend(peer, QString::fromStdString(_me),
        [this](const char *m, const std::string &p) { return CoreLibrary::get().call(m, p); }, 5000);
}

// Each row maps a signal type to the event the callee sees; busy arrives as callRejected and is
// sent without a media type.
void CoreCallSignalTest::signalReachesTheFriendAsItsEvent_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<QString>("event");
    QTest::newRow("offer rings") << "offer" << kOffer << "callIncoming";
    QTest::newRow("answer accepts") << "answer" << kOffer << "callAccepted";
    QTest::newRow("candidate") << "ice"
                               << R"({"candidate":"candidate:1 1 UDP 1 127.0.0.1 5000 typ host","sdpMid":"0","sdpMLineIndex":0})"
                               << "callICE";
    QTest::newRow("hang-up") << "hangup" << "" << "callHangup";
    QTest::newRow("reject") << "reject" << "" << "callRejected";
    QTest::newRow("busy reads as rejected") << "busy" << "" << "callRejected";
}

void CoreCallSignalTest::signalReachesTheFriendAsItsEvent()
{
    QFETCH(QString, type);
    QFETCH(QString, payload);
    QFETCH(QString, event);
    _events.drain();
    // The type suffix gives each row its own call id.
    const std::string callId = "0190d3a2-7c41-7b3e-9a10-" + type.toStdString();
    const Json sent = _bob.call(M::Calls::signal,
        signal(type.toStdString(), callId, _me, payload.toStdString(), type == "busy" ? "" : "audio"));
    QVERIFY2(!sent.contains("error"), sent.dump().c_str());
    const std::optional<std::string> got = _events.waitForEvent(event.toStdString(), 5000);
    QVERIFY(got.has_value());
    const Json body = Json::parse(*got);
    JSON_COMPARE(body["call_id"], callId);
    // The sender is the directory's, never what the request said.
    JSON_COMPARE(body["caller_id"], _bob.userIdUtf8());
    // Rows with an empty payload have nothing to compare.
    if (!payload.isEmpty())
        JSON_COMPARE(body["payload"], payload.toStdString());
    if (type == "offer")
        JSON_COMPARE(body["media_type"], "audio");
}

// Eve's own core refuses an offer to someone who is not her friend, and nothing rings here within
// 500 ms.
void CoreCallSignalTest::offerFromAStrangerIsRefusedAtItsCore()
{
    _events.drain();
    const Json sent = _eve.call(M::Calls::signal, signal("offer", "c-eve", _me, kOffer, "audio"));
    QVERIFY2(sent.contains("error"), sent.dump().c_str());
    QVERIFY(!_events.waitForEvent("callIncoming", 500).has_value());
}

void CoreCallSignalTest::callFromABlockedUserNeverRings()
{
    // Status 2 blocks Mal on this side only; Mal's core is not told.
    JSON_COMPARE(call(M::Contacts::changeRelationshipStatus.name,
                     Json {{"user_id", _mal.userIdUtf8()}, {"status", 2}})["code"],
        0);
    _events.drain();
    // Mal's core may still take Mal for a friend; this side drops the call either way.
    _mal.call(M::Calls::signal, signal("offer", "c-mal", _me, kOffer, "audio"));
    // No callIncoming within 800 ms stands for never ringing.
    QVERIFY(!_events.waitForEvent("callIncoming", 800).has_value());
}

void CoreCallSignalTest::receivedSignalNeedsAFriend_data()
{
    QTest::addColumn<int>("relationship");
    QTest::addColumn<bool>("rings");
    QTest::newRow("stranger") << 0 << false;
    QTest::newRow("friend") << 1 << true;
    QTest::newRow("blocked") << 2 << false;
}

void CoreCallSignalTest::receivedSignalNeedsAFriend()
{
    QFETCH(int, relationship);
    QFETCH(bool, rings);
    const Json body {{"type", "offer"}, {"call_id", "c1"}, {"media_type", "video"}, {"payload", kOffer}};
    // receiveSignal answers a list of event and body pairs, or throws when the sender may not
    // call. QVERIFY(rings) inside the try fails a stranger or blocked row that did not throw.
    try {
        // The offer is received at the present time, so only the relationship decides whether it
        // rings.
        const auto events = qmcore::calls::receiveSignal(relationship, "u_sender", qmcore::nowMs(), body);
        QVERIFY(rings);
        QCOMPARE(events.size(), std::size_t(1));
        QVERIFY(events[0].first == quillmere::Event::callIncoming);
        const Json incoming = Json::parse(events[0].second);
        JSON_COMPARE(incoming["caller_id"], "u_sender");
        JSON_COMPARE(incoming["media_type"], "video");
    } catch (const std::exception &) {
        QVERIFY(!rings);
    }
}

// Each row breaks one rule; BOB, ME and EVE become real ids before the call.
void CoreCallSignalTest::badSignalIsRefusedAndSendsNothing_data()
{
    QTest::addColumn<QString>("params");
    QTest::newRow("not an object") << R"("offer")";
    QTest::newRow("no type") << R"({"call_id":"c","caller_id":"","callee_id":"BOB","payload":"x","media_type":"audio"})";
    QTest::newRow("unknown type") << R"({"type":"ring","call_id":"c","caller_id":"","callee_id":"BOB","payload":"","media_type":"audio"})";
    QTest::newRow("no call id") << R"({"type":"hangup","call_id":"","caller_id":"","callee_id":"BOB","payload":"","media_type":"audio"})";
    QTest::newRow("no callee") << R"({"type":"hangup","call_id":"c","caller_id":"","callee_id":"","payload":"","media_type":"audio"})";
    QTest::newRow("offer without its description") << R"({"type":"offer","call_id":"c","caller_id":"","callee_id":"BOB","payload":"","media_type":"audio"})";
    QTest::newRow("offer of no media kind") << R"({"type":"offer","call_id":"c","caller_id":"","callee_id":"BOB","payload":"v=0","media_type":"fax"})";
    QTest::newRow("payload not a text") << R"({"type":"ice","call_id":"c","caller_id":"","callee_id":"BOB","payload":7,"media_type":"audio"})";
    QTest::newRow("to oneself") << R"({"type":"hangup","call_id":"c","caller_id":"","callee_id":"ME","payload":"","media_type":"audio"})";
    QTest::newRow("to a stranger") << R"({"type":"hangup","call_id":"c","caller_id":"","callee_id":"EVE","payload":"","media_type":"audio"})";
}

void CoreCallSignalTest::badSignalIsRefusedAndSendsNothing()
{
    QFETCH(QString, params);
    std::string text = params.toStdString();
    // Replaces only the first occurrence, and each row names each placeholder at most once.
    auto replace = [&text](const std::string &from, const std::string &to) {
        if (const auto at = text.find(from); at != std::string::npos)
            text.replace(at, from.size(), to);
    };
    replace("BOB", _bob.userIdUtf8());
    replace("ME", _me);
    replace("EVE", _eve.userIdUtf8());
    _bob.run("drain");
    // Sent as raw text to this core; it must be refused with 400 and a non-empty message.
    const Json answer = CoreLibrary::get().call(M::Calls::signal.name, text);
    JSON_COMPARE(answer["code"], 400);
    QVERIFY(!answer.value("message", std::string()).empty());
    // Bob must hear neither a hang-up nor an incoming call: a 300 ms wait and a 100 ms wait both
    // time out.
    const Json heard = _bob.run("wait callHangup 300");
    QVERIFY2(heard.contains("timeout"), heard.dump().c_str());
    QVERIFY(_bob.run("wait callIncoming 100").contains("timeout"));
}

// Each line is of a call signalled first: Ada's offer to Bob, or Bob's to Ada.
void CoreCallSignalTest::callLineIsStoredInTheConversation_data()
{
    // Rows give who called, the line request, the expected sentence key and the first argument.
    // Durations show as minutes and seconds, with minutes never wrapping into hours: 75 gives
    // 01:15 and 6005 gives 100:05. Start lines name the caller.
    QTest::addColumn<bool>("adaCalls");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("l10nKey");
    QTest::addColumn<QString>("argument");
    QTest::newRow("ended, with its length")
        << true << R"({"type":"ended","media_type":"audio","duration":75})" << "msgCallEnded"
        << "01:15";
    QTest::newRow("an hour and more, of Bob's call")
        << false << R"({"type":"ended","media_type":"video","duration":6005})" << "msgCallEnded"
        << "100:05";
    QTest::newRow("voice call started")
        << true << R"({"type":"started","media_type":"audio","duration":0})"
        << "msgCallStartedVoice" << "Ada";
    QTest::newRow("video call started")
        << true << R"({"type":"started","media_type":"video","duration":0})"
        << "msgCallStartedVideo" << "Ada";
    QTest::newRow("declined") << false << R"({"type":"declined","media_type":"audio","duration":0})"
                              << "msgCallDeclined" << "";
    // Busy is accepted even without a duration field.
    QTest::newRow("busy, without a length")
        << false << R"({"type":"busy","media_type":"audio"})" << "msgCallBusy" << "";
}

void CoreCallSignalTest::callLineIsStoredInTheConversation()
{
    QFETCH(bool, adaCalls);
    QFETCH(QString, params);
    QFETCH(QString, l10nKey);
    QFETCH(QString, argument);
    // chat_id is Bob whoever called, so Ada writes each line in her chat with Bob.
    Json request = Json::parse(params.toStdString());
    request["chat_id"] = _bob.userIdUtf8();
    // The data tag keeps each row's call id distinct, because a call takes only one outcome.
    const std::string callId = "c-line-" + std::string(QTest::currentDataTag());
    // Still clocks make the stepped duration exact on both sides.
    const auto systemTimeAgain = stillClocks();
    _events.drain();
    _bob.run("drain");
    // The line must follow a call that rang, in the row's direction.
    if (adaCalls) {
        JSON_COMPARE(call(M::Calls::signal.name, signal("offer", callId, _bob.userIdUtf8(), kOffer,
                                                     request["media_type"].get<std::string>()))["code"],
            0);
        QVERIFY(!_bob.run("wait callIncoming 5000").contains("timeout"));
    } else {
        const Json sent = _bob.call(
            M::Calls::signal, signal("offer", callId, _me, kOffer, request["media_type"].get<std::string>()));
        QVERIFY2(!sent.contains("error"), sent.dump().c_str());
        QVERIFY(_events.waitForEvent("callIncoming", 5000).has_value());
    }
    if (request["type"] == "ended") {
        // The call was answered and has lasted that long, on both clocks.
        QVERIFY(answer(adaCalls, callId));
        // Seconds become milliseconds, so 75 becomes 75000; both clocks step by it so the answered
        // call has lasted exactly that long.
        const std::int64_t lasted = request["duration"].get<std::int64_t>() * 1000;
        CoreLibrary::get().advanceClock(lasted);
        JSON_COMPARE(_bob.run("clock advance " + std::to_string(lasted))["code"], 0);
    }
    _events.drain();
    JSON_COMPARE(call(M::Calls::systemMessage.name, request)["code"], 0);
    // This side pushes its own line as chatMessageNew, an array whose first entry is the line.
    const std::optional<std::string> pushed = _events.waitForEvent("chatMessageNew", 3000);
    QVERIFY(pushed.has_value());
    const Json message = Json::parse(*pushed)[0];
    JSON_COMPARE(message["chat_id"], _bob.userIdUtf8());
    JSON_COMPARE(message["content_type"], "system");
    const Json payload = Json::parse(message["content"].get<std::string>())["system_message_payload"];
    JSON_COMPARE(payload["l10n_key"], l10nKey.toStdString());
    if (argument.isEmpty())
        QVERIFY(payload["args"].empty());
    else
        JSON_COMPARE(payload["args"][0]["text"], argument.toStdString());
    // The peer keeps the same line: the same identity, in the conversation with us, worded
    // from the same key and arguments.
    const Json heard = _bob.run("wait chatMessageNew 5000");
    QVERIFY2(!heard.contains("timeout"), heard.dump().c_str());
    const Json theirs = heard["payload"][0];
    JSON_COMPARE(theirs["chat_id"], _me);
    JSON_COMPARE(theirs["sender_id"], message["sender_id"]);
    JSON_COMPARE(theirs["client_message_id"], message["client_message_id"]);
    JSON_COMPARE(theirs["content_type"], "system");
    // The timestamp is shared too, not stamped again on arrival.
    JSON_COMPARE(theirs["timestamp"], message["timestamp"]);
    const Json theirPayload = Json::parse(theirs["content"].get<std::string>())["system_message_payload"];
    // The payloads compare whole, key and arguments alike.
    JSON_COMPARE(theirPayload, payload);
}

// Each row must be refused with 400 and push no line within 300 ms; EVE stands for a stranger's
// chat.
void CoreCallSignalTest::badCallLineIsRefused_data()
{
    QTest::addColumn<QString>("params");
    QTest::newRow("unknown type") << R"({"chat_id":"BOB","type":"missed","media_type":"audio","duration":0})";
    QTest::newRow("no media kind") << R"({"chat_id":"BOB","type":"ended","duration":0})";
    QTest::newRow("negative length") << R"({"chat_id":"BOB","type":"ended","media_type":"audio","duration":-1})";
    QTest::newRow("length not a number") << R"({"chat_id":"BOB","type":"ended","media_type":"audio","duration":"9"})";
    QTest::newRow("no conversation") << R"({"chat_id":"","type":"ended","media_type":"audio","duration":0})";
    QTest::newRow("with a stranger") << R"({"chat_id":"EVE","type":"ended","media_type":"audio","duration":0})";
}

void CoreCallSignalTest::badCallLineIsRefused()
{
    QFETCH(QString, params);
    std::string text = params.toStdString();
    // Only the first occurrence of each placeholder is replaced.
    for (const auto &[from, to] :
        {std::pair {std::string("BOB"), _bob.userIdUtf8()}, std::pair {std::string("EVE"), _eve.userIdUtf8()}})
        if (const auto at = text.find(from); at != std::string::npos)
            text.replace(at, from.size(), to);
    _events.drain();
    const Json answer = CoreLibrary::get().call(M::Calls::systemMessage.name, text);
    JSON_COMPARE(answer["code"], 400);
    QVERIFY(!_events.waitForEvent("chatMessageNew", 300).has_value());
}

// Sends an offer in the given direction and waits up to 5000 ms for callIncoming at the callee. It
// answers false on a refused send or no ring. Both sides are drained first so an older ring cannot
// count.
bool CoreCallSignalTest::ring(bool adaCalls, const std::string &callId)
{
    _events.drain();
    _bob.run("drain");
    if (adaCalls) {
        if (call(M::Calls::signal.name, signal("offer", callId, _bob.userIdUtf8(), kOffer, "audio"))["code"] != 0)
            return false;
        return !_bob.run("wait callIncoming 5000").contains("timeout");
    }
    if (_bob.call(M::Calls::signal, signal("offer", callId, _me, kOffer, "audio")).contains("error"))
        return false;
    return _events.waitForEvent("callIncoming", 5000).has_value();
}

// The callee answers with the same description, and the caller must see callAccepted within 5000
// ms; Bob answers Ada's calls and Ada answers Bob's.
bool CoreCallSignalTest::answer(bool adaCalls, const std::string &callId)
{
    if (adaCalls) {
        if (_bob.call(M::Calls::signal, signal("answer", callId, _me, kOffer, "audio")).contains("error"))
            return false;
        return _events.waitForEvent("callAccepted", 5000).has_value();
    }
    if (call(M::Calls::signal.name, signal("answer", callId, _bob.userIdUtf8(), kOffer, "audio"))["code"] != 0)
        return false;
    return !_bob.run("wait callAccepted 5000").contains("timeout");
}

// The writer puts the line in its chat with the other side: Bob's id on Ada's side, Ada's on
// Bob's. Media is always audio. Bob's line goes through his generic call command with the request
// as JSON text.
Json CoreCallSignalTest::writeLine(bool byAda, const std::string &type, std::int64_t duration)
{
    Json line {{"chat_id", byAda ? _bob.userIdUtf8() : _me}, {"type", type}, {"media_type", "audio"},
        {"duration", duration}};
    if (byAda)
        return call(M::Calls::systemMessage.name, line);
    return _bob.run("call " + std::string(M::Calls::systemMessage.name) + " " + line.dump());
}

// Sends a text each way marked with the current time and waits for Bob to get Ada's and for Ada's
// history to hold Bob's, so the counts come after both. Any failure warns and answers -1 for both
// sides.
std::pair<int, int> CoreCallSignalTest::settledLineCounts()
{
    const std::string mark = "settled " + std::to_string(QDateTime::currentMSecsSinceEpoch());
    const Json mine = call(M::Chat::sendText.name,
        Json {{"chat_id", _bob.userIdUtf8()}, {"conv_type", "P"}, {"text", mark + " by Ada"},
            {"content_type", "text"}});
    const Json theirs = _bob.call(M::Chat::sendText,
        Json {{"chat_id", _me}, {"conv_type", "P"}, {"text", mark + " by Bob"}, {"content_type", "text"}});
    if (mine["code"] != 0 || theirs.contains("error")) {
        qWarning() << "a text was not sent:" << mine.dump().c_str() << theirs.dump().c_str();
        return {-1, -1};
    }
    if (const Json heard = _bob.waitForMessage(mine["data"]["client_message_id"].get<std::string>(), 5000);
        heard.contains("error")) {
        qWarning() << "Ada's text did not reach Bob:" << heard.dump().c_str();
        return {-1, -1};
    }
    const std::string theirId = theirs["client_message_id"].get<std::string>();
    const Json page {{"chat_id", _bob.userIdUtf8()}, {"limit", 500}};
    // Polls Ada's history for up to 5000 ms until Bob's text appears by id.
    const bool arrived = QTest::qWaitFor([&] {
        const Json answer = call(M::History::page.name, page);
        for (const Json &m : answer["data"])
            if (m.value("client_message_id", std::string()) == theirId)
                return true;
        return false;
    }, 5000);
    if (!arrived) {
        qWarning() << "Bob's text did not reach Ada:" << theirs.dump().c_str();
        return {-1, -1};
    }
    // Each count covers at most the 500 messages the page asks for.
    return {systemLinesIn(call(M::History::page.name, page)["data"]),
        systemLinesIn(_bob.call(M::History::page, Json {{"chat_id", _me}, {"limit", 500}}))};
}

// An offer signed over a minute ago never rang here: the call is nobody's, and the lines its
// caller writes for it (a start, an end of a year) are dropped, however many come.
void CoreCallSignalTest::offerTooLateToRingLeavesNoLines()
{
    // Counts taken before, compared with the counts taken after.
    const std::pair<int, int> before = settledLineCounts();
    QVERIFY(before.first >= 0);
    _events.drain();
    {
        // Bob's clock runs 120000 ms behind, so his offers carry a time more than a minute old.
        JSON_COMPARE(_bob.run("clock set " + std::to_string(QDateTime::currentMSecsSinceEpoch() - 120'000))["code"], 0);
        // Restores Bob's system clock when the block ends, before the counts are taken after.
        const auto systemTimeAgain = qScopeGuard([this] { _bob.run("clock system"); });
        // Three calls, each with a start line and an end line claiming 366 days; Bob's core
        // accepts every one.
        for (int i = 0; i < 3; ++i) {
            const std::string callId = "c-silent-" + std::to_string(i);
            const Json sent = _bob.call(M::Calls::signal, signal("offer", callId, _me, kOffer, "video"));
            QVERIFY2(!sent.contains("error"), sent.dump().c_str());
            JSON_COMPARE(writeLine(false, "started", 0)["code"], 0);
            JSON_COMPARE(writeLine(false, "ended", 366LL * 24 * 3600)["code"], 0);
            JSON_COMPARE(_bob.run("clock advance 1")["code"], 0);
        }
    }
    const std::pair<int, int> after = settledLineCounts();
    // Bob's own side keeps what his core wrote of his calls (it never learns they did not ring);
    // the end of a call never answered is of no time.
    QCOMPARE(after.second, before.second + 6);
    // Ada's side stores none of the six lines.
    QCOMPARE(after.first, before.first);
    QVERIFY(!_events.waitForEvent("callIncoming", 200).has_value());

    // A fresh offer still rings, and its lines count.
    const std::string fresh = "c-silent-then-fresh";
    // A fresh offer with system time on both clocks must still ring.
    QVERIFY(ring(false, fresh));
    _events.drain();
    JSON_COMPARE(writeLine(false, "started", 0)["code"], 0);
    const std::optional<std::string> line = _events.waitForEvent("chatMessageNew", 5000);
    QVERIFY(line.has_value());
    // Bob called, so the start line names Bob, and ring sends audio, so it reads as voice.
    QCOMPARE(lineOf(Json::parse(*line)[0]), std::string("msgCallStartedVoice Bob"));
}

// A call ends once: the first outcome written on either side stands on both, and every later
// one, of any kind and from either side, is refused where it is written.
void CoreCallSignalTest::callTakesOneOutcome_data()
{
    // Entries take the form side:type. The first entry must stand on both sides, and every later
    // one must be refused with a message containing "ended already".
    QTest::addColumn<bool>("adaCalls");
    QTest::addColumn<QString>("first");  // "ada:declined", "bob:ended", ...
    QTest::addColumn<QStringList>("later");
    QTest::addColumn<QString>("shown");
    QTest::newRow("declined, then busy and ended")
        << false << "ada:declined" << QStringList {"ada:busy", "ada:ended", "bob:ended"}
        << "msgCallDeclined";
    QTest::newRow("the caller's end, then the callee's decline and end")
        << false << "bob:ended" << QStringList {"ada:declined", "ada:busy", "ada:ended", "bob:ended"}
        << "msgCallEnded 00:00";
    QTest::newRow("busy, then ended by both")
        << true << "bob:busy" << QStringList {"bob:ended", "ada:ended"} << "msgCallBusy";
}

void CoreCallSignalTest::callTakesOneOutcome()
{
    QFETCH(bool, adaCalls);
    QFETCH(QString, first);
    QFETCH(QStringList, later);
    QFETCH(QString, shown);
    const std::string callId = "c-outcome-" + std::string(QTest::currentDataTag());
    const std::pair<int, int> before = settledLineCounts();
    QVERIFY(before.first >= 0);
    QVERIFY(ring(adaCalls, callId));

    // Splits side:type; every write claims 5 seconds.
    const auto write = [this](const QString &entry) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        return writeLine(parts[0] == QLatin1String("ada"), parts[1].toStdString(), 5);
    };
    _events.drain();
    _bob.run("drain");
    JSON_COMPARE(write(first)["code"], 0);
    // Each side has the first outcome before it tries another.
    const std::optional<std::string> adas = _events.waitForEvent("chatMessageNew", 5000);
    // Waiting for both pushes means each side holds the first outcome before any later write.
    QVERIFY(adas.has_value());
    const Json bobs = _bob.run("wait chatMessageNew 5000");
    QVERIFY2(!bobs.contains("timeout"), bobs.dump().c_str());
    QCOMPARE(lineOf(Json::parse(*adas)[0]), shown.toStdString());
    QCOMPARE(lineOf(bobs["payload"][0]), shown.toStdString());
    for (const QString &entry : later) {
        const Json refused = write(entry);
        JSON_COMPARE(refused["code"], 400);
        QVERIFY2(refused.value("message", std::string()).find("ended already") != std::string::npos,
            refused.dump().c_str());
    }
    // Exactly one more line on each side: the first outcome.
    const std::pair<int, int> after = settledLineCounts();
    QCOMPARE(after.first, before.first + 1);
    QCOMPARE(after.second, before.second + 1);
}

// The time an ended call lasted is at most the time since its answer, on each side's clock;
// a call never answered lasted no time.
void CoreCallSignalTest::endedCallLastsAtMostSinceItsAnswer_data()
{
    // Rows give who called, whether the call was answered, the seconds each clock advances
    // afterwards, who ends it, the claimed length, and what each side shows.
    QTest::addColumn<bool>("adaCalls");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("adaWaits"); // seconds on each core's clock after the answer
    QTest::addColumn<int>("bobWaits");
    QTest::addColumn<bool>("adaEnds");
    QTest::addColumn<int>("claimed");
    QTest::addColumn<QString>("adaShows");
    QTest::addColumn<QString>("bobShows");
    // A call never answered shows 00:00 on both sides, whatever is claimed.
    QTest::newRow("never answered")
        << true << false << 30 << 30 << true << 30 << "00:00" << "00:00";
    // A claimed year is cut to the 75 s since the answer, so both sides show 01:15.
    QTest::newRow("answered 75 s before, a year claimed")
        << true << true << 75 << 75 << true << 366 * 24 * 3600 << "01:15" << "01:15";
    // A claim of 74 s is under 75, so the claim itself stands.
    QTest::newRow("the true time stands")
        << false << true << 75 << 75 << false << 74 << "01:14" << "01:14";
    // Ada's clock moves 75 s and Bob's 600 s. Bob ends claiming 600, so each side caps it by its
    // own clock: Bob shows 10:00 and Ada 01:15.
    QTest::newRow("the peer's clock ran ahead")
        << false << true << 75 << 600 << false << 600 << "01:15" << "10:00";
}

void CoreCallSignalTest::endedCallLastsAtMostSinceItsAnswer()
{
    QFETCH(bool, adaCalls);
    QFETCH(bool, answered);
    QFETCH(int, adaWaits);
    QFETCH(int, bobWaits);
    QFETCH(bool, adaEnds);
    QFETCH(int, claimed);
    QFETCH(QString, adaShows);
    QFETCH(QString, bobShows);
    const std::string callId = "c-length-" + std::string(QTest::currentDataTag());
    // Clocks freeze before the ring so both count from the answer in exact steps.
    const auto systemTimeAgain = stillClocks();
    QVERIFY(ring(adaCalls, callId));
    if (answered)
        QVERIFY(answer(adaCalls, callId));
    // Each clock steps by its own row value, in milliseconds.
    CoreLibrary::get().advanceClock(adaWaits * 1000LL);
    JSON_COMPARE(_bob.run("clock advance " + std::to_string(bobWaits * 1000LL))["code"], 0);
    _events.drain();
    _bob.run("drain");
    JSON_COMPARE(writeLine(adaEnds, "ended", claimed)["code"], 0);
    const std::optional<std::string> adas = _events.waitForEvent("chatMessageNew", 5000);
    QVERIFY(adas.has_value());
    const Json bobs = _bob.run("wait chatMessageNew 5000");
    QVERIFY2(!bobs.contains("timeout"), bobs.dump().c_str());
    QCOMPARE(lineOf(Json::parse(*adas)[0]), "msgCallEnded " + adaShows.toStdString());
    QCOMPARE(lineOf(bobs["payload"][0]), "msgCallEnded " + bobShows.toStdString());
}

QUILLMERE_TEST(CoreCallSignalTest)
#include "tst_core_call_signal.moc"
