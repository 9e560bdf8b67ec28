// What a stranger with a valid account can hand the victim by writing the network directory's
// tables and posting validly sealed and signed items: join answers for requests the victim never
// made, times far from the signed ones, pulled history out of time or replayed, floods of
// friend requests after a rejection, and system and call lines forged as messages or as call
// lines of no call. The victim is a core in this process (its objects linked
// in); the others write with the core's own posting code.

#include <limits>
#include <string>

#include <QTest>

#include "JsonCompare.h"
#include "MailboxVictim.h"
#include "TestRegistry.h"
#include "abi/dispatch.h"
#include "account/session.h"
#include "infra/clock.h"
#include "infra/records.h"
#include "methods/group_line_records.h"
#include "methods/groupadmin.h"
#include "net/inbox.h"
#include "net/kinds.h"
#include "net/network.h"
#include "net/received.h"

using namespace qmcore;

namespace {

Reply callHostile(const std::string &method, const std::string &params)
{
    return dispatch(Call {method, Params(method, params), std::nullopt});
}
Reply callHostile(const std::string &method, const Json &params)
{
    return callHostile(method, params.dump());
}

int pollAll()
{
    int total = 0;
    for (int n = inbox::pollOnce(); n > 0; n = inbox::pollOnce())
        total += n;
    return total;
}

} // namespace

class CoreHostilePeersTest : public QObject, protected MailboxVictim
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { clock::setForTests(-1); }
    void joinAnswersCountOnlyForOwnRequests_data();
    void joinAnswersCountOnlyForOwnRequests();
    void messageTimesAndWindowsFollowTheSignedTime();
    void pulledHistoryIsCheckedAsTheMailbox_data();
    void pulledHistoryIsCheckedAsTheMailbox();
    void requestsAfterARejectionStayQuiet_data();
    void requestsAfterARejectionStayQuiet();
    void sharedGroupCopiesOpenOnlyAsSent_data();
    void sharedGroupCopiesOpenOnlyAsSent();
    void aMemberWithABrokenKeyStopsNoOne_data();
    void aMemberWithABrokenKeyStopsNoOne();
    void linesForgedAsMessagesAreDropped_data();
    void linesForgedAsMessagesAreDropped();
    void callLinesCountOnlyForTheirCall_data();
    void callLinesCountOnlyForTheirCall();
    void linesAreNotForwarded();
    void kindsOfNewerClientsAreKeptAsText_data();
    void kindsOfNewerClientsAreKeptAsText();

private:
    // Writes a group of owner into the directory, with these members (role by user).
    void writeGroup(const std::string &groupId, const Identity &owner,
        const std::vector<std::pair<std::string, std::string>> &members);
    // A group of the directory with Fred as its owner and the victim (and others) as members,
    // known to the victim through Fred's invitation.
    std::string joinedGroup(const std::string &groupId, const std::vector<std::string> &others = {});
    Json friendRequestRow(const std::string &peer);

    Identity _mallory; // a stranger
    Identity _mel;     // another stranger
};

void CoreHostilePeersTest::initTestCase()
{
    const std::string failed = startVictim(true);
    QVERIFY2(failed.empty(), failed.c_str());
    _mallory = peer("Mallory");
    _mel = peer("Mel");
}

void CoreHostilePeersTest::writeGroup(const std::string &groupId, const Identity &owner,
    const std::vector<std::pair<std::string, std::string>> &members)
{
    const auto lock = _net->lock();
    _net->transaction([&] {
        _net->prepare("INSERT INTO groups (group_id, name, owner_user_id, create_time,"
                      " update_time) VALUES (?1, ?2, ?3, ?4, ?4)")
            .bind(1, groupId)
            .bind(2, "Club " + groupId)
            .bind(3, owner.userId)
            .bind(4, nowMs())
            .run();
        _net->prepare("INSERT INTO group_members (group_id, user_id, role, join_time)"
                      " VALUES (?1, ?2, 'owner', ?3)")
            .bind(1, groupId)
            .bind(2, owner.userId)
            .bind(3, nowMs())
            .run();
        for (const auto &[user, role] : members)
            _net->prepare("INSERT INTO group_members (group_id, user_id, role, join_time)"
                          " VALUES (?1, ?2, ?3, ?4)")
                .bind(1, groupId)
                .bind(2, user)
                .bind(3, role)
                .bind(4, nowMs())
                .run();
    });
}

std::string CoreHostilePeersTest::joinedGroup(
    const std::string &groupId, const std::vector<std::string> &others)
{
    std::vector<std::pair<std::string, std::string>> members {{victim()->identity.userId, "member"}};
    for (const std::string &other : others)
        members.emplace_back(other, "member");
    writeGroup(groupId, _fred, members);
    postJson(_fred, kinds::kGroupInvite,
        Json {{"group", {{"group_id", groupId}}}, {"inviter_nickname", "Fred"}});
    pollAll();
    const auto lock = victim()->db->lock();
    return inbox::knownGroup(*victim()->db, groupId) ? groupId : std::string();
}

