// The receive path against hostile peers: other users of the same network directory who write
// validly signed (and sealed) items of every kind into the victim's mailbox. The victim is a core
// in this process (its objects linked in); the attackers write with the core's own posting code,
// so every item is as real as a peer's. Each case checks that the victim survives, keeps
// receiving, and shows nothing forged; and the limits, replays and confidentiality rules.

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include "CoreLibrary.h"
#include "MailboxVictim.h"
#include "TestRegistry.h"
#include "JsonCompare.h"
#include "abi/dispatch.h"
#include "account/identity.h"
#include "account/session.h"
#include "infra/log.h"
#include "infra/records.h"
#include "infra/safejson.h"
#include "infra/text.h"
#include "methods/burn.h"
#include "methods/methods.h"
#include "methods/polls.h"
#include "net/assets.h"
#include "net/inbox.h"
#include "net/kinds.h"
#include "net/network.h"
#include "net/outbox.h"

using namespace qmcore;

namespace {

std::mutex logMutex;
std::vector<std::string> logLines;

void captureLog(const char *line)
{
    std::lock_guard lock(logMutex);
    logLines.emplace_back(line);
}

std::vector<std::string> takeLog()
{
    std::lock_guard lock(logMutex);
    return std::exchange(logLines, {});
}

std::string deep(int depth)
{
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

// Every row of every table of a SQLite file, as text: what "the store was not touched" compares.
std::string dumpStore(const std::string &path)
{
    sqlite3 *db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "(cannot open)";
    }
    std::vector<std::string> tables;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
        &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW)
        tables.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    for (const std::string &table : tables) {
        out += "# " + table + "\n";
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &stmt, nullptr);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto *text = sqlite3_column_text(stmt, c);
                out += text ? reinterpret_cast<const char *>(text) : "(null)";
                out += "|";
            }
            out += "\n";
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

// A mailbox read held where it drops its first item of no known kind: after it took the items,
// before it writes anything. The log line is its only signal, so the core needs no hook.
struct HeldRead
{
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = false;
    bool reached = false;
    bool released = false;
};

HeldRead &heldRead()
{
    static HeldRead held;
    return held;
}

// The worker has been sent to the hold point: once it is there, the account's data is
// deleted on a thread of its own and given two seconds (left alone it ends long before),
// then the worker is let go and joined.
struct DeletionWhileHeld
{
    bool reached = false;
    // The deletion answered while the worker was still held.
    bool deletedFirst = false;
    Reply reply;
};

DeletionWhileHeld deleteWhileHeld(std::thread &worker)
{
    HeldRead &held = heldRead();
    DeletionWhileHeld out;
    {
        std::unique_lock lock(held.mutex);
        out.reached = held.changed.wait_for(lock, std::chrono::seconds(20), [&] { return held.reached; });
    }
    std::future<Reply> deletion;
    if (out.reached) {
        deletion = std::async(std::launch::async, [] { return session::deleteAccountData(); });
        out.deletedFirst = deletion.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    }
    {
        std::lock_guard lock(held.mutex);
        held.released = true;
        held.changed.notify_all();
    }
    worker.join();
    if (deletion.valid())
        out.reply = deletion.get();
    return out;
}

// The armed hold, once: the calling thread waits there until the test lets it go.
void holdHere()
{
    HeldRead &held = heldRead();
    std::unique_lock lock(held.mutex);
    if (!held.armed || held.reached)
        return;
    held.reached = true;
    held.changed.notify_all();
    held.changed.wait(lock, [&] { return held.released; });
}

void holdAtUnknownKind(const char *line)
{
    captureLog(line);
    if (std::string_view(line).find("no handler for its kind") != std::string_view::npos)
        holdHere();
}

// A file fetch held where it starts, after its call took the account: only the fetch of a thread
// that asked for it, not one of the mailbox thread.
thread_local bool holdMyFetch = false;

void holdAtFetch(const char *line)
{
    captureLog(line);
    if (holdMyFetch
        && std::string_view(line).find("asset: fetching the file of message") != std::string_view::npos)
        holdHere();
}

// What is left under a folder that should be gone: its first entry, the folder itself, or "".
std::string leftOf(const std::string &dir)
{
    std::error_code error;
    if (!std::filesystem::exists(dir, error))
        return {};
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir, error))
        return entry.path().string();
    return dir;
}

std::string readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

class CoreInboxTest : public QObject, protected MailboxVictim
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void unknownKindIsDroppedWithoutTouchingTheStore();
    void friendsMessageArrives();
    void messageTimesStayNearTheirItemsTime_data();
    void messageTimesStayNearTheirItemsTime();
    void changeWindowsHoldForAnyTimes_data();
    void changeWindowsHoldForAnyTimes();
    void malformedItemsAreDroppedAndTheNextArrives_data();
    void malformedItemsAreDroppedAndTheNextArrives();
    void fuzzedItemsOfEveryKind();
    void strangerAndBlockedUserCannotWrite();
    void forgedSenderIsRefused();
    void groupItemsNeedMembersAndRoles();
    void replayedAndOutOfTimeItemsAreDropped();
    void limitsHold();
    void receiptsCountOnlyFromTheRecipient_data();
    void receiptsCountOnlyFromTheRecipient();
    void largestRowIdBlocksNothing();
    void itemThatStoppedTheCoreIsSkipped();
    void storeFaultsOfItemsHandledAloneAreNoStop_data();
    void storeFaultsOfItemsHandledAloneAreNoStop();
    void bodiesAreSealedAndGoneAfterDelivery();
    void groupBodyIsKeptOnceUntilItsLastCopyGoes();
    void unfinishedSendsEndFailed();
    void messageLookupsUseTheirIndexes_data();
    void messageLookupsUseTheirIndexes();
    // Delete the victim's account: the last cases.
    void deletionWaitsForTheReadUnderWay();
    void deletionWaitsForTheFetchUnderWay();

