// Two cores on one network directory (this process and a quillmere-peer): replies, reactions,
// recalls and edits reach the other side, and both sides push the changed message; the refusals
// change nothing on either side. Group messages carry the server's stamp, the pull of older
// group history answers only what the next older page then reads, and the group screen's reads.

#include <sqlite3.h>

#include <set>

#include <QTemporaryDir>
#include <QTest>

#include "CoreLibrary.h"
#include "OwnAccount.h"
#include "JsonCompare.h"
#include "PeerProcess.h"
#include "TestRegistry.h"

class CoreActionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void replyArrivesWithItsMetadata();
    void reactionsTogglePerUserOnBothSides();
    void recallReachesBothSides();
    void editReachesBothSides();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void groupMessagesCarryTheServerStamp();
    void pullAnswersWhatTheNextPageReads();
    void groupScreenReads();
    void badParametersAreRefused_data();
    void badParametersAreRefused();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    Json call(const std::string &method, const Json &params)
    {
        return core().call(method, params.is_string() ? params.get<std::string>() : params.dump());
    }
    // Sends a text from this side; its client message id once sent.
    std::string sendMine(const std::string &chatId, const std::string &type, const std::string &text);
    // Sends a text from the peer (chatId as the peer names the conversation); its client
    // message id once it arrived here.
    std::string sendPeers(const std::string &chatId, const std::string &type, const std::string &text);
    // The next chatMessageNew here (or at the peer) about that message that satisfies check.
    std::optional<Json> mine(const std::string &cmid, const std::function<bool(const Json &)> &check);
    std::optional<Json> peers(const std::string &cmid, const std::function<bool(const Json &)> &check,
        int timeoutMs = 5000);
    // The stored copy of a message here and at the peer.
    Json storedMine(const std::string &chat, const std::string &sender, const std::string &cmid);
    Json storedPeers(const std::string &chat, const std::string &sender, const std::string &cmid);
    // Moves a stored message's time back, as if it had been sent that long ago.
    void age(const std::string &dbPath, const std::string &cmid, std::int64_t ms);
    std::string groupWithPeer();

    QTemporaryDir _root;
    EventClient _events;
    PeerProcess _peer;
    std::string _me;
    std::string _peerId;
    std::string _myDb;
    std::string _peerDb;
    std::string _group;
};

namespace {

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

std::string textOf(const Json &message)
{
    const Json content = Json::parse(message.value("content", ""), nullptr, false);
    return content.is_object() ? content.value("text", "") : std::string();
}

} // namespace

void CoreActionsTest::initTestCase()
{
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    const QString network = _root.filePath("net");
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());
    _myDb = _root.filePath("me").toStdString() + "/prod/users/" + _me + "/account.db";
    QVERIFY2(_peer.start(_root.filePath("peer"), network, "Bob"), qPrintable(_peer.error()));
    _peerId = _peer.userIdUtf8();
    _peerDb = _root.filePath("peer").toStdString() + "/prod/users/" + _peerId + "/account.db";
    JSON_COMPARE(call("http.addFriend", Json {{"chat_id", _peerId}, {"message", ""}})["code"], 0);
    QVERIFY(!_peer.run("wait friendRequest 5000").contains("timeout"));
    JSON_COMPARE(_peer.run("accept " + _me)["accepted"][0]["result"]["code"], 0);
    QVERIFY(_events.waitForEvent("friendRequestAccept", 5000).has_value());
    _group = groupWithPeer();
}

std::string CoreActionsTest::groupWithPeer()
{
    const Json created = call("storage.http.createGroup",
        Json {{"group_name", "Lunch"}, {"group_avatar", ""}, {"description", ""},
            {"invited_members", Json::array({_peerId})}});
    const std::string id = created["data"].value("local_group_id", "");
    if (_peer.run("wait groupInviteReceived 5000").contains("timeout"))
        return {};
    return id;
}

std::string CoreActionsTest::sendMine(
    const std::string &chatId, const std::string &type, const std::string &text)
{
    _peer.run("drain");
    const Json sent = call("net.sendPlainTextChat",
        Json {{"chat_id", chatId}, {"conv_type", type}, {"text", text}, {"content_type", "text"}});
    if (sent["code"] != 0)
        return {};
    const std::string cmid = sent["data"]["client_message_id"];
    if (!peers(cmid, [](const Json &) { return true; }))
        return {};
    return cmid;
}

