// Polls across three cores on one network directory (this process and two quillmere-peer users):
// a poll reaches every member, each vote and the close reach every member's stored copy, and the
// rules hold for everyone: only members vote, a single-choice vote stands, nothing after the close
// or the deadline, only the creator closes, an anonymous poll never names its voters. Refusals and
// malformed calls change nothing.

#include <sqlite3.h>

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "CoreLibrary.h"
#include "JsonCompare.h"
#include "OwnAccount.h"
#include "PeerProcess.h"
#include "TestRegistry.h"

// Runs a poll through three cores: this process calls the core library directly with JSON text,
// while Bob and Cy are separate PeerProcess instances driven by text commands through run or by
// method calls through call. initTestCase must run first, because it befriends both peers, creates
// one group holding all three, and records the account id, group id and network database path that
// the tests then read. Each test sends a fresh poll through sendPoll, which returns the id only
// once both peers can read the poll from their stored history, so later checks never race the
// delivery. storedPoll and waitStored read a copy back from history context, while detail reads
// the poll state on this side, which the refusal tests snapshot before and after an action.
class CorePollsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void pollReachesEveryMember();
    void votesAndCloseReachEveryMember();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void multipleChoiceTakesEachOptionOnce();
    void votersArePagedAndAnonymousOnesHidden();
    void nonMemberCannotVote();
    void badParametersAreRefused_data();
    void badParametersAreRefused();

private:
    // Serialises params to JSON text and hands it to the loaded core library under the given
    // method name, returning the answer as Json.
    Json call(const std::string &method, const Json &params)
    {
        return CoreLibrary::get().call(method, params.dump());
    }
    // Sends a poll from this side; its client message id once both peers stored it.
    std::string sendPoll(const std::string &mode, int multi, std::int64_t closeTime,
        const Json &options = Json::array({"A. Pizza", "B. Sushi", "C. Salad"}));
    // The poll of a stored copy (this side or a peer's), or null.
    Json storedPoll(PeerProcess *peer, const std::string &sender, const std::string &cmid);
    // Waits until the stored copy satisfies check.
    bool waitStored(PeerProcess *peer, const std::string &sender, const std::string &cmid,
        const std::function<bool(const Json &)> &check);
    // Poll state as this side's core reports it, addressed by the poll's sender and client message
    // id; the refusal tests compare its data before and after an action.
    Json detail(const std::string &sender, const std::string &cmid)
    {
        return call(M::Polls::detail.name, Json {{"sender_id", sender}, {"poll_id", cmid}});
    }
    // The peer votes as itself on a poll this side sent. The poll is addressed as sender id and
    // client message id joined by a colon, and the option goes as text, so a negative index such
    // as -1 passes through unchanged.
    Json vote(PeerProcess &peer, const std::string &cmid, int option)
    {
        return peer.run("vote " + _me + ":" + cmid + " " + std::to_string(option));
    }
    // Number of messages in the group's history, taken from one page of up to 1000; used to show
    // that a refused call stored nothing.
    int storedMessageCount();

    // Holds this side's data, the net directory shared with the peers, and each peer's own
    // directory; QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir _root;
    // Events pushed by this side's core; used to see friend acceptance and the push of this side's
    // own vote.
    EventClient _events;
    PeerProcess _bob;
    PeerProcess _cy;
    // This side's user id, set in initTestCase; every poll here is sent by it.
    std::string _me;
    // Local id of the Lunch group that all three members belong to.
    std::string _group;
    // Path of the network database in the shared directory; nonMemberCannotVote edits its
    // group_members table directly.
    std::string _netDb;
};

namespace {

// Content is JSON text. Parsing with exceptions off yields a discarded value instead of throwing,
// so missing content (parsed as "") or malformed text fails is_object and gives null.
Json pollOfMessage(const Json &message)
{
    const Json content = Json::parse(message.value("content", ""), nullptr, false);
    return content.is_object() && content.contains("poll") ? content["poll"] : Json();
}

} // namespace