private:
    std::string storePath() { return victim()->userDir + "/account.db"; }

    Identity _mallory; // a stranger
};

// A message's own time is the sender's to write: one far from its item's signed time (or past
// the ends of the integers) takes the item's time, and a minute of clock skew stays as written.
void CoreInboxTest::messageTimesStayNearTheirItemsTime_data()
{
    QTest::addColumn<qint64>("offset"); // from the item's time; 0 with extreme set
    QTest::addColumn<int>("extreme");   // -1 INT64_MIN, 1 INT64_MAX
    QTest::addColumn<bool>("kept");
    QTest::newRow("as sent") << qint64(0) << 0 << true;
    QTest::newRow("a minute behind") << qint64(-60 * 1000) << 0 << true;
    QTest::newRow("a minute ahead") << qint64(60 * 1000) << 0 << true;
    QTest::newRow("three hours behind") << qint64(-3 * 3600 * 1000) << 0 << false;
    QTest::newRow("23 hours ahead") << qint64(23LL * 3600 * 1000) << 0 << false;
    QTest::newRow("two days ahead") << qint64(2LL * 24 * 3600 * 1000) << 0 << false;
    QTest::newRow("a year behind") << qint64(-365LL * 24 * 3600 * 1000) << 0 << false;
    QTest::newRow("largest integer") << qint64(0) << 1 << false;
    QTest::newRow("smallest integer") << qint64(0) << -1 << false;
}
void CoreInboxTest::messageTimesStayNearTheirItemsTime()
{
    QFETCH(qint64, offset);
    QFETCH(int, extreme);
    QFETCH(bool, kept);
    const std::int64_t when = nowMs();
    const std::int64_t claimed = extreme > 0 ? std::numeric_limits<std::int64_t>::max()
        : extreme < 0                        ? std::numeric_limits<std::int64_t>::min()
                                             : when + offset;
    const std::string id = "timed-" + std::to_string(claimed);
    Json body = messageBody(id, "when?");
    body["timestamp"] = claimed;
    post(_fred, kinds::kMessage, body.dump(), {}, when);
    QCOMPARE(inbox::pollOnce(), 1);
    Database &db = *victim()->db;
    const auto lock = db.lock();
    Statement row = db.prepare("SELECT timestamp FROM messages WHERE client_message_id = ?1");
    row.bind(1, id);
    QVERIFY(row.step());
    QCOMPARE(row.integer(0), kept ? claimed : when);
}

// The recall and edit windows: from the message's time, whatever two times they are given.
void CoreInboxTest::changeWindowsHoldForAnyTimes_data()
{
    QTest::addColumn<qint64>("since");
    QTest::addColumn<qint64>("at");
    QTest::addColumn<bool>("within");
    const qint64 now = 1'700'000'000'000;
    const qint64 window = records::kRecallWindowMs;
    QTest::newRow("at the start") << now << now << true;
    QTest::newRow("just before the end") << now << now + window - 1 << true;
    QTest::newRow("at the end") << now << now + window << false;
    QTest::newRow("a clock a minute behind") << now + 60'000 << now << true;
    QTest::newRow("a time twice the skew ahead") << now + 2 * records::kMaxTimeSkewMs << now << false;
    QTest::newRow("a time 23 hours ahead") << now + 23LL * 3600 * 1000 << now << false;
    QTest::newRow("smallest integer") << std::numeric_limits<qint64>::min() << now << false;
    QTest::newRow("largest integer") << std::numeric_limits<qint64>::max() << now << false;
    QTest::newRow("at the smallest") << now << std::numeric_limits<qint64>::min() << false;
}
void CoreInboxTest::changeWindowsHoldForAnyTimes()
{
    QFETCH(qint64, since);
    QFETCH(qint64, at);
    QFETCH(bool, within);
    QCOMPARE(records::withinWindow(since, at, records::kRecallWindowMs), within);
}

void CoreInboxTest::initTestCase()
{
    // The test variant of the library, loaded before the victim's stores open, puts its file
    // layer under SQLite for this process too: its full disk then reaches the victim's writes.
    const std::string loaded = CoreLibrary::load();
    QVERIFY2(loaded.empty(), loaded.c_str());
    setLogSink(captureLog);
    const std::string failed = startVictim(false);
    QVERIFY2(failed.empty(), failed.c_str());
    _mallory = peer("Mallory");
}

void CoreInboxTest::cleanupTestCase()
{
    setLogSink(nullptr);
}

void CoreInboxTest::unknownKindIsDroppedWithoutTouchingTheStore()
{
    // The inbox's own tables exist once it has read anything.
    postJson(_fred, kinds::kMessage, messageBody("warm-up", "hello"));
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(hasMessage("warm-up"));
    takeLog();

    const std::string before = dumpStore(storePath());
    postJson(_fred, "telepathy", Json {{"thought", "pssst"}});
    QCOMPARE(inbox::pollOnce(), 1);
    QCOMPARE(dumpStore(storePath()), before);
    QCOMPARE(mailboxCount(), 0);
    const std::vector<std::string> log = takeLog();
    QCOMPARE(int(log.size()), 1);
    QVERIFY2(log[0].find("unknown kind") != std::string::npos, log[0].c_str());
    QVERIFY(log[0].find("pssst") == std::string::npos);
}

void CoreInboxTest::friendsMessageArrives()
{
    postJson(_fred, kinds::kMessage, messageBody("plain-1", "how are you"));
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(hasMessage("plain-1"));
}

