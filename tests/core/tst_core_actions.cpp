// Two cores on one network directory (this process and a quillmere-peer): replies, reactions,
// recalls and edits reach the other side, and both sides push the changed message; the refusals
// change nothing on either side. Group messages carry the server's stamp, the pull of older
// group history answers only what the next older page then reads, and the group screen's reads.

#include <algorithm>
#include <sqlite3.h>

#include <cstdio>
#include <set>

#include <QTemporaryDir>
#include <QTest>

#include "JsonCompare.h"
#include "TestRegistry.h"
#include "TwoCores.h"

class CoreActionsTest : public QObject
{
    Q_OBJECT

private slots:
    // Starts both cores with "Lunch"; an empty string back means success, otherwise it is the
    // reason shown on failure.
    void initTestCase();

    // All tests share the cores, chats and group set up once in initTestCase, so messages pile up
    // across tests. Counts are therefore taken in a group made for the test or against a snapshot
    // taken first.
    void replyArrivesWithItsMetadata();
    void reactionsTogglePerUserOnBothSides();
    void recallReachesBothSides();
    void editReachesBothSides();
    // Each _data slot feeds the test of the same name, which QTest runs once per row.
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void groupMessagesCarryTheServerStamp();
    void pullAnswersWhatTheNextPageReads();
    void groupScreenReads();
    void membersByIdsAreBoundedBeforeTheyAreRead_data();
    void membersByIdsAreBoundedBeforeTheyAreRead();
    void badParametersAreRefused_data();
    void badParametersAreRefused();

private:
    // The shared core instance, for calls whose request text must reach it exactly as written here
    // rather than be built from a Json value.
    CoreLibrary &core() { return CoreLibrary::get(); }
    // Sends a text from this side; its client message id once sent.
    std::string sendMine(const std::string &chatId, const std::string &type, const std::string &text);
    // Sends a text from the peer (chatId as the peer names the conversation); its client
    // message id once it arrived here.
    std::string sendPeers(
        const std::string &chatId, const std::string &type, const std::string &text);
    // Moves a stored message's time back, as if it had been sent that long ago.
    void age(const std::string &dbPath, const std::string &cmid, std::int64_t ms);

    // Holds both cores and the ids used throughout (me, peerId, group), plus this side's event
    // queue.
    TwoCores _two;
    // This side's database file, rewritten directly by age.
    std::string _myDb;
    // The peer's database file, aged together with this side's so the two stores agree.
    std::string _peerDb;
};

namespace {

// Collects the user ids that reacted with one emoji. Metadata is a JSON text inside the message,
// parsed without exceptions, so missing or malformed metadata gives an empty set. Reactions map
// each emoji to an object keyed by user id, and only the keys are taken. For example,
// {"reactions":{"E":{"A":1,"B":2}}} gives {A, B} for E.
std::set<std::string> reactorsOf(const Json &message, const std::string &emoji)
{
    std::set<std::string> out;
    const Json metadata = Json::parse(message.value("metadata", ""), nullptr, false);
    if (!metadata.is_object() || !metadata.contains("reactions"))
        return out;
    const Json &reactions = metadata["reactions"];
    if (reactions.contains(emoji))
        for (auto it = reactions[emoji].begin(); it != reactions[emoji].end(); ++it)
            out.insert(it.key());
    return out;
}

// Content is also JSON text; its "text" field is returned, or an empty string when the content
// does not parse to an object.
std::string textOf(const Json &message)
{
    const Json content = Json::parse(message.value("content", ""), nullptr, false);
    return content.is_object() ? content.value("text", "") : std::string();
}

} // namespace

void CoreActionsTest::initTestCase()
{
    // A failure here stops the whole case, since every test needs both cores running.
    const std::string failed = _two.start("Lunch");
    QVERIFY2(failed.empty(), failed.c_str());
    _myDb = _two.myDatabase();
    _peerDb = _two.peerDatabase();
}

// Returns an empty string on any failure, either a non-zero code or the message never reaching the
// peer; callers QVERIFY that the result is non-empty.
std::string CoreActionsTest::sendMine(
    const std::string &chatId, const std::string &type, const std::string &text)
{
    // Clears the peer's queued pushes so the wait below matches this message's arrival and not an
    // earlier push with another id.
    _two.peer.run("drain");
    const Json sent = _two.call(M::Chat::sendText.name,
        Json {{"chat_id", chatId}, {"conv_type", type}, {"text", text}, {"content_type", "text"}});
    if (sent["code"] != 0)
        return {};
    const std::string cmid = sent["data"]["client_message_id"];
    // The predicate accepts any copy, so arrival alone is enough; the wait gives an empty result
    // when it times out.
    if (!_two.peers(cmid, [](const Json &) { return true; }))
        return {};
    return cmid;
}