void CorePollsTest::initTestCase()
{
    // Nothing else can run until the core library loads; a non-empty result from load fails the
    // whole test case.
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    const QString network = _root.filePath("net");
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());
    _netDb = network.toStdString() + "/network.db";
    // Each peer gets its own data directory but the same network directory as this side.
    QVERIFY2(_bob.start(_root.filePath("bob"), network, "Bob"), qPrintable(_bob.error()));
    QVERIFY2(_cy.start(_root.filePath("cy"), network, "Cy"), qPrintable(_cy.error()));
    // Friendship comes first: this side sends a request, the peer waits up to 5000 ms for it and
    // accepts, and this side waits for the acceptance event before moving to the next peer.
    for (PeerProcess *peer : {&_bob, &_cy}) {
        JSON_COMPARE(call(M::Contacts::addFriend.name, Json {{"chat_id", peer->userIdUtf8()}, {"message", ""}})["code"], 0);
        QVERIFY(!peer->run("wait friendRequest 5000").contains("timeout"));
        JSON_COMPARE(peer->run("accept " + _me)["accepted"][0]["result"]["code"], 0);
        QVERIFY(_events.waitForEvent("friendRequestAccept", 5000).has_value());
    }
    // Both peers are invited at creation; the returned local id keys every poll call that follows.
    const Json created = call(M::Groups::create.name,
        Json {{"group_name", "Lunch"}, {"group_avatar", ""}, {"description", ""},
            {"invited_members", Json::array({_bob.userIdUtf8(), _cy.userIdUtf8()})}});
    _group = created["data"].value("local_group_id", "");
    QVERIFY(!_group.empty());
    // Waiting for both invitations means each peer knows the group before the first poll is sent.
    QVERIFY(!_bob.run("wait groupInviteReceived 5000").contains("timeout"));
    QVERIFY(!_cy.run("wait groupInviteReceived 5000").contains("timeout"));
    // Checks that SQLite can open the network database path that nonMemberCannotVote later writes
    // to.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(_netDb.c_str(), &db), SQLITE_OK);
    sqlite3_close(db);
}

// Returns an empty string both when the core refuses the poll (the full answer is logged) and when
// either peer has not stored it within waitStored's 8000 ms, so callers only test for emptiness.
std::string CorePollsTest::sendPoll(
    const std::string &mode, int multi, std::int64_t closeTime, const Json &options)
{
    const Json sent = call(M::Polls::send.name,
        Json {{"local_group_id", _group}, {"title", "Lunch?"}, {"description", "Pick one"},
            {"options", options}, {"mode", mode}, {"multi_select", multi},
            {"close_time", closeTime}});
    if (sent["code"] != 0) {
        qWarning("send refused: %s", sent.dump().c_str());
        return {};
    }
    const std::string cmid = sent["data"]["client_message_id"];
    // Only arrival is checked here: any object poll in the peer's history counts.
    for (PeerProcess *peer : {&_bob, &_cy})
        if (!waitStored(peer, _me, cmid, [](const Json &p) { return p.is_object(); }))
            return {};
    return cmid;
}

// Asks for history around the message with half_window 1, so the page holds the message and up to
// one neighbour on each side. A peer's call gives the page itself, while this side's answer wraps
// it in data. Matching both id and sender picks the right message among the neighbours.
Json CorePollsTest::storedPoll(PeerProcess *peer, const std::string &sender, const std::string &cmid)
{
    const Json params {{"chat_id", _group}, {"sender_id", sender}, {"client_message_id", cmid},
        {"half_window", 1}};
    const Json page = peer ? peer->call(M::History::context, params)
                           : call(M::History::context.name, params).value("data", Json::array());
    // Anything that is not an array, such as an error answer, is treated as an empty page, which
    // leads to a null result.
    for (const Json &m : page.is_array() ? page : Json::array())
        if (m["client_message_id"] == cmid && m["sender_id"] == sender)
            return pollOfMessage(m);
    return nullptr;
}