void CoreInboxTest::malformedItemsAreDroppedAndTheNextArrives_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("body");
    const std::string deepText = deep(50000);
    const Json message = messageBody("forged", "forged");
    auto with = [&](const char *key, const Json &value) {
        Json body = message;
        body[key] = value;
        return QByteArray::fromStdString(body.dump());
    };
    const std::string kMessage = kinds::kMessage;
    // Deep nesting, in the body and in the content, each followed by another key.
    QTest::newRow("deep body") << QString::fromStdString(kMessage)
                               << QByteArray::fromStdString(
                                      R"({"x":)" + deepText + R"(,"client_message_id":"forged"})");
    QTest::newRow("deep content") << QString::fromStdString(kMessage)
                                  << with("content", R"({"text":"x","y":)" + deepText + "}");
    QTest::newRow("deep metadata")
        << QString::fromStdString(kMessage) << with("metadata", R"({"y":)" + deepText + "}");
    QTest::newRow("truncated body") << QString::fromStdString(kMessage)
                                    << QByteArray::fromStdString(message.dump().substr(0, 40));
    QTest::newRow("body not an object") << QString::fromStdString(kMessage) << QByteArray("[1,2]");
    QTest::newRow("content not JSON") << QString::fromStdString(kMessage) << with("content", "{\"");
    QTest::newRow("content too long")
        << QString::fromStdString(kMessage)
        << with("content", Json {{"text", std::string(40000, 'a')}}.dump());
    QTest::newRow("id a number") << QString::fromStdString(kMessage) << with("client_message_id", 7);
    QTest::newRow("content an object")
        << QString::fromStdString(kMessage) << with("content", Json {{"text", "x"}});
    QTest::newRow("bad asset") << QString::fromStdString(kMessage)
                               << QByteArray::fromStdString(
                                      Json {{"chat_type", "P"}, {"client_message_id", "forged"},
                                          {"content", R"({"image":{"file_ext":".png"}})"},
                                          {"content_type", "image"}, {"asset", {{"size", "x"}}}}
                                          .dump());
    // Wrong types in every other kind: handled or dropped, never blocking.
    for (const char *kind : {kinds::kFriendRequest, kinds::kFriendAccept, kinds::kFriendReject,
             kinds::kFriendDeleted, kinds::kProfile, kinds::kGroupInvite, kinds::kGroupUpdate}) {
        const std::string name(kind);
        QTest::newRow((name + " numbers").c_str())
            << QString(kind)
            << QByteArray::fromStdString(Json {{"message", 5}, {"user", {{"user_id", 1},
                                                                 {"nickname", 123}}},
                {"group", {{"group_id", 9}, {"name", false}}}, {"inviter_nickname", Json::array()}}
                                             .dump());
        QTest::newRow((name + " deep").c_str())
            << QString(kind) << QByteArray::fromStdString(R"({"user":)" + deepText + R"(,"a":1})");
        QTest::newRow((name + " wrong shapes").c_str())
            << QString(kind)
            << QByteArray::fromStdString(
                   Json {{"message", Json::object()}, {"user", "me"}, {"group", Json::array()}}.dump());
    }
}

void CoreInboxTest::malformedItemsAreDroppedAndTheNextArrives()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, body);
    // The peer who sends its own profile with a wrong-typed nickname is known, so that the
    // profile is read at all.
    const std::string nickname = [&] {
        Database &db = *victim()->db;
        const auto lock = db.lock();
        Statement row = db.prepare("SELECT nickname FROM people WHERE user_id = ?1");
        row.bind(1, _fred.userId);
        return row.step() ? row.text(0) : std::string();
    }();
    post(_fred, kind.toStdString(), body.toStdString());
    QCOMPARE(inbox::pollOnce(), 1);
    QCOMPARE(mailboxCount(), 0);
    // A friend stays a friend (only friend_deleted ends that, whatever else it holds).
    if (kind.toStdString() != kinds::kFriendDeleted)
        QCOMPARE(relationship(_fred.userId), int(records::Friend));
    else
        setRelationship(_fred.userId, records::Friend);
    const std::string next = "after-" + net::newId("");
    postJson(_fred, kinds::kMessage, messageBody(next, "still here"));
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(!hasMessage("forged"));
    QVERIFY(hasMessage(next));
    // Nothing forged renamed the friend.
    Database &db = *victim()->db;
    const auto lock = db.lock();
    Statement row = db.prepare("SELECT nickname FROM people WHERE user_id = ?1");
    row.bind(1, _fred.userId);
    QVERIFY(row.step());
    QCOMPARE(row.text(0), nickname);
}