// type "P" picks the peer's private "send" command; any other type picks "send-group". The command
// is one text line, for example "send-group G m0".
std::string CoreActionsTest::sendPeers(
    const std::string &chatId, const std::string &type, const std::string &text)
{
    // Empties this side's queue so the wait below sees this message's push rather than a stale
    // one.
    _two.events.drain();
    const Json sent = _two.peer.run((type == "P" ? "send " : "send-group ") + chatId + " " + text);
    if (sent["code"] != 0)
        return {};
    const std::string cmid = sent["data"]["client_message_id"];
    // First wait: the message reaches this side. The second wait below makes sure the delivered
    // receipt has also settled on the peer before the caller snapshots anything.
    if (!_two.mine(cmid, [](const Json &) { return true; }))
        return {};
    // This side's receipt marks the peer's copy delivered: that change has come and gone.
    if (!_two.peers(cmid, [](const Json &m) { return m["delivered_at"].get<std::int64_t>() >= 1; }))
        return {};
    return cmid;
}

// Rewrites the stored timestamp directly, outside the core. For example, ms = 120000 makes the
// message look two minutes older to the recall and edit checks.
void CoreActionsTest::age(const std::string &dbPath, const std::string &cmid, std::int64_t ms)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
    // The core has the same file open, so this waits up to 5000 ms for a lock instead of failing
    // at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db, 5000);
    // %Q quotes and escapes the id as an SQL string literal, so the id's characters cannot change
    // the statement.
    char *sql = sqlite3_mprintf(
        "UPDATE messages SET timestamp = timestamp - %lld WHERE client_message_id = %Q",
        static_cast<long long>(ms), cmid.c_str());
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    // sqlite3_changes counts the rows the last statement changed, so 1 proves the id matched
    // exactly one stored message.
    QCOMPARE(sqlite3_changes(db), 1);
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);
}

// The peer's reply command takes the chat, then the target's key as "<sender id>:<client message
// id>", then the text. This side must receive the target's sender, id and text snippet in
// reply_metadata.
void CoreActionsTest::replyArrivesWithItsMetadata()
{
    // The peer replies to a message of ours by its key.
    const std::string original = sendMine(_two.peerId, "P", "lunch at noon?");
    QVERIFY(!original.empty());
    _two.events.drain();
    const Json replied
        = _two.peer.run("reply " + _two.me + " " + _two.me + ":" + original + " sure");
    JSON_COMPARE(replied["code"], 0);
    const std::string replyId = replied["data"]["client_message_id"];
    const auto arrived = _two.mine(replyId, [](const Json &) { return true; });
    QVERIFY(arrived.has_value());
    // -1 is the only reply marker the core accepts (see the "reply marker not -1" row below); the
    // target itself is named in reply_metadata.
    JSON_COMPARE((*arrived)["reply_to_message_id"], -1);
    const Json metadata = Json::parse((*arrived)["metadata"].get<std::string>());
    JSON_COMPARE(metadata["reply_metadata"]["reply_to_sender_id"], _two.me);
    JSON_COMPARE(metadata["reply_metadata"]["reply_to_client_message_id"], original);
    JSON_COMPARE(metadata["reply_metadata"]["reply_to_content_snippet"], "lunch at noon?");

    // A quote reply from this side reaches the peer's store as it was sent.
    const Json reply {{"reply_to_sender_id", _two.peerId}, {"reply_to_client_message_id", replyId},
        {"reply_to_sender_name", "Bob"}, {"reply_to_content_snippet", "sure"},
        {"reply_quote_text", "su"}};
    // Drains the peer so the wait below matches the push for this quote reply.
    _two.peer.run("drain");
    const Json sent = _two.call(M::Chat::sendText.name,
        Json {{"chat_id", _two.peerId}, {"conv_type", "P"}, {"text", "good"},
            {"content_type", "text"}, {"reply_to_message_id", -1},
            {"message_metadata", Json {{"reply_metadata", reply}}}});
    JSON_COMPARE(sent["code"], 0);
    const std::string quoteId = sent["data"]["client_message_id"];
    QVERIFY(_two.peers(quoteId, [](const Json &) { return true; }).has_value());
    // The peer names this private chat by this side's id, so both the chat and the sender are
    // _two.me.
    const Json atPeer = _two.storedPeers(_two.me, _two.me, quoteId);
    JSON_COMPARE(atPeer["reply_to_message_id"], -1);
    // The whole metadata object is compared, so any field dropped, added or rewritten in transit
    // fails the test.
    JSON_COMPARE(Json::parse(atPeer["metadata"].get<std::string>()),
        (Json {{"reply_metadata", reply}}));
    JSON_COMPARE(textOf(atPeer), "good");
}