bool CorePollsTest::waitStored(PeerProcess *peer, const std::string &sender,
    const std::string &cmid, const std::function<bool(const Json &)> &check)
{
    // Re-runs the check while letting the Qt event loop run, for up to 8000 ms. storedPoll gives
    // null while the message is missing, so each check must accept null without failing.
    return QTest::qWaitFor([&] { return check(storedPoll(peer, sender, cmid)); }, 8000);
}

int CorePollsTest::storedMessageCount()
{
    // Only the length of the data array is used; a missing data field counts as zero messages.
    const Json page = call(M::History::page.name, Json {{"chat_id", _group}, {"limit", 1000}});
    return int(page.value("data", Json::array()).size());
}

void CorePollsTest::pollReachesEveryMember()
{
    // Public, single choice, no deadline.
    const std::string cmid = sendPoll("public", 0, 0);
    QVERIFY(!cmid.empty());
    // A null peer selects this side's own history.
    const Json mine = storedPoll(nullptr, _me, cmid);
    JSON_COMPARE(mine["title"], "Lunch?");
    JSON_COMPARE(mine["description"], "Pick one");
    JSON_COMPARE(mine["options"], Json::array({"A. Pizza", "B. Sushi", "C. Salad"}));
    JSON_COMPARE(mine["mode"], "public");
    JSON_COMPARE(mine["multi_select"], 0);
    JSON_COMPARE(mine["total_votes"], 0);
    JSON_COMPARE(mine["creator_id"], _me);
    for (PeerProcess *peer : {&_bob, &_cy}) {
        const Json theirs = storedPoll(peer, _me, cmid);
        JSON_COMPARE(theirs["options"], mine["options"]);
        JSON_COMPARE(theirs["creator_id"], _me);
        // Each peer's poll list for the group is expected to hold this poll as its first entry,
        // carrying this side as both sender and creator.
        const Json list = peer->call(M::Polls::list,
            Json {{"local_group_id", _group}, {"offset", 0}, {"limit", 50}});
        QVERIFY(list.is_array() && !list.empty());
        JSON_COMPARE(list[0]["client_message_id"], cmid);
        JSON_COMPARE(list[0]["sender_id"], _me);
        JSON_COMPARE(list[0]["creator_id"], _me);
    }
}

void CorePollsTest::votesAndCloseReachEveryMember()
{
    const std::string cmid = sendPoll("public", 0, 0);
    QVERIFY(!cmid.empty());
    // Bob picks 0 and Cy picks 2, then this side also picks 0, giving 2 votes for option 0, 1 for
    // option 2 and 3 in total.
    JSON_COMPARE(vote(_bob, cmid, 0)["code"], 0);
    JSON_COMPARE(vote(_cy, cmid, 2)["code"], 0);
    // Discards earlier events so the wait below sees only what follows this side's own vote.
    _events.drain();
    JSON_COMPARE(call(M::Polls::vote.name, Json {{"local_group_id", _group}, {"sender_id", _me},
                     {"poll_id", cmid}, {"option_index", 0}})["code"], 0);
    // The voter's own copy is pushed at once.
    QVERIFY(_events.waitForEvent("chatMessageNew", 5000).has_value());

    // Keys are option indexes as text. The comparison is exact, so option 1, which nobody picked,
    // must be absent rather than zero.
    const Json counts {{"0", 2}, {"2", 1}};
    const Json d = detail(_me, cmid);
    JSON_COMPARE(d["code"], 0);
    JSON_COMPARE(d["data"]["vote_counts"], counts);
    JSON_COMPARE(d["data"]["total_votes"], 3);
    // my_votes is per member: each copy shows only that member's own picks, as the checks on all
    // three copies below confirm.
    JSON_COMPARE(d["data"]["my_votes"], Json::array({0}));
    for (PeerProcess *peer : {&_bob, &_cy})
        QVERIFY2(waitStored(peer, _me, cmid,
                     [&](const Json &p) { return p.is_object() && p["vote_counts"] == counts; }),
            peer->nickname().toUtf8().constData());
    JSON_COMPARE(storedPoll(&_bob, _me, cmid)["my_votes"], Json::array({0}));
    JSON_COMPARE(storedPoll(&_cy, _me, cmid)["my_votes"], Json::array({2}));
    JSON_COMPARE(storedPoll(nullptr, _me, cmid)["my_votes"], Json::array({0}));

    // The close passes an empty local_group_id and still succeeds; the poll is addressed by sender
    // and poll id.
    JSON_COMPARE(call(M::Polls::close.name, Json {{"local_group_id", ""}, {"sender_id", _me},
                     {"poll_id", cmid}})["code"], 0);
    for (PeerProcess *peer : {&_bob, &_cy})
        QVERIFY(waitStored(peer, _me, cmid,
            [](const Json &p) { return p.is_object() && p["status"] == "closed"; }));
    JSON_COMPARE(storedPoll(nullptr, _me, cmid)["status"], "closed");
    // Closing keeps the tally: Cy's copy still shows 3 votes.
    JSON_COMPARE(storedPoll(&_cy, _me, cmid)["total_votes"], 3);
}