namespace {

// Real-shaped bodies of every kind, as the cores write them.
std::vector<std::pair<std::string, Json>> realItems(const Identity &from, const std::string &group)
{
    const Json user = MailboxVictim::userOf(from);
    const Json told
        = Json {{"group_id", group}, {"name", "G"}, {"description", ""}, {"avatar", ""},
            {"owner_user_id", from.userId}, {"member_count", 2}, {"create_time", 1}};
    return {
        {kinds::kMessage,
            Json {{"chat_type", "P"}, {"client_message_id", "fuzz"},
                {"content", R"({"text":"hi","link_preview":{"url":"http://x"}})"},
                {"content_type", "text"}, {"timestamp", 1}, {"metadata", R"({"reply":{}})"}}},
        {kinds::kMessage,
            Json {{"chat_type", "P"}, {"client_message_id", "fuzz"},
                {"content", R"({"text":"","image":{"file_url":"asset:x","file_ext":".png"}})"},
                {"content_type", "image"}, {"timestamp", 1}, {"metadata", ""},
                {"asset", {{"asset_id", std::string(32, 'a')}, {"key", "AAAA"},
                              {"header", "AAAA"}, {"size", 10}, {"file_ext", ".png"}}}}},
        {kinds::kFriendRequest, Json {{"message", "hello"}, {"user", user}}},
        {kinds::kFriendAccept, Json {{"user", user}}},
        {kinds::kFriendReject, Json::object()},
        {kinds::kFriendDeleted, Json::object()},
        {kinds::kProfile, Json {{"user", user}}},
        {kinds::kGroupInvite, Json {{"group", told}, {"inviter_nickname", "F"}}},
        {kinds::kGroupUpdate, Json {{"group", told}}},
    };
}

// One random change of a JSON value: a value of another type, a deep or huge one, a key gone.
void mutate(Json &value, std::mt19937 &random)
{
    if (value.is_object() && !value.empty() && random() % 4 != 0) {
        auto it = value.begin();
        std::advance(it, random() % value.size());
        if (random() % 5 == 0) {
            value.erase(it.key());
            return;
        }
        mutate(*it, random);
        return;
    }
    switch (random() % 7) {
    case 0: value = 123456789; break;
    case 1: value = Json::array({1, "x", nullptr}); break;
    case 2: value = std::string(70000, 'z'); break;
    case 3: value = Json::parse(deep(70)); break;
    case 4: value = nullptr; break;
    case 5: value = -1.5; break;
    default: value = "\u0000\"{[" ; break;
    }
}

} // namespace

void CoreInboxTest::fuzzedItemsOfEveryKind()
{
    std::mt19937 random(20261215);
    const auto items = realItems(_fred, "g-fuzz");
    for (int round = 0; round < 120; ++round) {
        const auto &[kind, original] = items[std::size_t(round) % items.size()];
        Json body = original;
        for (int changes = 1 + int(random() % 3); changes > 0; --changes)
            mutate(body, random);
        std::string text = body.dump();
        // Now and then cut short, as a truncated write would leave it.
        if (random() % 6 == 0)
            text.resize(random() % (text.size() + 1));
        if (text.size() > net::kMaxItemBytes)
            text.resize(net::kMaxItemBytes);
        post(_fred, kind, text);
    }
    while (inbox::pollOnce() > 0) { }
    QCOMPARE(mailboxCount(), 0);
    // Whatever those did, the friend is made a friend again and is heard.
    setRelationship(_fred.userId, records::Friend);
    const std::string next = "after-fuzz-" + net::newId("");
    postJson(_fred, kinds::kMessage, messageBody(next, "still here"));
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(hasMessage(next));
}

void CoreInboxTest::strangerAndBlockedUserCannotWrite()
{
    postJson(_mallory, kinds::kMessage, messageBody("from-stranger", "buy now"));
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(!hasMessage("from-stranger"));

    setRelationship(_fred.userId, records::Blocked);
    postJson(_fred, kinds::kMessage, messageBody("while-blocked", "hello?"));
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(!hasMessage("while-blocked"));
    setRelationship(_fred.userId, records::Friend);
}

void CoreInboxTest::forgedSenderIsRefused()
{
    // Mallory signs and seals as herself but writes Fred's name as the sender.
    Identity forger = _mallory;
    forger.userId = _fred.userId;
    post(forger, kinds::kMessage, messageBody("forged-sender", "it is me, Fred").dump());
    takeLog();
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(!hasMessage("forged-sender"));
    const std::vector<std::string> log = takeLog();
    QCOMPARE(int(log.size()), 1);
    QVERIFY2(log[0].find("signature") != std::string::npos, log[0].c_str());
}

void CoreInboxTest::groupItemsNeedMembersAndRoles()
{
    // A group in the directory: Fred owns it, Gina and the victim are members.
    const Identity gina = peer("Gina");
    const std::string groupId = net::newId("g");
    const std::string me = victim()->identity.userId;
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->prepare("INSERT INTO groups (group_id, name, owner_user_id, create_time,"
                          " update_time) VALUES (?1, 'Climbing', ?2, 1, 1)")
                .bind(1, groupId)
                .bind(2, _fred.userId)
                .run();
            for (const auto &[id, role] : {std::pair {_fred.userId, "owner"},
                     std::pair {gina.userId, "member"}, std::pair {me, "member"}})
                _net->prepare("INSERT INTO group_members (group_id, user_id, role, join_time)"
                              " VALUES (?1, ?2, ?3, 1)")
                    .bind(1, groupId)
                    .bind(2, id)
                    .bind(3, role)
                    .run();
        });
    }
    auto localName = [&]() -> std::optional<std::string> {
        Database &db = *victim()->db;
        const auto lock = db.lock();
        Statement row = db.prepare("SELECT name FROM groups WHERE local_group_id = ?1");
        row.bind(1, groupId);
        if (!row.step())
            return std::nullopt;
        return row.text(0);
    };
    const Json told = Json {{"group_id", groupId}, {"name", "Climbing"}, {"description", ""},
        {"avatar", ""}};
    // A stranger's invitation to a group they are not in makes nothing.
    postJson(_mallory, kinds::kGroupInvite, Json {{"group", told}, {"inviter_nickname", "M"}});
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(!localName());
    // A member who is no friend here puts the victim in no group either.
    Json renamed = told;
    renamed["name"] = "Free crypto";
    postJson(gina, kinds::kGroupInvite, Json {{"group", renamed}, {"inviter_nickname", "G"}});
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(!localName());
    // A friend's invitation (Fred is a member) brings the group, with the directory's name
    // (not the item's).
    postJson(_fred, kinds::kGroupInvite, Json {{"group", renamed}, {"inviter_nickname", "F"}});
    QCOMPARE(inbox::pollOnce(), 1);
    QCOMPARE(localName().value_or("(none)"), std::string("Climbing"));
    // A plain member cannot rename it; a non-member cannot post into it.
    postJson(gina, kinds::kGroupUpdate, Json {{"group", renamed}});
    Json intruder = messageBody("intruder", "hi all");
    intruder["chat_type"] = "G";
    intruder["group_id"] = groupId;
    postJson(_mallory, kinds::kMessage, intruder);
    Json member = intruder;
    member["client_message_id"] = "member-says";
    postJson(gina, kinds::kMessage, member);
    QCOMPARE(inbox::pollOnce(), 3);
    QCOMPARE(localName().value_or("(none)"), std::string("Climbing"));
    QVERIFY(!hasMessage("intruder"));
    QVERIFY(hasMessage("member-says"));
    // The owner's rename counts once the directory has it.
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->prepare("UPDATE groups SET name = 'Bouldering' WHERE group_id = ?1")
                .bind(1, groupId)
                .run();
        });
    }
    Json owners = told;
    owners["name"] = "Bouldering";
    postJson(_fred, kinds::kGroupUpdate, Json {{"group", owners}});
    QCOMPARE(inbox::pollOnce(), 1);
    QCOMPARE(localName().value_or("(none)"), std::string("Bouldering"));
}