// Three steps: we add, the peer toggles, we remove. Each step drains both sides first, so the
// waits match only that step's push. After each step, both pushes must show the same set of
// reactors.
void CoreActionsTest::reactionsTogglePerUserOnBothSides()
{
    const std::string cmid = sendMine(_two.peerId, "P", "react to me");
    QVERIFY(!cmid.empty());
    const std::string thumbs = "\xF0\x9F\x91\x8D";
    const std::set<std::string> me {_two.me}, peer {_two.peerId}, both {_two.me, _two.peerId};
    auto react = [&](const std::string &action) {
        return _two.call(M::Chat::react.name,
            Json {{"chat_id", _two.peerId}, {"conv_type", "P"}, {"sender_id", _two.me},
                {"client_message_id", cmid}, {"emoji", thumbs}, {"action", action}});
    };
    // Builds a predicate that holds when the reactor set for thumbs equals who exactly.
    auto has = [&](const std::set<std::string> &who) {
        // who is copied into the predicate, so the predicate does not depend on the argument it
        // was built from.
        return [&, who](const Json &m) { return reactorsOf(m, thumbs) == who; };
    };

    _two.events.drain();
    _two.peer.run("drain");
    JSON_COMPARE(react("add")["code"], 0);
    QVERIFY(_two.mine(cmid, has(me)).has_value());
    QVERIFY(_two.peers(cmid, has(me)).has_value());

    // The peer's toggle adds its own reaction beside ours.
    _two.events.drain();
    _two.peer.run("drain");
    // The peer's react command names no action; on a message without its reaction it adds one.
    JSON_COMPARE(
        _two.peer.run("react " + _two.me + " " + _two.me + ":" + cmid + " " + thumbs)["code"], 0);
    QVERIFY(_two.peers(cmid, has(both)).has_value());
    QVERIFY(_two.mine(cmid, has(both)).has_value());

    // Taking ours back leaves the peer's.
    _two.events.drain();
    _two.peer.run("drain");
    JSON_COMPARE(react("remove")["code"], 0);
    QVERIFY(_two.mine(cmid, has(peer)).has_value());
    QVERIFY(_two.peers(cmid, has(peer)).has_value());
    // Besides the pushes, both stored copies must also end with only the peer's reaction.
    QCOMPARE(reactorsOf(_two.storedMine(_two.peerId, _two.me, cmid), thumbs), peer);
    QCOMPARE(reactorsOf(_two.storedPeers(_two.me, _two.me, cmid), thumbs), peer);
}

// A sender's recall must turn the status to "recalled" in this side's push, in the peer's push and
// in the peer's store.
void CoreActionsTest::recallReachesBothSides()
{
    const std::string cmid = sendMine(_two.peerId, "P", "oops");
    QVERIFY(!cmid.empty());
    _two.events.drain();
    _two.peer.run("drain");
    // Recall is addressed by chat and client message id only; no conv_type or sender is sent.
    const Json answer = _two.call(
        M::Chat::recall.name, Json {{"chat_id", _two.peerId}, {"client_message_id", cmid}});
    JSON_COMPARE(answer["code"], 0);
    auto recalled = [](const Json &m) { return m["status"] == "recalled"; };
    QVERIFY(_two.mine(cmid, recalled).has_value());
    QVERIFY(_two.peers(cmid, recalled).has_value());
    JSON_COMPARE(_two.storedPeers(_two.me, _two.me, cmid)["status"], "recalled");
}

// An edit must mark the message "edited" and replace its text on both sides.
void CoreActionsTest::editReachesBothSides()
{
    const std::string cmid = sendMine(_two.peerId, "P", "teh plan");
    QVERIFY(!cmid.empty());
    _two.events.drain();
    _two.peer.run("drain");
    // new_content must be JSON text holding an object; bare text and an object value are both
    // refused (see the "edit content" rows below).
    const Json answer = _two.call(M::Chat::edit.name,
        Json {{"chat_id", _two.peerId}, {"client_message_id", cmid},
            {"new_content", Json {{"text", "the plan"}}.dump()}});
    JSON_COMPARE(answer["code"], 0);
    auto edited = [](const Json &m) { return m["status"] == "edited" && textOf(m) == "the plan"; };
    QVERIFY(_two.mine(cmid, edited).has_value());
    QVERIFY(_two.peers(cmid, edited).has_value());
    QVERIFY(edited(_two.storedPeers(_two.me, _two.me, cmid)));
}