void CorePollsTest::refusalsChangeNothing_data()
{
    QTest::addColumn<QString>("setup");  // what happens to the poll first
    QTest::addColumn<QString>("action"); // what is refused
    QTest::addColumn<int>("code");
    // 400 marks an invalid or late action, and 403 a member acting without the right to.
    QTest::newRow("a single-choice vote cannot be changed") << "bob votes 0" << "bob votes 1" << 400;
    QTest::newRow("the same vote twice") << "bob votes 0" << "bob votes 0" << 400;
    QTest::newRow("an option past the last") << "" << "bob votes 3" << 400;
    QTest::newRow("a negative option") << "" << "bob votes -1" << 400;
    QTest::newRow("a vote after the close") << "close" << "bob votes 0" << 400;
    QTest::newRow("a vote after the deadline") << "expired" << "bob votes 0" << 400;
    QTest::newRow("a member who is not the creator closes") << "" << "bob closes" << 403;
    QTest::newRow("closing twice") << "close" << "close" << 400;
    QTest::newRow("an unknown poll") << "" << "bob votes unknown" << 400;
}

void CorePollsTest::refusalsChangeNothing()
{
    QFETCH(QString, setup);
    QFETCH(QString, action);
    QFETCH(int, code);
    // The expired case sets the deadline one minute ahead, so the poll is accepted when sent. For
    // example, if now is 1000000, the deadline is 1060000, and Bob's clock is later set to
    // 1060001.
    const std::int64_t closeTime = setup == "expired"
        ? QDateTime::currentMSecsSinceEpoch() + 60000
        : 0;
    // Bob's core checks the deadline: its clock moves just past it, and back after the case.
    const auto bobsTimeAgain = qScopeGuard([&] {
        // The guard also runs when a failed check returns early, so Bob's clock is restored in
        // every case.
        if (setup == "expired")
            _bob.run("clock system");
    });
    const std::string cmid = sendPoll("public", 0, closeTime);
    QVERIFY(!cmid.empty());
    if (setup == "bob votes 0")
        JSON_COMPARE(vote(_bob, cmid, 0)["code"], 0);
    else if (setup == "close")
        JSON_COMPARE(call(M::Polls::close.name, Json {{"local_group_id", _group}, {"sender_id", _me},
                         {"poll_id", cmid}})["code"], 0);
    else if (setup == "expired")
        JSON_COMPARE(_bob.run("clock set " + std::to_string(closeTime + 1))["code"], 0);
    // Snapshot of this side's poll state after the setup; the refused action must leave it
    // identical.
    const Json before = detail(_me, cmid)["data"];

    Json answer;
    // The unknown-poll row must be tested before the generic prefix, since it also starts with bob
    // votes.
    if (action.startsWith("bob votes unknown"))
        answer = _bob.run("vote " + _me + ":nosuchpoll 0");
    else if (action.startsWith("bob votes"))
        answer = vote(_bob, cmid, action.section(' ', 2).toInt());
    else if (action == "bob closes")
        answer = _bob.run("close-poll " + _me + ":" + cmid);
    else
        answer = call(M::Polls::close.name, Json {{"local_group_id", _group}, {"sender_id", _me},
            {"poll_id", cmid}});
    JSON_COMPARE(answer["code"], code);
    // Each refusal must also carry a non-empty message.
    QVERIFY(!answer.value("message", "").empty());
    JSON_COMPARE(detail(_me, cmid)["data"], before);
}