void CoreInboxTest::replayedAndOutOfTimeItemsAreDropped()
{
    // Fred ends the friendship; the captured item, replayed after they became friends again,
    // ends nothing.
    const std::string captured = net::newId("");
    const std::int64_t when = nowMs();
    post(_fred, kinds::kFriendDeleted, "{}", captured, when);
    QCOMPARE(inbox::pollOnce(), 1);
    QCOMPARE(relationship(_fred.userId), int(records::None));
    setRelationship(_fred.userId, records::Friend);
    post(_fred, kinds::kFriendDeleted, "{}", captured, when);
    QCOMPARE(inbox::pollOnce(), 1);
    QCOMPARE(relationship(_fred.userId), int(records::Friend));
    // Far in the past or the future: dropped too.
    const std::int64_t day = 24LL * 60 * 60 * 1000;
    post(_fred, kinds::kFriendDeleted, "{}", net::newId(""), nowMs() - 40 * day);
    post(_fred, kinds::kFriendDeleted, "{}", net::newId(""), nowMs() + day);
    QCOMPARE(inbox::pollOnce(), 2);
    QCOMPARE(relationship(_fred.userId), int(records::Friend));
}

void CoreInboxTest::limitsHold()
{
    // The sender is told when an item is over the cap.
    bool refused = false;
    try {
        post(_fred, kinds::kMessage, std::string(net::kMaxItemBytes + 1, ' '));
    } catch (const MethodError &e) {
        refused = e.code() == CodeTooLarge;
    }
    QVERIFY(refused);
    // A huge row written around the sending code is neither loaded nor kept.
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->prepare("INSERT INTO mailbox (recipient, sender, kind, item_id, sent_at, body,"
                          " signature, create_time) VALUES (?1, ?2, 'message', 'x', ?3,"
                          " hex(zeroblob(1000000)), '', 0)")
                .bind(1, victim()->identity.userId)
                .bind(2, _fred.userId)
                .bind(3, nowMs())
                .run();
        });
    }
    QCOMPARE(inbox::pollOnce(), 1);
    QCOMPARE(mailboxCount(), 0);
    // The reader takes a bounded batch at a time.
    for (int i = 0; i < 40; ++i)
        postJson(_fred, kinds::kMessage, messageBody("batch-" + std::to_string(i), "x"));
    QCOMPARE(inbox::pollOnce(), 32);
    QCOMPARE(inbox::pollOnce(), 8);
    QVERIFY(hasMessage("batch-39"));
}

// A receipt marks one's message delivered only from the conversation's other side: a receipt
// of another user, friend or stranger, naming that message changes nothing.
void CoreInboxTest::receiptsCountOnlyFromTheRecipient_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("the recipient") << "recipient" << true;
    QTest::newRow("another friend") << "friend" << false;
    QTest::newRow("a stranger") << "stranger" << false;
}
void CoreInboxTest::receiptsCountOnlyFromTheRecipient()
{
    QFETCH(QString, from);
    QFETCH(bool, delivered);
    Identity olga = peer("Olga");
    setRelationship(olga.userId, records::Friend);
    const Params params(M::Chat::sendText.name, "");
    const outbox::Target target = outbox::resolve(params, *victim(), "P", _fred.userId);
    records::NewMessage message;
    message.content = Json {{"text", "see you at the crag"}}.dump();
    message.contentType = "text";
    message.timestamp = nowMs();
    const outbox::Sent sent = outbox::send(*victim(), target, message);
    QVERIFY(sent.failure.empty());
    const std::string cmid = sent.message["client_message_id"];
    const Identity &sender = from == "recipient" ? _fred : from == "friend" ? olga : _mallory;
    const std::int64_t at = nowMs() - 5;
    post(sender, kinds::kDelivered, Json {{"chat_type", "P"}, {"client_message_id", cmid}}.dump(),
        {}, at);
    QCOMPARE(inbox::pollOnce(), 1);
    Database &db = *victim()->db;
    const auto lock = db.lock();
    Statement row = db.prepare("SELECT delivered_at, status FROM messages WHERE client_message_id = ?1");
    row.bind(1, cmid);
    QVERIFY(row.step());
    QCOMPARE(row.integer(0), delivered ? at : std::int64_t(0));
    QCOMPARE(row.text(1), std::string("sent"));
}