// whose picks the sender: "peers" means the peer sent it, so this side is not the sender, and
// "group" sends to the group. ageMs moves both stored timestamps back first. newText "same" equals
// the text every row sends. recallFirst recalls the message before the refused call.
void CoreActionsTest::refusalsChangeNothing_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("whose"); // mine, peers, group
    QTest::addColumn<qint64>("ageMs");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<bool>("recallFirst");
    QTest::newRow("recall: not the sender") << "recall" << "peers" << qint64(0) << "" << false;
    QTest::newRow("recall: window passed") << "recall" << "mine" << qint64(120000) << "" << false;
    QTest::newRow("recall: twice") << "recall" << "mine" << qint64(0) << "" << true;
    QTest::newRow("edit: not the sender") << "edit" << "peers" << qint64(0) << "new" << false;
    QTest::newRow("edit: window passed") << "edit" << "mine" << qint64(300000) << "new" << false;
    QTest::newRow("edit: a group message") << "edit" << "group" << qint64(0) << "new" << false;
    QTest::newRow("edit: the same text") << "edit" << "mine" << qint64(0) << "same" << false;
    QTest::newRow("edit: blank") << "edit" << "mine" << qint64(0) << "  " << false;
    QTest::newRow("edit: recalled") << "edit" << "mine" << qint64(0) << "new" << true;
    QTest::newRow("react: recalled") << "react" << "mine" << qint64(0) << "" << true;
}

// Each row builds a message the call must refuse, snapshots both stored copies, makes the call,
// and then requires a non-zero code with a message, an unchanged row here, no push to the peer
// within 500 ms, and an unchanged row there.
void CoreActionsTest::refusalsChangeNothing()
{
    QFETCH(QString, method);
    QFETCH(QString, whose);
    QFETCH(qint64, ageMs);
    QFETCH(QString, newText);
    QFETCH(bool, recallFirst);
    const bool group = whose == "group";
    // This side names the private chat by the peer's id, while the peer names it by this side's id
    // (peerChat); a group has the same id on both sides.
    const std::string chat = group ? _two.group : _two.peerId;
    const std::string type = group ? "G" : "P";
    const std::string sender = whose == "peers" ? _two.peerId : _two.me;
    const std::string peerChat = group ? _two.group : _two.me;
    const std::string cmid = whose == "peers" ? sendPeers(peerChat, type, "same")
                                              : sendMine(chat, type, "same");
    QVERIFY(!cmid.empty());
    // Both stores are aged, so neither side's copy still looks new enough to act on.
    if (ageMs > 0) {
        age(_myDb, cmid, ageMs);
        age(_peerDb, cmid, ageMs);
    }
    // The recall must reach the peer before the snapshot; otherwise its late push would be taken
    // for a change made by the refused call.
    if (recallFirst) {
        JSON_COMPARE(_two.call(M::Chat::recall.name,
                         Json {{"chat_id", chat}, {"client_message_id", cmid}})["code"],
            0);
        QVERIFY(_two.peers(cmid, [](const Json &m) { return m["status"] == "recalled"; }));
    }
    // The peer's delivered receipt for my own message lands first, so that it is not taken for a change.
    if (sender == _two.me)
        QTRY_VERIFY_WITH_TIMEOUT(_two.storedMine(chat, sender, cmid).value("delivered_at", Json(0)) != 0, 10000);
    // The peer's side: as it stands before the refusal.
    const Json mineBefore = _two.storedMine(chat, sender, cmid);
    // The peer's stored copy is the baseline for the final comparison.
    const Json peersBefore = _two.storedPeers(peerChat, sender, cmid);
    // A missing copy on either side would make the final comparisons meaningless.
    QVERIFY(!mineBefore.is_null() && !peersBefore.is_null());

    // Drains the peer so the 500 ms check below sees only what the refused call might push.
    _two.peer.run("drain");
    Json answer;
    if (method == "recall")
        answer = _two.call(
            M::Chat::recall.name, Json {{"chat_id", chat}, {"client_message_id", cmid}});
    else if (method == "edit")
        answer = _two.call(M::Chat::edit.name,
            Json {{"chat_id", chat}, {"client_message_id", cmid},
                {"new_content", Json {{"text", newText.toStdString()}}.dump()}});
    else
        answer = _two.call(M::Chat::react.name,
            Json {{"chat_id", chat}, {"conv_type", type}, {"sender_id", sender},
                {"client_message_id", cmid}, {"emoji", "\xF0\x9F\x94\xA5"}, {"action", "add"}});
    // The answer is dumped into the failure text so an unexpected success shows what came back.
    QVERIFY2(answer["code"] != 0, answer.dump().c_str());
    QVERIFY(!answer["message"].get<std::string>().empty());
    // The whole stored row is compared, so a change to status, content, metadata or time counts as
    // a change.
    JSON_COMPARE(_two.storedMine(chat, sender, cmid), mineBefore);
    // Nothing reaches the peer (whose poller runs every 5 ms).
    QVERIFY(!_two.peers(
                     cmid, [](const Json &) { return true; }, 500)
                 .has_value());
    JSON_COMPARE(_two.storedPeers(peerChat, sender, cmid), peersBefore);
}