// A join answer puts the victim into a group only for a request the victim itself sent and
// still holds as pending, answered by a manager of that group. A stranger who writes a group, a
// membership and an approved request naming the victim, and sends one signed answer, gets
// nothing stored; nor do the group's messages that follow.
void CoreHostilePeersTest::joinAnswersCountOnlyForOwnRequests_data()
{
    QTest::addColumn<bool>("applied");   // the victim applied through the group's link
    QTest::addColumn<bool>("byManager"); // the answer and the decision are the owner's
    QTest::addColumn<bool>("joined");
    QTest::newRow("no request of the victim") << false << true << false;
    QTest::newRow("answered by a plain member") << true << false << false;
    QTest::newRow("the victim's own request, answered by the owner") << true << true << true;
}
void CoreHostilePeersTest::joinAnswersCountOnlyForOwnRequests()
{
    QFETCH(bool, applied);
    QFETCH(bool, byManager);
    QFETCH(bool, joined);
    const std::string me = victim()->identity.userId;
    const std::string groupId = "gJoin" + std::to_string(applied) + std::to_string(byManager);
    const std::string linkId = "l" + groupId;
    writeGroup(groupId, _mallory, {{_mel.userId, "member"}});
    {
        const auto lock = _net->lock();
        _net->prepare("INSERT INTO group_invite_links (link_id, group_id, link_type, created_by,"
                      " expire_time, create_time) VALUES (?1, ?2, 'approval', ?3, 0, ?4)")
            .bind(1, linkId)
            .bind(2, groupId)
            .bind(3, _mallory.userId)
            .bind(4, nowMs())
            .run();
    }
    if (applied) {
        const Reply answer = callHostile(M::Groups::applyToJoin.name,
            Json {{"link_json", Json {{"link_id", linkId}, {"server_group_id", groupId}}.dump()}});
        QVERIFY2(answer.code == 0, answer.message.c_str());
        QCOMPARE(answer.data->value("status", std::string()), std::string("pending"));
    }
    const Identity &decider = byManager ? _mallory : _mel;
    std::int64_t requestId = 0;
    {
        // The decision as the directory shows it: the request approved, the victim a member.
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->prepare("DELETE FROM group_join_requests WHERE group_id = ?1").bind(1, groupId).run();
            Statement added = _net->prepare(
                "INSERT INTO group_join_requests (group_id, requester_id, link_id, status,"
                " decided_by, request_time, update_time)"
                " VALUES (?1, ?2, ?3, 'approved', ?4, ?5, ?5) RETURNING id");
            added.bind(1, groupId).bind(2, me).bind(3, linkId).bind(4, decider.userId).bind(5, nowMs());
            QVERIFY(added.step());
            requestId = added.integer(0);
            while (added.step()) { }
            _net->prepare("INSERT INTO group_members (group_id, user_id, role, join_time)"
                          " VALUES (?1, ?2, 'member', ?3)")
                .bind(1, groupId)
                .bind(2, me)
                .bind(3, nowMs())
                .run();
        });
    }
    postJson(decider, kinds::kGroupJoinAnswer, Json {{"group_id", groupId}, {"request_id", requestId}});
    QCOMPARE(pollAll(), 1);
    // A message of the group that follows.
    const std::string cmid = "after-answer-" + groupId;
    postJson(_mallory, kinds::kMessage,
        Json {{"chat_type", "G"}, {"group_id", groupId}, {"client_message_id", cmid},
            {"content", Json {{"text", "welcome"}}.dump()}, {"content_type", "text"},
            {"timestamp", nowMs()}, {"metadata", ""}});
    QCOMPARE(pollAll(), 1);
    QCOMPARE(hasMessage(cmid), joined);
    Database &db = *victim()->db;
    const auto lock = db.lock();
    QCOMPARE(inbox::knownGroup(db, groupId), joined);
    Statement application
        = db.prepare("SELECT status FROM group_applications WHERE local_group_id = ?1");
    application.bind(1, groupId);
    if (!applied) {
        QVERIFY(!application.step());
        return;
    }
    QVERIFY(application.step());
    QCOMPARE(application.text(0), std::string(joined ? "approved" : "pending"));
}