std::string CoreActionsTest::sendPeers(
    const std::string &chatId, const std::string &type, const std::string &text)
{
    _events.drain();
    const Json sent = _peer.run((type == "P" ? "send " : "send-group ") + chatId + " " + text);
    if (sent["code"] != 0)
        return {};
    const std::string cmid = sent["data"]["client_message_id"];
    if (!mine(cmid, [](const Json &) { return true; }))
        return {};
    return cmid;
}

std::optional<Json> CoreActionsTest::mine(
    const std::string &cmid, const std::function<bool(const Json &)> &check)
{
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        const auto payload
            = _events.waitForEvent("chatMessageNew", int(deadline.remainingTime()));
        if (!payload)
            break;
        for (const Json &m : Json::parse(*payload))
            if (m["client_message_id"] == cmid && check(m))
                return m;
    }
    return std::nullopt;
}

std::optional<Json> CoreActionsTest::peers(
    const std::string &cmid, const std::function<bool(const Json &)> &check, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const Json line = _peer.run(
            "wait chatMessageNew " + std::to_string(std::max<qint64>(1, deadline.remainingTime())));
        if (!line.contains("payload"))
            break;
        for (const Json &m : line["payload"])
            if (m["client_message_id"] == cmid && check(m))
                return m;
    }
    return std::nullopt;
}

Json CoreActionsTest::storedMine(
    const std::string &chat, const std::string &sender, const std::string &cmid)
{
    const Json page = call("storage.getMessageContext",
        Json {{"chat_id", chat}, {"sender_id", sender}, {"client_message_id", cmid},
            {"half_window", 1}});
    for (const Json &m : page.value("data", Json::array()))
        if (m["client_message_id"] == cmid && m["sender_id"] == sender)
            return m;
    return nullptr;
}

Json CoreActionsTest::storedPeers(
    const std::string &chat, const std::string &sender, const std::string &cmid)
{
    const Json page = _peer.call("storage.getMessageContext",
        Json {{"chat_id", chat}, {"sender_id", sender}, {"client_message_id", cmid},
            {"half_window", 1}});
    for (const Json &m : page.is_array() ? page : Json::array())
        if (m["client_message_id"] == cmid && m["sender_id"] == sender)
            return m;
    return nullptr;
}

void CoreActionsTest::age(const std::string &dbPath, const std::string &cmid, std::int64_t ms)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(dbPath.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char *sql = sqlite3_mprintf(
        "UPDATE messages SET timestamp = timestamp - %lld WHERE client_message_id = %Q",
        static_cast<long long>(ms), cmid.c_str());
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    QCOMPARE(sqlite3_changes(db), 1);
    sqlite3_close(db);
    QCOMPARE(rc, SQLITE_OK);
}

void CoreActionsTest::replyArrivesWithItsMetadata()
{
    // The peer replies to a message of ours by its key.
    const std::string original = sendMine(_peerId, "P", "lunch at noon?");
    QVERIFY(!original.empty());
    _events.drain();
    const Json replied = _peer.run("reply " + _me + " " + _me + ":" + original + " sure");
    JSON_COMPARE(replied["code"], 0);
    const std::string replyId = replied["data"]["client_message_id"];
    const auto arrived = mine(replyId, [](const Json &) { return true; });
    QVERIFY(arrived.has_value());
    JSON_COMPARE((*arrived)["reply_to_message_id"], -1);
    const Json metadata = Json::parse((*arrived)["metadata"].get<std::string>());
    JSON_COMPARE(metadata["reply_metadata"]["reply_to_sender_id"], _me);
    JSON_COMPARE(metadata["reply_metadata"]["reply_to_client_message_id"], original);
    JSON_COMPARE(metadata["reply_metadata"]["reply_to_content_snippet"], "lunch at noon?");

    // A quote reply from this side reaches the peer's store as it was sent.
    const Json reply {{"reply_to_sender_id", _peerId}, {"reply_to_client_message_id", replyId},
        {"reply_to_sender_name", "Bob"}, {"reply_to_content_snippet", "sure"},
        {"reply_quote_text", "su"}};
    _peer.run("drain");
    const Json sent = call("net.sendPlainTextChat",
        Json {{"chat_id", _peerId}, {"conv_type", "P"}, {"text", "good"}, {"content_type", "text"},
            {"reply_to_message_id", -1}, {"message_metadata", Json {{"reply_metadata", reply}}}});
    JSON_COMPARE(sent["code"], 0);
    const std::string quoteId = sent["data"]["client_message_id"];
    QVERIFY(peers(quoteId, [](const Json &) { return true; }).has_value());
    const Json atPeer = storedPeers(_me, _me, quoteId);
    JSON_COMPARE(atPeer["reply_to_message_id"], -1);
    JSON_COMPARE(Json::parse(atPeer["metadata"].get<std::string>()),
        (Json {{"reply_metadata", reply}}));
    JSON_COMPARE(textOf(atPeer), "good");
}