// A group message stores a server_message_id, and both stores hold the same id and timestamp. The
// timestamp therefore cannot come from each device's own clock. History detail reports that same
// timestamp as server_ts.
void CoreActionsTest::groupMessagesCarryTheServerStamp()
{
    QVERIFY(!_two.group.empty());
    const std::string cmid = sendMine(_two.group, "G", "hello group");
    QVERIFY(!cmid.empty());
    const Json here = _two.storedMine(_two.group, _two.me, cmid);
    const Json there = _two.storedPeers(_two.group, _two.me, cmid);
    QVERIFY(!here["server_message_id"].get<std::string>().empty());
    JSON_COMPARE(there["server_message_id"], here["server_message_id"]);
    JSON_COMPARE(there["timestamp"], here["timestamp"]);
    const Json detail = _two.call(M::History::detail.name,
        Json {{"sender_id", _two.me}, {"chat_id", _two.group}, {"client_message_id", cmid}});
    JSON_COMPARE(detail["data"]["server_ts"], here["timestamp"]);
    JSON_COMPARE(detail["data"]["server_message_id"], here["server_message_id"]);
}

// Four peer messages and one of ours go to a fresh group, and the peer recalls m1. This side then
// deletes the four peer messages and the creation line locally, leaving only "mine". Pulling
// before "mine" must restore exactly m0, m2 and m3, after which repeated pulls return 0.
void CoreActionsTest::pullAnswersWhatTheNextPageReads()
{
    QVERIFY(!_two.group.empty());
    // A group of its own, so that its history is only these messages.
    const std::string group = _two.groupWithPeer("Lunch");
    // Groups made elsewhere would add their own history to these counts.
    QVERIFY(!group.empty());
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(sendPeers(group, "G", "m" + std::to_string(i)));
    ids.push_back(sendMine(group, "G", "mine"));
    for (const std::string &id : ids)
        QVERIFY(!id.empty());
    // The peer recalls its second message: the server forgets it.
    JSON_COMPARE(_two.peer.call(M::Chat::recall,
                     Json {{"chat_id", group}, {"client_message_id", ids[1]}}),
        nullptr);
    // The recall has to land here before deletion, so its push cannot arrive after the deletion.
    QVERIFY(_two.mine(ids[1], [](const Json &m) { return m["status"] == "recalled"; }));
    // This device forgets the four oldest, and the line the group's creation left before them.
    Json forget = Json::array();
    for (int i = 0; i < 4; ++i)
        forget.push_back(Json {{"sender_id", _two.peerId}, {"client_message_id", ids[i]}});
    // Reads the local page only to find the system lines to delete with the rest.
    const Json stored = _two.call(M::History::page.name, Json {{"chat_id", group}, {"limit", 50}});
    for (const Json &m : stored["data"])
        if (m["content_type"] == "system")
            forget.push_back(
                Json {{"sender_id", m["sender_id"]}, {"client_message_id", m["client_message_id"]}});
    // 4 peer messages plus 1 system line; "mine" is kept.
    JSON_COMPARE(forget.size(), 5);
    // deleteLocal reports how many stored messages it removed.
    JSON_COMPARE(_two.call(M::History::deleteLocal.name, Json {{"messages", forget}})["data"]["deleted"], 5);

    const Json first = _two.call(M::History::page.name, Json {{"chat_id", group}, {"limit", 50}});
    // Only "mine" is left, so it is both the newest and the oldest local message.
    JSON_COMPARE(first["data"].size(), 1);
    const Json oldest = first["data"][0];
    // Local cursor: messages before this timestamp, tie-broken by client message id, at most 30 of
    // them.
    auto olderPage = [&](const Json &m) {
        return _two.call(M::History::page.name,
            Json {{"chat_id", group}, {"limit", 30}, {"less_than_ts", m["timestamp"]},
                {"less_than_client_message_id", m["client_message_id"]}})["data"];
    };
    // Before the pull, nothing older exists locally.
    JSON_COMPARE(olderPage(oldest).size(), 0);
    // Server cursor: the stored timestamp paired with the server's message id as before_uuid.
    auto pull = [&](const Json &m) {
        return _two.call(M::Groups::pullMessagesBefore.name,
            Json {{"local_group_id", group}, {"before_server_ts", m["timestamp"]},
                {"before_uuid", m["server_message_id"]}, {"limit", 50}});
    };
    const Json pulled = pull(oldest);
    JSON_COMPARE(pulled["code"], 0);
    // The recalled one stays gone.
    JSON_COMPARE(pulled["data"], 3);
    const Json page = olderPage(oldest);
    JSON_COMPARE(page.size(), 3);
    // The page is newest first: m3 at index 0, m2 at index 1, m0 at index 2, and m1 nowhere.
    JSON_COMPARE(page[0]["client_message_id"], ids[3]);
    JSON_COMPARE(page[2]["client_message_id"], ids[0]);
    // Pulled again: nothing new, so the client stops.
    JSON_COMPARE(pull(oldest)["data"], 0);
    // A pull before the oldest restored message finds nothing either.
    JSON_COMPARE(pull(page[2])["data"], 0);
    // The conversation's last message is still the newest.
    const Json conversations = _two.call(M::Conversations::list.name, ""); // kept: the loop reads inside it
    bool found = false;
    for (const Json &c : conversations["data"])
        if (c["chat_id"] == group) {
            found = true;
            // id is the local row id; filling in older history must not make a pulled message the
            // conversation's last.
            JSON_COMPARE(c["last_message_id"], oldest["id"]);
            // Only the four peer messages count as unread; our own "mine" does not.
            JSON_COMPARE(c["unread_count"], 4);
        }
    QVERIFY(found);
}