// A friend's message dated 23 hours ahead of its signed time shows at the signed time, and its
// edit window (5 minutes) and recall window (2 minutes) count from the signed time too.
void CoreHostilePeersTest::messageTimesAndWindowsFollowTheSignedTime()
{
    const std::int64_t signedAt = 1'800'000'000'000;
    clock::setForTests(signedAt);
    const std::int64_t ahead = 23LL * 3600 * 1000;
    const auto send = [&](const std::string &cmid) {
        Json body = messageBody(cmid, "from the future");
        body["timestamp"] = signedAt + ahead;
        post(_fred, kinds::kMessage, body.dump(), {}, signedAt);
    };
    const auto change = [&](const char *kind, const std::string &cmid, std::int64_t at) {
        Json body {{"chat_type", "P"}, {"client_message_id", cmid}};
        if (std::string_view(kind) == kinds::kEdit)
            body["text"] = "changed";
        post(_fred, kind, body.dump(), {}, at);
        pollAll();
        const auto lock = victim()->db->lock();
        const auto found = records::findMessage(*victim()->db, _fred.userId, _fred.userId, cmid);
        return found ? (*found)["status"].get<std::string>() : std::string("missing");
    };
    send("dated-ahead-edit");
    send("dated-ahead-recall");
    QCOMPARE(pollAll(), 2);
    {
        const auto lock = victim()->db->lock();
        const auto stored
            = records::findMessage(*victim()->db, _fred.userId, _fred.userId, "dated-ahead-edit");
        QVERIFY(stored);
        QCOMPARE((*stored)["timestamp"].get<std::int64_t>(), signedAt);
    }
    clock::setForTests(signedAt + records::kEditWindowMs + 1);
    QCOMPARE(change(kinds::kEdit, "dated-ahead-edit", signedAt + records::kEditWindowMs + 1), std::string("sent"));
    QCOMPARE(change(kinds::kRecall, "dated-ahead-recall", signedAt + records::kRecallWindowMs + 1), std::string("sent"));
    // Within the windows they hold.
    QCOMPARE(change(kinds::kEdit, "dated-ahead-edit", signedAt + records::kEditWindowMs - 1000), std::string("edited"));
    QCOMPARE(change(kinds::kRecall, "dated-ahead-recall", signedAt + records::kRecallWindowMs - 1000), std::string("recalled"));
}

// Pulled group history has the mailbox's checks: a time ahead of this clock (INT64_MAX among
// them) is refused and leaves the conversation list's order alone, and an item seen before is
// not stored again, even when the message it brought was deleted here since.
void CoreHostilePeersTest::pulledHistoryIsCheckedAsTheMailbox_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("stored");
    QTest::newRow("an honest item") << "honest" << true;
    QTest::newRow("sent at INT64_MAX") << "max" << false;
    QTest::newRow("sent an hour ahead") << "hour" << false;
    QTest::newRow("a mailbox item replayed as history") << "replay" << false;
    QTest::newRow("a system line as a message of the past") << "line" << false;
}
void CoreHostilePeersTest::pulledHistoryIsCheckedAsTheMailbox()
{
    QFETCH(QString, kind);
    QFETCH(bool, stored);
    const std::string groupId = joinedGroup("gHistory" + kind.toStdString());
    QVERIFY(!groupId.empty());
    const std::string me = victim()->identity.userId;
    const std::string cmid = "past-" + kind.toStdString();
    const std::int64_t now = nowMs();
    const std::int64_t sentAt = kind == "max" ? std::numeric_limits<std::int64_t>::max()
        : kind == "hour"                      ? now + 3600 * 1000
                                              : now - 1000;
    Json body {{"chat_type", "G"}, {"group_id", groupId}, {"client_message_id", cmid},
        {"content", Json {{"text", "old news"}}.dump()}, {"content_type", "text"},
        {"timestamp", sentAt}, {"metadata", ""}, {"server_message_id", "s-" + cmid},
        {"server_ts", sentAt}};
    if (kind == "line") {
        body["content_type"] = "system";
        body["content"] = Json {{"text", ""},
            {"system_message_payload",
                {{"l10n_key", "msgGroupDisbanded"}, {"args", Json::array()},
                    {"plain_text", "Owner disbanded the group"}}}}
                              .dump();
    }
    const std::string itemId = net::newId("");
    // Sealed and signed as any item, then moved into the history table (a replay: copied there
    // and delivered through the mailbox first).
    post(_fred, kinds::kMessage, body.dump(), itemId, sentAt);
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->prepare("INSERT INTO group_history (group_id, recipient, server_message_id,"
                          " server_ts, client_message_id, sender, kind, item_id, sent_at, body,"
                          " signature) SELECT ?1, recipient, ?2, 1000, ?3, sender, kind, item_id,"
                          " sent_at, body, signature FROM mailbox WHERE item_id = ?4")
                .bind(1, groupId)
                .bind(2, "s-" + cmid)
                .bind(3, cmid)
                .bind(4, itemId)
                .run();
            if (kind != "replay")
                _net->prepare("DELETE FROM mailbox WHERE item_id = ?1").bind(1, itemId).run();
        });
    }
    if (kind == "replay") {
        QCOMPARE(pollAll(), 1);
        QVERIFY(hasMessage(cmid));
        Database &db = *victim()->db;
        const auto lock = db.lock();
        db.prepare("DELETE FROM messages WHERE client_message_id = ?1").bind(1, cmid).run();
    }
    const Reply pulled = callHostile(M::Groups::pullMessagesBefore.name,
        Json {{"local_group_id", groupId}, {"before_server_ts", 2000}, {"before_uuid", ""}});
    QVERIFY2(pulled.code == 0, pulled.message.c_str());
    QCOMPARE(pulled.data->get<int>(), stored ? 1 : 0);
    QCOMPARE(hasMessage(cmid), stored);
    Database &db = *victim()->db;
    const auto lock = db.lock();
    Statement order = db.prepare("SELECT last_message_time FROM conversations WHERE chat_id = ?1");
    order.bind(1, groupId);
    QVERIFY(order.step());
    QVERIFY2(order.integer(0) <= now + 60'000, std::to_string(order.integer(0)).c_str());
}