void CoreActionsTest::reactionsTogglePerUserOnBothSides()
{
    const std::string cmid = sendMine(_peerId, "P", "react to me");
    QVERIFY(!cmid.empty());
    const std::string thumbs = "\xF0\x9F\x91\x8D";
    const std::set<std::string> me {_me}, peer {_peerId}, both {_me, _peerId};
    auto react = [&](const std::string &action) {
        return call("chat.react",
            Json {{"chat_id", _peerId}, {"conv_type", "P"}, {"sender_id", _me},
                {"client_message_id", cmid}, {"emoji", thumbs}, {"action", action}});
    };
    auto has = [&](const std::set<std::string> &who) {
        return [&, who](const Json &m) { return reactorsOf(m, thumbs) == who; };
    };

    _events.drain();
    _peer.run("drain");
    JSON_COMPARE(react("add")["code"], 0);
    QVERIFY(mine(cmid, has(me)).has_value());
    QVERIFY(peers(cmid, has(me)).has_value());

    // The peer's toggle adds its own reaction beside ours.
    _events.drain();
    _peer.run("drain");
    JSON_COMPARE(_peer.run("react " + _me + " " + _me + ":" + cmid + " " + thumbs)["code"], 0);
    QVERIFY(peers(cmid, has(both)).has_value());
    QVERIFY(mine(cmid, has(both)).has_value());

    // Taking ours back leaves the peer's.
    _events.drain();
    _peer.run("drain");
    JSON_COMPARE(react("remove")["code"], 0);
    QVERIFY(mine(cmid, has(peer)).has_value());
    QVERIFY(peers(cmid, has(peer)).has_value());
    QCOMPARE(reactorsOf(storedMine(_peerId, _me, cmid), thumbs), peer);
    QCOMPARE(reactorsOf(storedPeers(_me, _me, cmid), thumbs), peer);
}

void CoreActionsTest::recallReachesBothSides()
{
    const std::string cmid = sendMine(_peerId, "P", "oops");
    QVERIFY(!cmid.empty());
    _events.drain();
    _peer.run("drain");
    const Json answer = call("chat.recallMessage", Json {{"chat_id", _peerId}, {"client_message_id", cmid}});
    JSON_COMPARE(answer["code"], 0);
    auto recalled = [](const Json &m) { return m["status"] == "recalled"; };
    QVERIFY(mine(cmid, recalled).has_value());
    QVERIFY(peers(cmid, recalled).has_value());
    JSON_COMPARE(storedPeers(_me, _me, cmid)["status"], "recalled");
}

void CoreActionsTest::editReachesBothSides()
{
    const std::string cmid = sendMine(_peerId, "P", "teh plan");
    QVERIFY(!cmid.empty());
    _events.drain();
    _peer.run("drain");
    const Json answer = call("chat.editMessage",
        Json {{"chat_id", _peerId}, {"client_message_id", cmid},
            {"new_content", Json {{"text", "the plan"}}.dump()}});
    JSON_COMPARE(answer["code"], 0);
    auto edited = [](const Json &m) { return m["status"] == "edited" && textOf(m) == "the plan"; };
    QVERIFY(mine(cmid, edited).has_value());
    QVERIFY(peers(cmid, edited).has_value());
    QVERIFY(edited(storedPeers(_me, _me, cmid)));
}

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