// The members asked for by their ids: up to a page of identifiers, however they are written;
// a request of more is refused with the same answer whatever its size, the largest before
// anything of it is read (its tail is no JSON at all).
void CoreActionsTest::membersByIdsAreBoundedBeforeTheyAreRead_data()
{
    // Number of quoted ids in user_ids, the first always the peer's.
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("escaped"); // every byte of every id written as \u00XX
    QTest::addColumn<bool>("broken");  // the request ends in bytes that are no JSON
    QTest::addColumn<bool>("refused");
    // The peer is the only member among the ids, so one member comes back.
    QTest::newRow("a page of plain ids") << 1000 << false << false << false;
    // Each escaped id is 200 bytes written as 6-character escapes, 1200 characters in the request
    // per id.
    QTest::newRow("a page of the longest ids, escaped in full") << 1000 << true << false << false;
    // 1001 is the smallest count that must be refused.
    QTest::newRow("one id over the page") << 1001 << false << false << true;
    QTest::newRow("a hundred thousand ids") << 100000 << false << false << true;
    QTest::newRow("a hundred thousand ids, not even JSON") << 100000 << false << true << true;
}
// Builds user_ids by hand as raw JSON text, so the escaped and broken forms reach the core exactly
// as written.
void CoreActionsTest::membersByIdsAreBoundedBeforeTheyAreRead()
{
    QFETCH(int, count);
    QFETCH(bool, escaped);
    QFETCH(bool, broken);
    QFETCH(bool, refused);
    std::string ids;
    // Only a size hint. Escaped: 200 × 6 + 2 quotes + 1 comma = 1203 ≤ 1210. Plain:
    // "u99999-not-a-member-of-this-group-at-all" is 40 characters, plus 3, giving 43 ≤ 48.
    ids.reserve(std::size_t(count) * (escaped ? 1210 : 48));
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            ids += ',';
        ids += '"';
        // The peer first, so a page that is accepted always finds exactly one member.
        if (i == 0) {
            ids += _two.peerId;
        } else if (escaped) {
            // At least 201 characters, of which the loop writes the first 200. For example, i = 1
            // gives "u1" and 198 x's. The digits keep each id distinct.
            const std::string id = "u" + std::to_string(i) + std::string(199, 'x');
            for (std::size_t c = 0; c < 200; ++c) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\u%04x", unsigned(static_cast<unsigned char>(id[c])));
                ids += hex;
            }
        } else {
            ids += "u" + std::to_string(i) + "-not-a-member-of-this-group-at-all";
        }
        ids += '"';
    }
    std::string request
        = "{\"local_group_id\":\"" + _two.group + "\",\"user_ids\":[" + ids + "]}";
    // Swaps the closing "]}" for a control byte and "{{", so the request can no longer parse as
    // JSON.
    if (broken)
        request.replace(request.size() - 2, 2, "\x01{{");
    // Sent as text rather than as a Json value, so the core itself has to parse, or refuse, the
    // raw request.
    const Json answer = core().call(M::Groups::membersByIds.name, request);
    if (!refused) {
        JSON_COMPARE(answer["code"], 0);
        JSON_COMPARE(answer["data"]["members"].size(), 1);
        JSON_COMPARE(answer["data"]["members"][_two.peerId]["nickname"], "Bob");
        // total is 2, both members of the group, although only one id matched.
        JSON_COMPARE(answer["data"]["total"], 2);
        return;
    }
    // The same 400 and the same message for 1001 ids, for 100000 ids and for the broken text. The
    // count limit is therefore reported before any parse error.
    JSON_COMPARE(answer["code"], 400);
    JSON_COMPARE(answer["message"],
        std::string(M::Groups::membersByIds.name) + ": \"user_ids\" holds more than 1000 identifiers");
}