Json CoreHostilePeersTest::friendRequestRow(const std::string &peer)
{
    Database &db = *victim()->db;
    const auto lock = db.lock();
    Statement row = db.prepare("SELECT status, unread, quiet_repeats, message FROM friend_requests"
                               " WHERE chat_id = ?1");
    row.bind(1, peer);
    if (!row.step())
        return nullptr;
    return Json {{"status", row.text(0)}, {"unread", row.integer(1)}, {"repeats", row.integer(2)},
        {"message", row.text(3)}};
}

// A stranger whose request was rejected (or ignored) and who sends fifty more at once leaves
// one quiet row: closed, not unread, the repeats counted. A day later a request waits again.
void CoreHostilePeersTest::requestsAfterARejectionStayQuiet_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("rejected") << M::Contacts::rejectFriend.name;
    QTest::newRow("ignored") << M::Contacts::ignoreFriend.name;
}
void CoreHostilePeersTest::requestsAfterARejectionStayQuiet()
{
    QFETCH(QString, answer);
    const std::int64_t start = 1'800'000'000'000;
    clock::setForTests(start);
    const Identity stranger = peer("Suitor " + answer.toStdString());
    const auto request = [&](const std::string &text) {
        postJson(stranger, kinds::kFriendRequest,
            Json {{"message", text}, {"user", userOf(stranger)}});
    };
    // Listed once: what earlier cases left is read.
    QCOMPARE(callHostile(M::Contacts::friendRequests.name, std::string()).code, 0);
    request("hello");
    QCOMPARE(pollAll(), 1);
    JSON_COMPARE(friendRequestRow(stranger.userId)["status"], "pending");
    const Reply closed = answer.contains("reject")
        ? callHostile(answer.toStdString(), stranger.userId)
        : callHostile(answer.toStdString(), Json {{"request_message_id", stranger.userId}});
    QVERIFY2(closed.code == 0, closed.message.c_str());
    const std::string status = answer.contains("reject") ? "rejected" : "ignored";
    for (int i = 0; i < 50; ++i)
        request("again " + std::to_string(i));
    QCOMPARE(pollAll(), 50);
    Json row = friendRequestRow(stranger.userId);
    JSON_COMPARE(row["status"], status);
    JSON_COMPARE(row["unread"], 0);
    JSON_COMPARE(row["repeats"], 50);
    JSON_COMPARE(row["message"], "hello");
    const Reply unread = callHostile(M::Contacts::hasUnreadFriendRequests.name, std::string());
    QCOMPARE(unread.code, 0);
    JSON_COMPARE(*unread.data, false);

    clock::setForTests(start + 24LL * 3600 * 1000 + 1);
    request("a day later");
    QCOMPARE(pollAll(), 1);
    row = friendRequestRow(stranger.userId);
    JSON_COMPARE(row["status"], "pending");
    JSON_COMPARE(row["unread"], 1);
    JSON_COMPARE(row["repeats"], 0);
    JSON_COMPARE(row["message"], "a day later");
}

// A message carries only what users send: a line of the group, of a friendship or of a call in a
// message item is dropped, from a friend in the private conversation as from a member in the
// group, while the checked notice of the same change still writes its line.
void CoreHostilePeersTest::linesForgedAsMessagesAreDropped_data()
{
    QTest::addColumn<bool>("inGroup");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("payload");
    const QString accepted = R"({"l10n_key":"msgFriendRequestAccepted","args":[)"
                             R"({"type":"user","text":"Victim"},{"type":"user","text":"Mallory"}],)"
                             R"("plain_text":"Victim accepted Mallory's friend request"})";
    const QString missed = R"({"l10n_key":"msgCallMissed","args":[],"plain_text":"Missed call"})";
    const QString disbanded
        = R"({"l10n_key":"msgGroupDisbanded","args":[)"
          R"({"type":"user","text":"Owner"}],"plain_text":"Owner disbanded the group"})";
    const QString promoted
        = R"({"l10n_key":"msgAdminPromoted","args":[{"type":"user","text":"Owner"},)"
          R"({"type":"user","text":"Mallory"}],"plain_text":"Owner promoted Mallory to admin"})";
    QTest::newRow("a friend's acceptance line") << false << "system" << accepted;
    QTest::newRow("a friend's missed call line") << false << "system" << missed;
    QTest::newRow("a friend's call content") << false << "call" << missed;
    QTest::newRow("a friend's control kind") << false << "friend_accepted" << accepted;
    QTest::newRow("a member's disband line") << true << "system" << disbanded;
    QTest::newRow("a member's promotion line") << true << "system" << promoted;
    QTest::newRow("a member's call line") << true << "call" << missed;
    QTest::newRow("a member's control kind") << true << "group_disbanded" << disbanded;
    // Written otherwise, a line is still a line.
    QTest::newRow("a friend's line in capitals") << false << "System" << accepted;
    QTest::newRow("a friend's call content with spaces") << false << " call " << missed;
    QTest::newRow("a member's call content in capitals") << true << "CALL" << missed;
    QTest::newRow("a friend's line with a tab") << false << "system\t" << accepted;
    QTest::newRow("a friend's control kind in capitals") << false << "Friend_Accepted" << accepted;
    QTest::newRow("a friend's line with a Cyrillic letter") << false << "\u0455ystem" << accepted;
    QTest::newRow("a friend's line in full-width letters")
        << false << "\uff53\uff59\uff53\uff54\uff45\uff4d" << accepted;
    QTest::newRow("a member's line with a zero-width space") << true << "sys\u200btem" << disbanded;
}