void CoreInboxTest::largestRowIdBlocksNothing()
{
    // A row at the largest row id, for the victim and for nobody in particular.
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->exec("INSERT OR REPLACE INTO mailbox (seq, recipient, sender, kind, body,"
                       " signature, create_time) VALUES (9223372036854775807, 'nobody', 'x', 'message', '',"
                       " '', 0)");
            _net->prepare("INSERT OR REPLACE INTO mailbox (seq, recipient, sender, kind, body,"
                          " signature, create_time) VALUES (9223372036854775806, ?1, 'x', 'message', '', '',"
                          " 0)")
                .bind(1, victim()->identity.userId)
                .run();
        });
    }
    QCOMPARE(inbox::pollOnce(), 1);
    // Items still go in, and still come out.
    for (int i = 0; i < 3; ++i)
        postJson(_fred, kinds::kMessage, messageBody("after-max-" + std::to_string(i), "x"));
    QCOMPARE(inbox::pollOnce(), 3);
    QVERIFY(hasMessage("after-max-2"));
    const auto lock = _net->lock();
    _net->transaction([&] { _net->exec("DELETE FROM mailbox WHERE recipient = 'nobody'"); });
}

void CoreInboxTest::itemThatStoppedTheCoreIsSkipped()
{
    // As the inbox finds it after the core stopped twice on this item: once in its batch, once
    // handling it alone.
    const std::string poison = net::newId("");
    {
        Database &db = *victim()->db;
        const auto lock = db.lock();
        db.transaction([&] {
            db.prepare("INSERT INTO inflight_items (sender, item_id, attempts, alone)"
                       " VALUES (?1, ?2, 2, 1)")
                .bind(1, _fred.userId)
                .bind(2, poison)
                .run();
        });
    }
    post(_fred, kinds::kMessage, messageBody("poison", "boom").dump(), poison);
    postJson(_fred, kinds::kMessage, messageBody("after-poison", "fine"));
    takeLog();
    QCOMPARE(inbox::pollOnce(), 2);
    QVERIFY(!hasMessage("poison"));
    QVERIFY(hasMessage("after-poison"));
    bool logged = false;
    for (const std::string &line : takeLog())
        logged = logged || line.find("stopped the core") != std::string::npos;
    QVERIFY(logged);
}

// The disk fills as an item is handled alone, after the crash guard counted the attempt and
// before its count can be taken back; space returns before the next read. However often that
// happens, no text is taken for one that stopped the core: each arrives once.
void CoreInboxTest::storeFaultsOfItemsHandledAloneAreNoStop_data()
{
    QTest::addColumn<int>("faults");
    QTest::newRow("once") << 1;
    QTest::newRow("three times in a row") << 3;
}
void CoreInboxTest::storeFaultsOfItemsHandledAloneAreNoStop()
{
    QFETCH(int, faults);
    while (inbox::pollOnce() > 0) { }
    static std::atomic<int> fillsLeft {0};
    static std::string fullDir;
    fullDir = victim()->userDir;
    fillsLeft = faults;
    // As after a core that stopped in a read of the first: every item is handled alone.
    const std::string tag = QTest::currentDataTag();
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        ids.push_back("alone-" + std::to_string(i) + "-" + tag);
        const std::string itemId = net::newId("");
        if (i == 0) {
            Database &db = *victim()->db;
            const auto lock = db.lock();
            db.transaction([&] {
                db.prepare("INSERT INTO inflight_items (sender, item_id, attempts) VALUES (?1, ?2, 1)")
                    .bind(1, _fred.userId)
                    .bind(2, itemId)
                    .run();
            });
        }
        post(_fred, kinds::kMessage, messageBody(ids.back(), "text " + ids.back()).dump(), itemId);
    }
    setLogSink([](const char *line) {
        captureLog(line);
        if (std::string_view(line).find("alone") != std::string_view::npos && fillsLeft > 0) {
            --fillsLeft;
            CoreLibrary::get().fillDisk(fullDir.c_str());
        }
    });
    takeLog();
    int storeFaults = 0;
    bool read = false;
    for (int round = 0; round < 10 && !read; ++round) {
        try {
            QCOMPARE(inbox::pollOnce(), 3);
            read = true;
        } catch (const StoreError &e) {
            QCOMPARE(e.fault(), StoreFault::diskFull);
            ++storeFaults;
        }
        CoreLibrary::get().fillDisk("");
    }
    setLogSink(captureLog);
    QVERIFY(read);
    QCOMPARE(storeFaults, faults);
    for (const std::string &line : takeLog())
        QVERIFY2(line.find("stopped the core") == std::string::npos, line.c_str());
    Database &db = *victim()->db;
    const auto lock = db.lock();
    for (const std::string &id : ids) {
        Statement count = db.prepare("SELECT count(*) FROM messages WHERE client_message_id = ?1");
        count.bind(1, id);
        QVERIFY(count.step());
        QVERIFY2(count.integer(0) == 1, id.c_str());
    }
    QCOMPARE(mailboxCount(), 0);
}

void CoreInboxTest::bodiesAreSealedAndGoneAfterDelivery()
{
    const std::string secret = "tangerine-" + net::newId("");
    postJson(_fred, kinds::kMessage, messageBody("secret", "the word is " + secret));
    const std::string db = _networkDir + "/network.db";
    auto directoryHolds = [&](const std::string &needle) {
        for (const char *suffix : {"", "-wal", "-shm"})
            if (readBytes(db + suffix).find(needle) != std::string::npos)
                return true;
        return false;
    };
    // Waiting: only the recipient can read it.
    QCOMPARE(mailboxCount(), 1);
    QVERIFY(!directoryHolds(secret));
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(hasMessage("secret"));
    // Delivered: gone, and the write-ahead log checkpointed.
    QCOMPARE(mailboxCount(), 0);
    QVERIFY(!directoryHolds(secret));
    QVERIFY(readBytes(db + "-wal").size() < 4096 * 4);
}