void CoreActionsTest::refusalsChangeNothing()
{
    QFETCH(QString, method);
    QFETCH(QString, whose);
    QFETCH(qint64, ageMs);
    QFETCH(QString, newText);
    QFETCH(bool, recallFirst);
    const bool group = whose == "group";
    const std::string chat = group ? _group : _peerId;
    const std::string type = group ? "G" : "P";
    const std::string sender = whose == "peers" ? _peerId : _me;
    const std::string peerChat = group ? _group : _me;
    const std::string cmid = whose == "peers" ? sendPeers(peerChat, type, "same")
                                              : sendMine(chat, type, "same");
    QVERIFY(!cmid.empty());
    if (ageMs > 0) {
        age(_myDb, cmid, ageMs);
        age(_peerDb, cmid, ageMs);
    }
    if (recallFirst) {
        JSON_COMPARE(
            call("chat.recallMessage", Json {{"chat_id", chat}, {"client_message_id", cmid}})["code"],
            0);
        QVERIFY(peers(cmid, [](const Json &m) { return m["status"] == "recalled"; }));
    }
    // The peer's side: as it stands before the refusal.
    const Json mineBefore = storedMine(chat, sender, cmid);
    const Json peersBefore = storedPeers(peerChat, sender, cmid);
    QVERIFY(!mineBefore.is_null() && !peersBefore.is_null());

    _peer.run("drain");
    Json answer;
    if (method == "recall")
        answer = call("chat.recallMessage", Json {{"chat_id", chat}, {"client_message_id", cmid}});
    else if (method == "edit")
        answer = call("chat.editMessage",
            Json {{"chat_id", chat}, {"client_message_id", cmid},
                {"new_content", Json {{"text", newText.toStdString()}}.dump()}});
    else
        answer = call("chat.react",
            Json {{"chat_id", chat}, {"conv_type", type}, {"sender_id", sender},
                {"client_message_id", cmid}, {"emoji", "\xF0\x9F\x94\xA5"}, {"action", "add"}});
    QVERIFY2(answer["code"] != 0, answer.dump().c_str());
    QVERIFY(!answer["message"].get<std::string>().empty());
    JSON_COMPARE(storedMine(chat, sender, cmid), mineBefore);
    // Nothing reaches the peer (whose poller runs every 5 ms).
    QVERIFY(!peers(cmid, [](const Json &) { return true; }, 500).has_value());
    JSON_COMPARE(storedPeers(peerChat, sender, cmid), peersBefore);
}

void CoreActionsTest::groupMessagesCarryTheServerStamp()
{
    QVERIFY(!_group.empty());
    const std::string cmid = sendMine(_group, "G", "hello group");
    QVERIFY(!cmid.empty());
    const Json here = storedMine(_group, _me, cmid);
    const Json there = storedPeers(_group, _me, cmid);
    QVERIFY(!here["server_message_id"].get<std::string>().empty());
    JSON_COMPARE(there["server_message_id"], here["server_message_id"]);
    JSON_COMPARE(there["timestamp"], here["timestamp"]);
    const Json detail = call("storage.getMessageDetail",
        Json {{"sender_id", _me}, {"chat_id", _group}, {"client_message_id", cmid}});
    JSON_COMPARE(detail["data"]["server_ts"], here["timestamp"]);
    JSON_COMPARE(detail["data"]["server_message_id"], here["server_message_id"]);
}