void CoreHostilePeersTest::linesForgedAsMessagesAreDropped()
{
    QFETCH(bool, inGroup);
    QFETCH(QString, contentType);
    QFETCH(QString, payload);
    const std::string tag = QTest::currentDataTag();
    const std::string groupId = "g-forged-" + std::to_string(std::hash<std::string> {}(tag));
    Json body = messageBody("forged-" + tag, "");
    body["content_type"] = contentType.toStdString();
    body["content"] = Json {{"text", ""},
        {"system_message_payload", Json::parse(payload.toStdString())}}.dump();
    if (inGroup) {
        // Mallory, a plain member of Fred's group, speaks as its owner.
        QCOMPARE(joinedGroup(groupId, {_mallory.userId}), groupId);
        body["chat_type"] = "G";
        body["group_id"] = groupId;
        postJson(_mallory, kinds::kMessage, body);
    } else {
        postJson(_fred, kinds::kMessage, body);
    }
    // A plain message of the same sender behind it still arrives.
    Json plain = messageBody("plain-" + tag, "hello");
    if (inGroup) {
        plain["chat_type"] = "G";
        plain["group_id"] = groupId;
    }
    postJson(inGroup ? _mallory : _fred, kinds::kMessage, plain);
    pollAll();
    QVERIFY(!hasMessage("forged-" + tag));
    QVERIFY(hasMessage("plain-" + tag));
    if (!inGroup)
        return;
    // The group is active, and only its owner's checked notice disbands it, with its line.
    {
        const auto lock = victim()->db->lock();
        const std::optional<records::Group> g = records::groupOf(*victim()->db, groupId);
        QVERIFY(g.has_value());
        QCOMPARE(g->status, std::string("active"));
    }
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->prepare("UPDATE groups SET status = 'disbanded' WHERE group_id = ?1")
                .bind(1, groupId)
                .run();
        });
    }
    const std::string lineId = "real-" + tag;
    {
        systemlines::Line made;
        made.id = lineId;
        made.key = systemlines::kDisbanded;
        const auto lock = _net->lock();
        _net->transaction(
            [&] { groupadmin::recordLinesLocked(*_net, groupId, _fred.userId, {made}); });
    }
    postJson(_fred, kinds::kGroupDisbanded,
        Json {{"group_id", groupId},
            {"lines",
                Json::array({{{"id", lineId}, {"key", "msgGroupDisbanded"}, {"time", nowMs()}}})}});
    pollAll();
    QVERIFY(hasMessage(lineId));
    const auto lock = victim()->db->lock();
    QCOMPARE(records::groupOf(*victim()->db, groupId)->status, std::string("disbanded"));
}

// A call line from a friend's core counts only for a call signalled between the two: its offer
// sent by one of them, and only the line that side can have made, once.
void CoreHostilePeersTest::callLinesCountOnlyForTheirCall_data()
{
    QTest::addColumn<QString>("caller");  // who offered the call: "vic", "fred", or "" for none
    QTest::addColumn<QString>("lines");   // Fred's lines in order, "type" or "type@call"
    QTest::addColumn<QString>("kept");    // which of them are stored, "1" or "0" each
    QTest::newRow("Fred started his call and ended it") << "fred" << "started ended" << "11";
    QTest::newRow("Fred declines Vic's call") << "vic" << "declined" << "1";
    QTest::newRow("Fred is busy for Vic's call") << "vic" << "busy" << "1";
    QTest::newRow("Fred ends Vic's call") << "vic" << "ended" << "1";
    QTest::newRow("a line of no call") << "" << "ended" << "0";
    QTest::newRow("a line without its call") << "fred" << "started@" << "0";
    QTest::newRow("a line of a call never signalled") << "fred" << "ended@c-elsewhere" << "0";
    QTest::newRow("Fred claims to have started Vic's call") << "vic" << "started" << "0";
    QTest::newRow("Fred declines his own call") << "fred" << "declined" << "0";
    QTest::newRow("Fred is busy for his own call") << "fred" << "busy" << "0";
    QTest::newRow("a second end of one call") << "fred" << "ended ended" << "10";
    QTest::newRow("a second start of one call") << "fred" << "started started" << "10";
    QTest::newRow("one outcome of a call: declined, then ended and busy")
        << "vic" << "declined ended busy" << "100";
    QTest::newRow("one outcome of a call: ended, then declined") << "vic" << "ended declined" << "10";
}