void CorePollsTest::multipleChoiceTakesEachOptionOnce()
{
    // multi_select 1 lets Bob hold several options, but picking the same option again is refused
    // with 400.
    const std::string cmid = sendPoll("public", 1, 0);
    QVERIFY(!cmid.empty());
    JSON_COMPARE(vote(_bob, cmid, 0)["code"], 0);
    JSON_COMPARE(vote(_bob, cmid, 2)["code"], 0);
    JSON_COMPARE(vote(_bob, cmid, 2)["code"], 400);
    const Json d = _bob.run("poll-detail " + _me + ":" + cmid)["data"];
    JSON_COMPARE(d["my_votes"], Json::array({0, 2}));
    JSON_COMPARE(d["total_votes"], 2);
    // This side has not voted, so its my_votes is empty even though Bob's copy holds 0 and 2.
    JSON_COMPARE(detail(_me, cmid)["data"]["my_votes"], Json::array());
}

void CorePollsTest::votersArePagedAndAnonymousOnesHidden()
{
    const std::string open = sendPoll("public", 0, 0);
    QVERIFY(!open.empty());
    JSON_COMPARE(vote(_bob, open, 1)["code"], 0);
    JSON_COMPARE(vote(_cy, open, 1)["code"], 0);
    // Pages the voters of one option, as listed by this side's core.
    auto voters = [&](const std::string &cmid, int option, int offset, int limit) {
        return call(M::Polls::voters.name, Json {{"sender_id", _me}, {"poll_id", cmid},
            {"option_index", option}, {"offset", offset}, {"limit", limit}});
    };
    // Bob voted before Cy. With limit 1, offset 0 gives Bob and offset 1 gives Cy; offset 2 is
    // past both voters and gives an empty page, as does option 0, which nobody picked.
    const Json first = voters(open, 1, 0, 1);
    JSON_COMPARE(first["code"], 0);
    JSON_COMPARE(first["data"].size(), 1);
    JSON_COMPARE(first["data"][0]["voter_id"], _bob.userIdUtf8());
    QVERIFY(first["data"][0]["vote_time"].is_number_integer());
    const Json second = voters(open, 1, 1, 1);
    JSON_COMPARE(second["data"][0]["voter_id"], _cy.userIdUtf8());
    JSON_COMPARE(voters(open, 1, 2, 20)["data"], Json::array());
    JSON_COMPARE(voters(open, 0, 0, 20)["data"], Json::array());

    const std::string secret = sendPoll("anonymous", 0, 0);
    QVERIFY(!secret.empty());
    JSON_COMPARE(vote(_bob, secret, 0)["code"], 0);
    // For an anonymous poll the voter list is refused with 403 on this side, and Cy's call returns
    // an error object.
    JSON_COMPARE(voters(secret, 0, 0, 20)["code"], 403);
    JSON_COMPARE(_cy.call(M::Polls::voters, Json {{"sender_id", _me}, {"poll_id", secret},
        {"option_index", 0}, {"offset", 0}, {"limit", 20}}).contains("error"), true);
    // No member's copy names who voted.
    QVERIFY(waitStored(&_cy, _me, secret,
        [](const Json &p) { return p.is_object() && p["total_votes"] == 1; }));
    // The search runs over the whole dumped poll, so Bob's id must appear in no field of this
    // side's copy (null peer) or Cy's.
    for (PeerProcess *peer : {static_cast<PeerProcess *>(nullptr), &_cy}) {
        const Json p = storedPoll(peer, _me, secret);
        QVERIFY(p.dump().find(_bob.userIdUtf8()) == std::string::npos);
    }
}