void CoreActionsTest::pullAnswersWhatTheNextPageReads()
{
    QVERIFY(!_group.empty());
    // A group of its own, so that its history is only these messages.
    const std::string group = groupWithPeer();
    QVERIFY(!group.empty());
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i)
        ids.push_back(sendPeers(group, "G", "m" + std::to_string(i)));
    ids.push_back(sendMine(group, "G", "mine"));
    for (const std::string &id : ids)
        QVERIFY(!id.empty());
    // The peer recalls its second message: the server forgets it.
    JSON_COMPARE(_peer.call("chat.recallMessage", Json {{"chat_id", group}, {"client_message_id", ids[1]}}),
        nullptr);
    QVERIFY(mine(ids[1], [](const Json &m) { return m["status"] == "recalled"; }));
    // This device forgets the four oldest.
    Json forget = Json::array();
    for (int i = 0; i < 4; ++i)
        forget.push_back(Json {{"sender_id", _peerId}, {"client_message_id", ids[i]}});
    JSON_COMPARE(call("chat.deleteLocal", Json {{"messages", forget}})["data"]["deleted"], 4);

    const Json first = call("storage.getMessages", Json {{"chat_id", group}, {"limit", 50}});
    JSON_COMPARE(first["data"].size(), 1);
    const Json oldest = first["data"][0];
    auto olderPage = [&](const Json &m) {
        return call("storage.getMessages",
            Json {{"chat_id", group}, {"limit", 30}, {"less_than_ts", m["timestamp"]},
                {"less_than_client_message_id", m["client_message_id"]}})["data"];
    };
    JSON_COMPARE(olderPage(oldest).size(), 0);
    auto pull = [&](const Json &m) {
        return call("chat.pullGroupMessagesBefore",
            Json {{"local_group_id", group}, {"before_server_ts", m["timestamp"]},
                {"before_uuid", m["server_message_id"]}, {"limit", 50}});
    };
    const Json pulled = pull(oldest);
    JSON_COMPARE(pulled["code"], 0);
    // The recalled one stays gone.
    JSON_COMPARE(pulled["data"], 3);
    const Json page = olderPage(oldest);
    JSON_COMPARE(page.size(), 3);
    JSON_COMPARE(page[0]["client_message_id"], ids[3]);
    JSON_COMPARE(page[2]["client_message_id"], ids[0]);
    // Pulled again: nothing new, so the client stops.
    JSON_COMPARE(pull(oldest)["data"], 0);
    JSON_COMPARE(pull(page[2])["data"], 0);
    // The conversation's last message is still the newest.
    const Json conversations = call("storage.getConversations", ""); // kept: the loop reads inside it
    bool found = false;
    for (const Json &c : conversations["data"])
        if (c["chat_id"] == group) {
            found = true;
            JSON_COMPARE(c["last_message_id"], oldest["id"]);
            JSON_COMPARE(c["unread_count"], 4);
        }
    QVERIFY(found);
}

void CoreActionsTest::groupScreenReads()
{
    QVERIFY(!_group.empty());
    const Json info = call("storage.getGroupPageInfo", _group);
    JSON_COMPARE(info["code"], 0);
    JSON_COMPARE(info["data"]["group_info"]["local_group_id"], _group);
    JSON_COMPARE(info["data"]["group_info"]["status"], "active");
    JSON_COMPARE(info["data"]["my_member_info"], (Json {{"role", "owner"}, {"status", "joined"}}));
    JSON_COMPARE(_peer.run("call storage.getGroupPageInfo " + _group)["data"]["my_member_info"]["role"],
        "member");

    const Json map = call("storage.http.getGroupJoinedMemberMap", _group)["data"];
    JSON_COMPARE(map.size(), 2);
    JSON_COMPARE(map[_peerId]["nickname"], "Bob");
    JSON_COMPARE(map[_peerId]["role"], "member");
    JSON_COMPARE(map[_me]["role"], "owner");

    auto members = [&](const std::string &query, int offset, int limit) {
        return call("storage.getGroupMembersPaged",
            Json {{"local_group_id", _group}, {"offset", offset}, {"limit", limit},
                {"query", query}})["data"];
    };
    JSON_COMPARE(members("", 0, 30).size(), 2);
    JSON_COMPARE(members("", 0, 30)[0]["user_id"], _me);
    JSON_COMPARE(members("", 1, 30).size(), 1);
    JSON_COMPARE(members("bo", 0, 30)[0]["user_id"], _peerId);
    JSON_COMPARE(members("bo", 0, 30).size(), 1);
    // The query is matched as typed: a wildcard matches only itself.
    JSON_COMPARE(members("%", 0, 30).size(), 0);
    JSON_COMPARE(members("' OR 1=1 --", 0, 30).size(), 0);

    JSON_COMPARE(call("chat.enterGroup", _group)["code"], 0);
    JSON_COMPARE(call("ws.unsubscribeGroup", _group)["code"], 0);
    JSON_COMPARE(call("ws.unsubscribeGroup", "")["code"], 0);
    QVERIFY(call("chat.enterGroup", "gUnknown")["code"] != 0);

    const Json peer = call("storage.http.getUserSimpleInfo", _peerId);
    JSON_COMPARE(peer["data"]["nickname"], "Bob");
    JSON_COMPARE(peer["data"]["remark"], "");
    JSON_COMPARE(call("storage.getUserSimpleInfo", _peerId)["data"]["user_id"], _peerId);
    QVERIFY(call("storage.getUserSimpleInfo", "4Nobody")["code"] != 0);
    QVERIFY(call("storage.http.getUserSimpleInfo", "4Nobody")["code"] != 0);
}