// Checks what the group screen reads: page info for each side, the joined-member map, paged member
// search, entering and unsubscribing, and a contact's simple info with and without a fetch.
void CoreActionsTest::groupScreenReads()
{
    QVERIFY(!_two.group.empty());
    // pageInfo takes the bare group id as its whole request, not an object.
    const Json info = _two.call(M::Groups::pageInfo.name, _two.group);
    JSON_COMPARE(info["code"], 0);
    JSON_COMPARE(info["data"]["group_info"]["local_group_id"], _two.group);
    JSON_COMPARE(info["data"]["group_info"]["status"], "active");
    JSON_COMPARE(info["data"]["my_member_info"], (Json {{"role", "owner"}, {"status", "joined"}}));
    // The same group read from the peer's core shows the peer's own role.
    JSON_COMPARE(_two.peer.runCall(M::Groups::pageInfo,
                     _two.group)["data"]["my_member_info"]["role"],
        "member");

    // Keyed by user id, with one entry for each of the two joined members.
    const Json map = _two.call(M::Groups::joinedMemberMap.name, _two.group)["data"];
    JSON_COMPARE(map.size(), 2);
    JSON_COMPARE(map[_two.peerId]["nickname"], "Bob");
    JSON_COMPARE(map[_two.peerId]["role"], "member");
    JSON_COMPARE(map[_two.me]["role"], "owner");

    auto members = [&](const std::string &query, int offset, int limit) {
        return _two.call(M::Groups::membersPaged.name,
            Json {{"local_group_id", _two.group}, {"offset", offset}, {"limit", limit},
                {"query", query}})["data"];
    };
    JSON_COMPARE(members("", 0, 30).size(), 2);
    // At offset 0 the first entry is this side, the owner; offset 1 then leaves only the peer.
    JSON_COMPARE(members("", 0, 30)[0]["user_id"], _two.me);
    JSON_COMPARE(members("", 1, 30).size(), 1);
    // A part of the peer's nickname, matched without case. The ids are random and matched too, so
    // take a part that my id does not hold.
    std::string myId = _two.me;
    // Lowercased because the search ignores case; a hit inside my id would also count me.
    std::transform(myId.begin(), myId.end(), myId.begin(), [](unsigned char c) { return std::tolower(c); });
    // When my id holds every part of it ("bob" among its letters), I am found too.
    std::string part = "bob";
    bool mineToo = true;
    // Picks the first of "bo", "ob", "bob" that my id lacks. If my id holds all three, part stays
    // "bob" and both members match.
    for (const char *candidate : {"bo", "ob", "bob"})
        if (myId.find(candidate) == std::string::npos) {
            part = candidate;
            mineToo = false;
            break;
        }
    const Json found = members(part, 0, 30);
    JSON_COMPARE(found.size(), mineToo ? 2 : 1);
    QVERIFY(std::any_of(found.begin(), found.end(),
        [&](const Json &m) { return m["user_id"] == _two.peerId; }));
    // My id, typed in part, finds me.
    JSON_COMPARE(members(_two.me.substr(3, 10), 0, 30)[0]["user_id"], _two.me);
    // The query is matched as typed: a wildcard matches only itself.
    JSON_COMPARE(members("%", 0, 30).size(), 0);
    // Text shaped like SQL is also matched literally and finds nobody.
    JSON_COMPARE(members("' OR 1=1 --", 0, 30).size(), 0);

    // Entering a known group and unsubscribing from it both succeed.
    JSON_COMPARE(_two.call(M::Groups::enter.name, _two.group)["code"], 0);
    JSON_COMPARE(_two.call(M::Groups::unsubscribe.name, _two.group)["code"], 0);
    // An empty id is accepted by unsubscribe, whereas enter refuses an unknown id.
    JSON_COMPARE(_two.call(M::Groups::unsubscribe.name, "")["code"], 0);
    QVERIFY(_two.call(M::Groups::enter.name, "gUnknown")["code"] != 0);

    // The fetched form returns the nickname and an empty remark; the plain form returns at least
    // the user id.
    const Json peer = _two.call(M::Contacts::simpleInfoFetched.name, _two.peerId);
    JSON_COMPARE(peer["data"]["nickname"], "Bob");
    JSON_COMPARE(peer["data"]["remark"], "");
    JSON_COMPARE(
        _two.call(M::Contacts::simpleInfo.name, _two.peerId)["data"]["user_id"], _two.peerId);
    // An unknown id is refused by both forms.
    QVERIFY(_two.call(M::Contacts::simpleInfo.name, "4Nobody")["code"] != 0);
    QVERIFY(_two.call(M::Contacts::simpleInfoFetched.name, "4Nobody")["code"] != 0);
}