void CorePollsTest::nonMemberCannotVote()
{
    const std::string cmid = sendPoll("public", 0, 0);
    QVERIFY(!cmid.empty());
    // Cy keeps the poll message but is no longer in the group's directory entry.
    sqlite3 *db = nullptr;
    // The busy timeout lets the statements wait up to 5000 ms if another core holds a lock on the
    // shared file.
    QCOMPARE(sqlite3_open(_netDb.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    const std::string cy = _cy.userIdUtf8();
    // Cy is removed only around the single vote and put back before the answer is checked, with
    // role member and join_time 1.
    const std::string remove = "DELETE FROM group_members WHERE group_id = '" + _group
        + "' AND user_id = '" + cy + "'";
    const std::string restore = "INSERT INTO group_members (group_id, user_id, role, join_time)"
        " VALUES ('" + _group + "', '" + cy + "', 'member', 1)";
    QCOMPARE(sqlite3_exec(db, remove.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    const Json answer = vote(_cy, cmid, 0);
    QCOMPARE(sqlite3_exec(db, restore.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    JSON_COMPARE(answer["code"], 403);
    // The refused vote leaves the count at zero.
    JSON_COMPARE(detail(_me, cmid)["data"]["total_votes"], 0);
}

void CorePollsTest::badParametersAreRefused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("params");
    // GROUP, ME and POLL are replaced in badParametersAreRefused by the real group id, account id
    // and poll id, which the data function has no access to.
    const std::string g = "\"local_group_id\":\"GROUP\"";
    // good holds every send field except the group and starts with a comma, so substr(1) drops
    // that comma when good opens the object, as in the no group row.
    const std::string good = ",\"title\":\"T\",\"description\":\"\",\"options\":[\"A. a\",\"B. b\"],"
                             "\"mode\":\"public\",\"multi_select\":0,\"close_time\":0";
    auto row = [](const char *name, const char *method, const std::string &params) {
        QTest::newRow(name) << QString::fromLatin1(method) << QString::fromStdString(params);
    };
    // An unclosed brace, so the text cannot be parsed.
    row("send: not JSON", M::Polls::send.name, "{");
    row("send: no group", M::Polls::send.name, "{" + good.substr(1) + "}");
    row("send: empty title", M::Polls::send.name,
        "{" + g + ",\"title\":\"  \",\"description\":\"\",\"options\":[\"A. a\",\"B. b\"],"
                  "\"mode\":\"public\",\"multi_select\":0,\"close_time\":0}");
    row("send: one option", M::Polls::send.name,
        "{" + g + ",\"title\":\"T\",\"description\":\"\",\"options\":[\"A. a\"],"
                  "\"mode\":\"public\",\"multi_select\":0,\"close_time\":0}");
    row("send: an empty option", M::Polls::send.name,
        "{" + g + ",\"title\":\"T\",\"description\":\"\",\"options\":[\"A. a\",\" \"],"
                  "\"mode\":\"public\",\"multi_select\":0,\"close_time\":0}");
    row("send: the same option twice", M::Polls::send.name,
        "{" + g + ",\"title\":\"T\",\"description\":\"\",\"options\":[\"A. a\",\"A. a\"],"
                  "\"mode\":\"public\",\"multi_select\":0,\"close_time\":0}");
    row("send: options not texts", M::Polls::send.name,
        "{" + g + ",\"title\":\"T\",\"description\":\"\",\"options\":[1,2],"
                  "\"mode\":\"public\",\"multi_select\":0,\"close_time\":0}");
    row("send: unknown mode", M::Polls::send.name,
        "{" + g + ",\"title\":\"T\",\"description\":\"\",\"options\":[\"A. a\",\"B. b\"],"
                  "\"mode\":\"secret\",\"multi_select\":0,\"close_time\":0}");
    row("send: multi_select 2", M::Polls::send.name,
        "{" + g + ",\"title\":\"T\",\"description\":\"\",\"options\":[\"A. a\",\"B. b\"],"
                  "\"mode\":\"public\",\"multi_select\":2,\"close_time\":0}");
    row("send: close_time a text", M::Polls::send.name,
        "{" + g + ",\"title\":\"T\",\"description\":\"\",\"options\":[\"A. a\",\"B. b\"],"
                  "\"mode\":\"public\",\"multi_select\":0,\"close_time\":\"soon\"}");
    row("send: a group not known here", M::Polls::send.name,
        "{\"local_group_id\":\"nosuchgroup\"" + good + "}");
    row("vote: no option", M::Polls::vote.name,
        "{\"local_group_id\":\"\",\"sender_id\":\"ME\",\"poll_id\":\"POLL\"}");
    row("vote: option a text", M::Polls::vote.name,
        "{\"local_group_id\":\"\",\"sender_id\":\"ME\",\"poll_id\":\"POLL\",\"option_index\":\"0\"}");
    row("vote: empty poll id", M::Polls::vote.name,
        "{\"local_group_id\":\"\",\"sender_id\":\"ME\",\"poll_id\":\"\",\"option_index\":0}");
    // Every field is well formed here; only the group differs from the poll's.
    row("vote: another group", M::Polls::vote.name,
        "{\"local_group_id\":\"other\",\"sender_id\":\"ME\",\"poll_id\":\"POLL\",\"option_index\":0}");
    row("close: no sender", M::Polls::close.name, "{\"local_group_id\":\"\",\"poll_id\":\"POLL\"}");
    row("detail: no poll id", M::Polls::detail.name, "{\"sender_id\":\"ME\"}");
    row("voters: negative offset", M::Polls::voters.name,
        "{\"sender_id\":\"ME\",\"poll_id\":\"POLL\",\"option_index\":0,\"offset\":-1,\"limit\":20}");
    row("voters: limit 0", M::Polls::voters.name,
        "{\"sender_id\":\"ME\",\"poll_id\":\"POLL\",\"option_index\":0,\"offset\":0,\"limit\":0}");
    row("voters: an option past the last", M::Polls::voters.name,
        "{\"sender_id\":\"ME\",\"poll_id\":\"POLL\",\"option_index\":9,\"offset\":0,\"limit\":20}");
    row("list: no group", M::Polls::list.name, "{\"offset\":0,\"limit\":50}");
    row("list: a group not known here", M::Polls::list.name,
        "{\"local_group_id\":\"nosuchgroup\",\"offset\":0,\"limit\":50}");
    row("list: limit a text", M::Polls::list.name,
        "{\"local_group_id\":\"GROUP\",\"offset\":0,\"limit\":\"50\"}");
}

void CorePollsTest::badParametersAreRefused()
{
    QFETCH(QString, method);
    QFETCH(QString, params);
    // The poll is sent on the first row and kept in a static across all rows; if that send fails,
    // poll stays empty and the next row tries again.
    static std::string poll;
    if (poll.empty())
        poll = sendPoll("public", 0, 0);
    QVERIFY(!poll.empty());
    std::string text = params.toStdString();
    // "ME" is matched with its quotes so that only the whole value is replaced, never text that
    // merely contains those letters.
    for (const auto &[from, to] : {std::pair<std::string, std::string> {"GROUP", _group},
             {"\"ME\"", "\"" + _me + "\""}, {"POLL", poll}}) {
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), to);
    }
    // Both the message count and the poll state are read before the call and must be unchanged
    // after it.
    const int messages = storedMessageCount();
    const Json before = detail(_me, poll)["data"];
    // The parameters go to the core as raw text rather than through call, so the malformed row
    // reaches the core unparsed.
    const Json answer = CoreLibrary::get().call(method.toStdString(), text);
    JSON_COMPARE(answer["code"], 400);
    QVERIFY(!answer.value("message", "").empty());
    QCOMPARE(storedMessageCount(), messages);
    JSON_COMPARE(detail(_me, poll)["data"], before);
}

QUILLMERE_TEST(CorePollsTest)
#include "tst_core_polls.moc"