void CoreActionsTest::badParametersAreRefused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("params");
    QTest::newRow("react without emoji")
        << "chat.react"
        << R"({"chat_id":"PEER","conv_type":"P","sender_id":"ME","client_message_id":"x","action":"add"})";
    QTest::newRow("react bad action")
        << "chat.react"
        << R"({"chat_id":"PEER","conv_type":"P","sender_id":"ME","client_message_id":"x","emoji":"a","action":"toggle"})";
    QTest::newRow("react bad conv type")
        << "chat.react"
        << R"({"chat_id":"PEER","conv_type":"X","sender_id":"ME","client_message_id":"x","emoji":"a","action":"add"})";
    QTest::newRow("recall not an object") << "chat.recallMessage"
                                          << "x";
    QTest::newRow("recall without id") << "chat.recallMessage" << R"({"chat_id":"PEER"})";
    QTest::newRow("edit content not json")
        << "chat.editMessage" << R"({"chat_id":"PEER","client_message_id":"x","new_content":"hi"})";
    QTest::newRow("edit content an object")
        << "chat.editMessage"
        << R"({"chat_id":"PEER","client_message_id":"x","new_content":{"text":"hi"}})";
    QTest::newRow("reply marker not -1")
        << "net.sendPlainTextChat"
        << R"({"chat_id":"PEER","conv_type":"P","text":"x","content_type":"text","reply_to_message_id":5})";
    QTest::newRow("reply without metadata")
        << "net.sendPlainTextChat"
        << R"({"chat_id":"PEER","conv_type":"P","text":"x","content_type":"text","reply_to_message_id":-1})";
    QTest::newRow("reply metadata without id")
        << "net.sendPlainTextChat"
        << R"({"chat_id":"PEER","conv_type":"P","text":"x","content_type":"text","reply_to_message_id":-1,"message_metadata":{"reply_metadata":{"reply_to_sender_id":"PEER"}}})";
    QTest::newRow("reply metadata name a number")
        << "net.sendPlainTextChat"
        << R"({"chat_id":"PEER","conv_type":"P","text":"x","content_type":"text","reply_to_message_id":-1,"message_metadata":{"reply_metadata":{"reply_to_sender_id":"PEER","reply_to_client_message_id":"x","reply_to_sender_name":5}}})";
    QTest::newRow("pull without time")
        << "chat.pullGroupMessagesBefore" << R"({"local_group_id":"GROUP","before_uuid":""})";
    QTest::newRow("pull limit zero")
        << "chat.pullGroupMessagesBefore"
        << R"({"local_group_id":"GROUP","before_server_ts":1,"before_uuid":"","limit":0})";
    QTest::newRow("enter without id") << "chat.enterGroup"
                                      << "";
    QTest::newRow("page info without id") << "storage.getGroupPageInfo"
                                          << "";
    QTest::newRow("member map unknown group") << "storage.http.getGroupJoinedMemberMap"
                                              << "gNope";
    QTest::newRow("members negative offset")
        << "storage.getGroupMembersPaged"
        << R"({"local_group_id":"GROUP","offset":-1,"limit":30,"query":""})";
    QTest::newRow("members query a number")
        << "storage.getGroupMembersPaged"
        << R"({"local_group_id":"GROUP","offset":0,"limit":30,"query":1})";
    QTest::newRow("simple info without id") << "storage.getUserSimpleInfo"
                                            << "";
}

void CoreActionsTest::badParametersAreRefused()
{
    QFETCH(QString, method);
    QFETCH(QString, params);
    const auto countAll = [&] {
        int n = 0;
        for (const std::string &chat : {_peerId, _group})
            n += int(call("storage.getMessages", Json {{"chat_id", chat}, {"limit", 1000}})["data"].size());
        return n;
    };
    const int before = countAll();
    const std::string text = params.replace("PEER", QString::fromStdString(_peerId))
                                 .replace("GROUP", QString::fromStdString(_group))
                                 .replace("ME", QString::fromStdString(_me))
                                 .toStdString();
    const Json answer = core().call(method.toStdString(), text);
    JSON_COMPARE(answer["code"], 400);
    QVERIFY(!answer["message"].get<std::string>().empty());
    QCOMPARE(countAll(), before);
}

QUILLMERE_TEST(CoreActionsTest)
#include "tst_core_actions.moc"