// A group message's body is stored once, whatever the number of members: each member's copy
// holds only its sealed key. A recall takes the history's copies and the body with them, but a
// member whose mailbox still holds a copy can still read it (the recall follows it); the body
// goes with that last copy.
void CoreInboxTest::groupBodyIsKeptOnceUntilItsLastCopyGoes()
{
    const Identity olga = peer("Olga");
    const Identity piet = peer("Piet");
    const std::string group = "g-bodies";
    const std::string text = "the plan is " + std::string(2000, 'x');
    postShared(_fred, group, "kept", {olga.userId, piet.userId}, text);
    postShared(_fred, group, "taken", {olga.userId, piet.userId}, text);
    const auto count = [&](const std::string &sql) {
        const auto lock = _net->lock();
        Statement query = _net->prepare(sql);
        return query.step() ? query.integer(0) : -1;
    };
    QCOMPARE(count("SELECT count(*) FROM group_bodies WHERE group_id = 'g-bodies'"), 2);
    QCOMPARE(count("SELECT count(*) FROM group_history WHERE group_id = 'g-bodies'"), 4);
    for (const Identity *member : {&olga, &piet}) {
        const std::string copy = copyOf(member->userId, "kept");
        QVERIFY2(copy.starts_with("g:") && copy.size() < 256, copy.c_str());
    }
    // Opens as the member it was sealed to, only.
    const auto opened = [&](const Identity &as, const Identity &owner, const std::string &cmid) {
        net::StoredItem item;
        {
            const auto lock = _net->lock();
            Statement row = _net->prepare(
                "SELECT m.sender, m.kind, m.item_id, m.sent_at, m.body FROM mailbox m"
                " JOIN group_bodies b ON b.mailbox_item_id = m.item_id"
                " WHERE m.recipient = ?1 AND b.client_message_id = ?2");
            row.bind(1, owner.userId).bind(2, cmid);
            if (!row.step())
                return std::string("no copy");
            item.sender = row.text(0);
            item.kind = row.text(1);
            item.itemId = row.text(2);
            item.sentAt = row.integer(3);
            item.body = net::bodyOf(row, 4);
        }
        std::string why;
        const auto lock = _net->lock();
        const std::optional<std::string> body = net::openItem(as, *_net, item, why);
        return body ? Json::parse(*body)["content"].get<std::string>() : why;
    };
    const std::string content = Json {{"text", text}}.dump();
    QCOMPARE(opened(olga, olga, "kept"), content);
    QCOMPARE(opened(piet, olga, "kept"), std::string("it is sealed to a pre-key this account no longer has"));

    const auto deliver = [&](const Identity &member, const std::string &cmid) {
        const auto lock = _net->lock();
        _net->transaction([&] {
            _net->prepare("DELETE FROM mailbox WHERE recipient = ?1 AND item_id = (SELECT"
                          " mailbox_item_id FROM group_bodies WHERE client_message_id = ?2)")
                .bind(1, member.userId)
                .bind(2, cmid)
                .run();
            net::forgetDeliveredBodies(*_net);
        });
    };
    const auto recall = [&](const std::string &cmid) {
        const auto lock = _net->lock();
        _net->transaction([&] { net::forgetInGroupHistory(*_net, group, _fred.userId, cmid); });
    };
    // Both copies delivered, then recalled: everything goes at once.
    deliver(olga, "taken");
    deliver(piet, "taken");
    recall("taken");
    QCOMPARE(count("SELECT count(*) FROM group_bodies WHERE client_message_id = 'taken'"), 0);
    // Recalled while Piet's copy waits: the history forgets it, Piet still reads it.
    deliver(olga, "kept");
    recall("kept");
    QCOMPARE(count("SELECT count(*) FROM group_history WHERE group_id = 'g-bodies'"), 0);
    QCOMPARE(count("SELECT count(*) FROM group_bodies WHERE client_message_id = 'kept'"), 1);
    QCOMPARE(opened(piet, piet, "kept"), content);
    deliver(piet, "kept");
    QCOMPARE(count("SELECT count(*) FROM group_bodies WHERE group_id = 'g-bodies'"), 0);
}

void CoreInboxTest::unfinishedSendsEndFailed()
{
    std::int64_t id = 0;
    {
        Database &db = *victim()->db;
        const auto lock = db.lock();
        records::NewMessage m;
        m.chatId = _fred.userId;
        m.chatType = "P";
        m.senderId = victim()->identity.userId;
        m.clientMessageId = "interrupted";
        m.content = R"({"text":"half way"})";
        m.contentType = "text";
        m.timestamp = nowMs();
        m.status = "sending";
        id = db.transaction([&] { return (*records::storeMessage(db, m, false))["id"]; })
                 .get<std::int64_t>();
    }
    QCOMPARE(outbox::failUnfinished(*victim()), 1);
    Database &db = *victim()->db;
    const auto lock = db.lock();
    const Json message = records::messageById(db, id);
    JSON_COMPARE(message["status"], "failed");
    QVERIFY(Json::parse(message["metadata"].get<std::string>()).contains("sent_failed"));
}

// The reads of the messages that every start makes, and the index each must go through: a
// change of a query or of the schema that falls back to reading every message fails here.
void CoreInboxTest::messageLookupsUseTheirIndexes_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("index");
    QTest::newRow("unsettled sends") << outbox::kUnsettledSendsQuery << "messages_unsettled";
    QTest::newRow("unsettled send by its id") << outbox::kUnsettledSendQuery << "messages_unsettled";
    QTest::newRow("burns due") << burn::kDueBurnsQuery << "messages_burning";
    QTest::newRow("next burn") << burn::kNextBurnQuery << "messages_burning";
    // Messages that calls name by sender and own id, without their conversation.
    QTest::newRow("read report's message") << burn::kReadMessageQuery << "messages_client_id";
    QTest::newRow("video to prepare") << video::kVideoMessageQuery << "messages_client_id";
    QTest::newRow("deletion by key") << history::kDeleteByKeyQuery << "messages_client_id";
    QTest::newRow("poll message")
        << (QStringLiteral("SELECT id") + polls::kPollMessageFrom) << "messages_client_id";
}