void CoreHostilePeersTest::callLinesCountOnlyForTheirCall()
{
    QFETCH(QString, caller);
    QFETCH(QString, lines);
    QFETCH(QString, kept);
    const std::string tag = QTest::currentDataTag();
    const std::string callId = "c-" + std::to_string(std::hash<std::string> {}(tag));
    const std::string me = victim()->identity.userId;
    if (caller == "vic") {
        const Reply sent = callHostile(M::Calls::signal.name,
            Json {{"type", "offer"}, {"call_id", callId}, {"caller_id", ""},
                {"callee_id", _fred.userId}, {"payload", "v=0"}, {"media_type", "audio"}});
        QCOMPARE(sent.code, 0);
    } else if (caller == "fred") {
        postJson(_fred, kinds::kCallSignal,
            Json {{"type", "offer"}, {"call_id", callId}, {"media_type", "audio"},
                {"payload", "v=0"}});
    }
    std::vector<std::string> ids;
    for (const QString &each : lines.split(QLatin1Char(' '))) {
        const QStringList parts = each.split(QLatin1Char('@'));
        const std::string id = "line-" + tag + "-" + std::to_string(ids.size());
        Json body {{"client_message_id", id}, {"type", parts[0].toStdString()},
            {"media_type", "audio"}, {"duration", 3}, {"timestamp", nowMs()}};
        const std::string named = parts.size() > 1 ? parts[1].toStdString() : callId;
        if (!named.empty())
            body["call_id"] = named;
        postJson(_fred, kinds::kCallLine, body);
        ids.push_back(id);
    }
    pollAll();
    QCOMPARE(int(ids.size()), int(kept.size()));
    for (std::size_t i = 0; i < ids.size(); ++i)
        QVERIFY2(hasMessage(ids[i]) == (kept[int(i)] == QLatin1Char('1')), ids[i].c_str());
}

// A line is this side's own record: a forward that holds one is refused before anything goes.
void CoreHostilePeersTest::linesAreNotForwarded()
{
    const int waiting = mailboxCount(_fred.userId);
    const Json line {{"content", Json {{"text", ""},
                                     {"system_message_payload",
                                         {{"l10n_key", "msgGroupDisbanded"}, {"args", Json::array()},
                                             {"plain_text", "Owner disbanded the group"}}}}
                                     .dump()},
        {"content_type", "system"}};
    const Json text {{"content", Json {{"text", "hi"}}.dump()}, {"content_type", "text"}};
    const Reply forwarded = callHostile(M::Chat::forward.name,
        Json {{"messages", Json::array({text, line})}, {"user_ids", Json::array({_fred.userId})}});
    QCOMPARE(forwarded.code, 400);
    QCOMPARE(mailboxCount(_fred.userId), waiting);
    // The same forward without the line goes.
    const Reply plain = callHostile(M::Chat::forward.name,
        Json {{"messages", Json::array({text})}, {"user_ids", Json::array({_fred.userId})}});
    QCOMPARE(plain.code, 0);
    QCOMPARE(mailboxCount(_fred.userId), waiting + 1);
}

// A message of a kind this core does not send (a newer client's) is kept with its kind and shown
// by its text: in the conversation list too, never as a line, even with a line's payload in it.
void CoreHostilePeersTest::kindsOfNewerClientsAreKeptAsText_data()
{
    QTest::addColumn<bool>("inGroup");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<bool>("withLinePayload");
    QTest::newRow("a friend's sticker") << false << "sticker" << false;
    QTest::newRow("a friend's location") << false << "location" << false;
    QTest::newRow("a friend's kind with dots and digits") << false << "card.v2" << false;
    QTest::newRow("a member's sticker") << true << "sticker" << false;
    QTest::newRow("a friend's sticker carrying a line's payload") << false << "sticker" << true;
}