void CoreActionsTest::badParametersAreRefused_data()
{
    // params holds PEER, GROUP and ME as placeholders; the test fills in the real ids, which exist
    // only after initTestCase.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("params");
    QTest::newRow("react without emoji")
        << M::Chat::react.name
        << R"({"chat_id":"PEER","conv_type":"P","sender_id":"ME","client_message_id":"x","action":"add"})";
    QTest::newRow("react bad action")
        << M::Chat::react.name
        << R"({"chat_id":"PEER","conv_type":"P","sender_id":"ME","client_message_id":"x","emoji":"a","action":"toggle"})";
    QTest::newRow("react bad conv type")
        << M::Chat::react.name
        << R"({"chat_id":"PEER","conv_type":"X","sender_id":"ME","client_message_id":"x","emoji":"a","action":"add"})";
    // The request is not even a JSON object.
    QTest::newRow("recall not an object") << M::Chat::recall.name
                                          << "x";
    QTest::newRow("recall without id") << M::Chat::recall.name << R"({"chat_id":"PEER"})";
    QTest::newRow("edit content not json")
        << M::Chat::edit.name << R"({"chat_id":"PEER","client_message_id":"x","new_content":"hi"})";
    QTest::newRow("edit content an object")
        << M::Chat::edit.name
        << R"({"chat_id":"PEER","client_message_id":"x","new_content":{"text":"hi"}})";
    QTest::newRow("reply marker not -1")
        << M::Chat::sendText.name
        << R"({"chat_id":"PEER","conv_type":"P","text":"x","content_type":"text","reply_to_message_id":5})";
    QTest::newRow("reply without metadata")
        << M::Chat::sendText.name
        << R"({"chat_id":"PEER","conv_type":"P","text":"x","content_type":"text","reply_to_message_id":-1})";
    QTest::newRow("reply metadata without id")
        << M::Chat::sendText.name
        << R"({"chat_id":"PEER","conv_type":"P","text":"x","content_type":"text","reply_to_message_id":-1,"message_metadata":{"reply_metadata":{"reply_to_sender_id":"PEER"}}})";
    QTest::newRow("reply metadata name a number")
        << M::Chat::sendText.name
        << R"({"chat_id":"PEER","conv_type":"P","text":"x","content_type":"text","reply_to_message_id":-1,"message_metadata":{"reply_metadata":{"reply_to_sender_id":"PEER","reply_to_client_message_id":"x","reply_to_sender_name":5}}})";
    QTest::newRow("pull without time")
        << M::Groups::pullMessagesBefore.name << R"({"local_group_id":"GROUP","before_uuid":""})";
    QTest::newRow("pull limit zero")
        << M::Groups::pullMessagesBefore.name
        << R"({"local_group_id":"GROUP","before_server_ts":1,"before_uuid":"","limit":0})";
    // Group calls with an empty id must be refused rather than run on no group.
    QTest::newRow("enter without id") << M::Groups::enter.name
                                      << "";
    QTest::newRow("page info without id") << M::Groups::pageInfo.name
                                          << "";
    QTest::newRow("member map unknown group") << M::Groups::joinedMemberMap.name
                                              << "gNope";
    QTest::newRow("members negative offset")
        << M::Groups::membersPaged.name
        << R"({"local_group_id":"GROUP","offset":-1,"limit":30,"query":""})";
    QTest::newRow("members query a number")
        << M::Groups::membersPaged.name
        << R"({"local_group_id":"GROUP","offset":0,"limit":30,"query":1})";
    QTest::newRow("simple info without id") << M::Contacts::simpleInfo.name
                                            << "";
}

// Each row must get code 400 with a message, and the number of stored messages in the private chat
// and the group must not change.
void CoreActionsTest::badParametersAreRefused()
{
    QFETCH(QString, method);
    QFETCH(QString, params);
    // Reads up to 1000 messages from each of the two chats, so any message a refused call stored
    // raises the total.
    const auto countAll = [&] {
        int n = 0;
        for (const std::string &chat : {_two.peerId, _two.group})
            n += int(
                _two.call(M::History::page.name, Json {{"chat_id", chat}, {"limit", 1000}})["data"]
                    .size());
        return n;
    };
    const int before = countAll();
    // QString::replace changes params in place; PEER is replaced before ME.
    const std::string text = params.replace("PEER", QString::fromStdString(_two.peerId))
                                 .replace("GROUP", QString::fromStdString(_two.group))
                                 .replace("ME", QString::fromStdString(_two.me))
                                 .toStdString();
    const Json answer = core().call(method.toStdString(), text);
    // Exactly 400, the code for a bad request, not any non-zero code.
    JSON_COMPARE(answer["code"], 400);
    QVERIFY(!answer["message"].get<std::string>().empty());
    QCOMPARE(countAll(), before);
}

QUILLMERE_TEST(CoreActionsTest)
#include "tst_core_actions.moc"