void CoreInboxTest::messageLookupsUseTheirIndexes()
{
    QFETCH(QString, query);
    QFETCH(QString, index);
    Database &db = *victim()->db;
    const auto lock = db.lock();
    Statement plan = db.prepare("EXPLAIN QUERY PLAN " + query.toStdString());
    QStringList steps;
    while (plan.step())
        steps << QString::fromStdString(plan.text(3));
    const QString shown = steps.join(" | ");
    QVERIFY2(!steps.isEmpty(), qPrintable(query));
    bool throughIndex = false;
    for (const QString &step : steps) {
        QVERIFY2(!step.startsWith("SCAN messages"), qPrintable(shown));
        throughIndex = throughIndex
            || step.startsWith("SEARCH messages USING INDEX " + index + " ")
            || step.startsWith("SEARCH messages USING COVERING INDEX " + index + " ");
    }
    QVERIFY2(throughIndex, qPrintable(shown));
}

void CoreInboxTest::deletionWaitsForTheReadUnderWay()
{
    const std::string support = _root.filePath("victim/support").toStdString();
    const std::string cache = _root.filePath("victim/cache").toStdString();
    std::string userDir;
    std::string me;
    std::string phrase;
    std::int64_t created = 0;
    {
        const std::shared_ptr<const session::Account> account = victim();
        userDir = account->userDir;
        me = account->identity.userId;
        created = account->identity.createTime;
        phrase = session::recoveryPhrase(*account);
    }
    QVERIFY(!phrase.empty());
    while (inbox::pollOnce() > 0) { }
    const Identity friendly = peer("Frieda");
    setRelationship(friendly.userId, records::Friend);
    // Waiting in the mailbox: an item the read drops (where it is held), then an image whose
    // file the read fetches into the account's files tree (it is not in the network directory,
    // so the fetch fails, after the tree is made).
    post(friendly, "telepathy", "{}", {}, nowMs() - 1000);
    postJson(friendly, kinds::kMessage, imageMessage("before-deletion"));

    HeldRead &held = heldRead();
    {
        std::lock_guard lock(held.mutex);
        held.armed = true;
    }
    setLogSink(holdAtUnknownKind);
    int read = -1;
    std::thread reader([&read] { read = inbox::pollOnce(); });
    const DeletionWhileHeld deletion = deleteWhileHeld(reader);
    setLogSink(captureLog);
    QVERIFY(deletion.reached);
    const Reply &deleted = deletion.reply;
    QCOMPARE(deleted.code, 0);
    QCOMPARE(read, 2);

    // Nothing of the deleted account is on disk, not even what the read wrote after it started.
    const std::string left = leftOf(userDir);
    QVERIFY2(left.empty(), left.c_str());
    QCOMPARE(mailboxCount(me), 0);
    // It answered only once the read had ended.
    QVERIFY(!deletion.deletedFirst);

    // The same user restored from the phrase starts without the items of before.
    std::optional<Identity> identity = session::identityOfPhrase(phrase, "Vic", created);
    QVERIFY(identity);
    const Reply restored = session::restoreAccount(support, cache, std::move(*identity), {}, phrase);
    QCOMPARE(restored.code, 0);
    QCOMPARE(victim()->identity.userId, me);
    QVERIFY(!hasMessage("before-deletion"));
    QVERIFY(leftOf(userDir + "/files").empty());
}

void CoreInboxTest::deletionWaitsForTheFetchUnderWay()
{
    std::string userDir;
    std::string me;
    {
        const std::shared_ptr<const session::Account> account = victim();
        userDir = account->userDir;
        me = account->identity.userId;
    }
    while (inbox::pollOnce() > 0) { }
    const Identity friendly = peer("Greta");
    setRelationship(friendly.userId, records::Friend);
    // A received image whose file is not in the network directory: the read's fetch fails and
    // leaves the files tree made; the fetch asked for again would make it again.
    postJson(friendly, kinds::kMessage, imageMessage("fetched-again"));
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(hasMessage("fetched-again"));
    QVERIFY(std::filesystem::exists(userDir + "/files"));

    HeldRead &held = heldRead();
    {
        std::lock_guard lock(held.mutex);
        held.armed = true;
        held.reached = false;
        held.released = false;
    }
    setLogSink(holdAtFetch);
    Reply retried;
    std::thread fetcher([&retried, sender = friendly.userId] {
        holdMyFetch = true;
        const std::string method = M::Chat::retryDownload.name;
        const Call call {method,
            Params(method,
                Json {{"client_message_id", "fetched-again"}, {"sender_id", sender}}.dump()),
            std::nullopt};
        retried = dispatch(call);
    });
    const DeletionWhileHeld deletion = deleteWhileHeld(fetcher);
    setLogSink(captureLog);
    QVERIFY(deletion.reached);
    const Reply &deleted = deletion.reply;
    QCOMPARE(deleted.code, 0);
    // The fetch ended as a failed fetch, not on a store closed under it.
    QVERIFY2(retried.code != CodeOk && retried.code != CodeInternal, retried.message.c_str());

    // Nothing of the deleted account is on disk: the fetch made no files tree after the deletion.
    const std::string left = leftOf(userDir);
    QVERIFY2(left.empty(), left.c_str());
    QCOMPARE(mailboxCount(me), 0);
    // It answered only once the fetch had ended.
    QVERIFY(!deletion.deletedFirst);
}

QUILLMERE_TEST(CoreInboxTest)
#include "tst_core_inbox.moc"