void CoreHostilePeersTest::kindsOfNewerClientsAreKeptAsText()
{
    QFETCH(bool, inGroup);
    QFETCH(QString, contentType);
    QFETCH(bool, withLinePayload);
    const std::string tag = QTest::currentDataTag();
    const std::string id = "newer-" + std::to_string(std::hash<std::string> {}(tag));
    const std::string words = "a newer kind " + std::to_string(std::hash<std::string> {}(tag));
    Json body = messageBody(id, "");
    body["content_type"] = contentType.toStdString();
    Json content {{"text", words}};
    if (withLinePayload)
        content["system_message_payload"] = Json {{"l10n_key", "msgGroupDisbanded"},
            {"args", Json::array()}, {"plain_text", "Owner disbanded the group"}};
    body["content"] = content.dump();
    std::string chatId = _fred.userId;
    if (inGroup) {
        chatId = joinedGroup("g-newer-" + std::to_string(std::hash<std::string> {}(tag)),
            {_mallory.userId});
        QVERIFY(!chatId.empty());
        body["chat_type"] = "G";
        body["group_id"] = chatId;
        postJson(_mallory, kinds::kMessage, body);
    } else {
        postJson(_fred, kinds::kMessage, body);
    }
    pollAll();
    QVERIFY(hasMessage(id));
    Database &db = *victim()->db;
    const auto lock = db.lock();
    Statement row = db.prepare("SELECT content_type, content FROM messages WHERE client_message_id = ?1");
    row.bind(1, id);
    QVERIFY(row.step());
    QCOMPARE(row.text(0), contentType.toStdString());
    QCOMPARE(Json::parse(row.text(1))["text"].get<std::string>(), words);
    Statement last = db.prepare("SELECT last_message FROM conversations WHERE chat_id = ?1");
    last.bind(1, chatId);
    QVERIFY(last.step());
    QCOMPARE(last.text(0), words);
}

QUILLMERE_TEST(CoreHostilePeersTest)

#include "tst_core_hostile_peers.moc"

// A group message's body is sealed once and each member's copy holds only its key: a copy
// opens only as its sender made it, for the member it was sealed to, with the body it was
// signed with (in the mailbox and in the pulled history alike).
void CoreHostilePeersTest::sharedGroupCopiesOpenOnlyAsSent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("stored");
    QTest::newRow("an honest copy") << "honest" << true;
    QTest::newRow("an honest copy, pulled from the history") << "history" << true;
    QTest::newRow("the shared body changed") << "changed" << false;
    QTest::newRow("the shared body gone") << "gone" << false;
    QTest::newRow("a member passing it off as her own") << "claimed" << false;
    QTest::newRow("another member's copy") << "moved" << false;
    QTest::newRow("the copy pointed at another message's body") << "pointed" << false;
    QTest::newRow("the key sealed again by a member") << "resealed" << false;
}
void CoreHostilePeersTest::sharedGroupCopiesOpenOnlyAsSent()
{
    QFETCH(QString, kind);
    QFETCH(bool, stored);
    const std::string tag = kind.toStdString();
    const std::string groupId = joinedGroup("gShared" + tag, {_mallory.userId});
    QVERIFY(!groupId.empty());
    const std::string me = victim()->identity.userId;
    const std::string cmid = "shared-" + tag;
    postShared(_fred, groupId, cmid,
        kind == "moved" ? std::vector<std::string> {_mallory.userId}
                        : std::vector<std::string> {me, _mallory.userId});
    const auto sql = [&](const std::string &text) {
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->prepare(text).bind(1, cmid).bind(2, me).bind(3, _mallory.userId).run();
        });
    };
    if (kind == "changed")
        sql("UPDATE group_bodies SET body = randomblob(length(body)) WHERE client_message_id = ?1"
            " AND ?2 <> ?3");
    else if (kind == "gone")
        sql("DELETE FROM group_bodies WHERE client_message_id = ?1 AND ?2 <> ?3");
    else if (kind == "claimed")
        sql("UPDATE mailbox SET sender = ?3 WHERE recipient = ?2 AND item_id ="
            " (SELECT mailbox_item_id FROM group_bodies WHERE client_message_id = ?1)");
    else if (kind == "moved")
        sql("UPDATE mailbox SET recipient = ?2 WHERE recipient = ?3 AND item_id ="
            " (SELECT mailbox_item_id FROM group_bodies WHERE client_message_id = ?1)");
    else if (kind == "history")
        sql("DELETE FROM mailbox WHERE recipient = ?2 AND item_id ="
            " (SELECT mailbox_item_id FROM group_bodies WHERE client_message_id = ?1) AND ?3 <> ''");
    if (kind == "pointed") {
        // "g:<seq>.<...>": the copy of this message names the body of a later one.
        postShared(_fred, groupId, cmid + "-other", {me});
        const std::string mine = copyOf(me, cmid);
        const std::string other = copyOf(me, cmid + "-other");
        QVERIFY(mine.starts_with("g:") && other.starts_with("g:"));
        setCopy(me, cmid, other.substr(0, other.find('.')) + mine.substr(mine.find('.')));
    }
    if (kind == "resealed") {
        // Mallory opens her own copy's key and seals it to the victim from her own pre-key,
        // under Fred's name and signature.
        const std::string hers = copyOf(_mallory.userId, cmid);
        const std::string senderPrekeyText = [&] {
            const auto lock = _net->lock();
            Statement row = _net->prepare(
                "SELECT sender_prekey FROM group_bodies WHERE client_message_id = ?1");
            row.bind(1, cmid);
            return row.step() ? row.text(0) : std::string();
        }();
        std::array<unsigned char, crypto_box_PUBLICKEYBYTES> fredPrekey {};
        std::size_t length = 0;
        QCOMPARE(sodium_base642bin(fredPrekey.data(), fredPrekey.size(), senderPrekeyText.data(),
                     senderPrekeyText.size(), nullptr, &length, nullptr,
                     sodium_base64_VARIANT_ORIGINAL),
            0);
        const std::string sealedText = hers.substr(hers.rfind('.') + 1);
        std::vector<unsigned char> sealed(sealedText.size());
        QCOMPARE(sodium_base642bin(sealed.data(), sealed.size(), sealedText.data(),
                     sealedText.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
        std::array<unsigned char, crypto_secretbox_KEYBYTES> key {};
        QCOMPARE(crypto_box_open_easy(key.data(), sealed.data() + crypto_box_NONCEBYTES,
                     length - crypto_box_NONCEBYTES, sealed.data(), fredPrekey.data(),
                     _mallory.prekeySecretKey.data()),
            0);
        std::vector<unsigned char> again(crypto_box_NONCEBYTES + crypto_box_MACBYTES + key.size());
        randombytes_buf(again.data(), crypto_box_NONCEBYTES);
        QCOMPARE(crypto_box_easy(again.data() + crypto_box_NONCEBYTES, key.data(), key.size(),
                     again.data(), victim()->identity.prekeyPublicKey.data(),
                     _mallory.prekeySecretKey.data()),
            0);
        const std::string mine = copyOf(me, cmid);
        setCopy(me, cmid, mine.substr(0, mine.rfind('.') + 1) + base64(again));
    }
    pollAll();
    if (kind == "history") {
        const Reply pulled = callHostile(M::Groups::pullMessagesBefore.name,
            Json {{"local_group_id", groupId}, {"before_server_ts", 2000}, {"before_uuid", ""}});
        QVERIFY2(pulled.code == 0, pulled.message.c_str());
        QCOMPARE(pulled.data->get<int>(), 1);
    }
    QCOMPARE(hasMessage(cmid), stored);
    if (kind == "pointed")
        QVERIFY(hasMessage(cmid + "-other"));
    // Every copy of the victim's was read and taken out, whatever became of it.
    QCOMPARE(mailboxCount(), 0);
}

// A member whose row in the directory carries a key that does not check (nothing can be sealed
// to her) gets nothing, and everything the others send to the group still reaches them.
void CoreHostilePeersTest::aMemberWithABrokenKeyStopsNoOne_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("kind");
    QTest::newRow("a text") << "text" << kinds::kMessage;
    QTest::newRow("a reaction") << "react" << kinds::kReaction;
    QTest::newRow("a recall") << "recall" << kinds::kRecall;
    QTest::newRow("leaving") << "leave" << kinds::kGroupLeft;
}
void CoreHostilePeersTest::aMemberWithABrokenKeyStopsNoOne()
{
    QFETCH(QString, action);
    QFETCH(QString, kind);
    const std::string tag = action.toStdString();
    const Identity broken = peer("Brock " + tag);
    const std::string groupId = joinedGroup("gBroken" + tag, {broken.userId});
    QVERIFY(!groupId.empty());
    const std::string me = victim()->identity.userId;
    const auto text = [&] {
        return callHostile(M::Chat::sendText.name,
            Json {{"chat_id", groupId}, {"conv_type", "G"}, {"content_type", "text"},
                {"text", "to the club"}});
    };
    // A text to all, Brock too; then his key is broken and what went is taken out of the
    // mailboxes.
    const Reply first = text();
    QVERIFY2(first.code == 0, first.message.c_str());
    const std::string cmid = (*first.data)["client_message_id"];
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->prepare("UPDATE users SET prekey_signature = ?2 WHERE user_id = ?1")
                .bind(1, broken.userId)
                .bind(2, base64(std::array<unsigned char, 64> {}))
                .run();
            _net->prepare("DELETE FROM mailbox WHERE sender = ?1").bind(1, me).run();
        });
    }
    Reply done;
    if (action == "text") {
        done = text();
        QVERIFY2(done.code == 0, done.message.c_str());
        QCOMPARE((*done.data)["status"].get<std::string>(), std::string("sent"));
    } else if (action == "react") {
        done = callHostile(M::Chat::react.name,
            Json {{"chat_id", groupId}, {"conv_type", "G"}, {"sender_id", me},
                {"client_message_id", cmid}, {"emoji", "👍"}, {"action", "add"}});
    } else if (action == "recall") {
        done = callHostile(M::Chat::recall.name,
            Json {{"chat_id", groupId}, {"client_message_id", cmid}});
    } else {
        done = callHostile(M::Groups::leave.name, groupId);
    }
    QVERIFY2(done.code == 0, done.message.c_str());
    const auto items = [&](const std::string &recipient) {
        const auto lock = _net->lock();
        Statement query = _net->prepare("SELECT count(*) FROM mailbox WHERE recipient = ?1"
                                        " AND sender = ?2 AND kind = ?3");
        query.bind(1, recipient).bind(2, me).bind(3, kind.toStdString());
        query.step();
        return query.integer(0);
    };
    QCOMPARE(items(_fred.userId), std::int64_t(1));
    QCOMPARE(items(broken.userId), std::int64_t(0));
}
