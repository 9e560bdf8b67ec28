// The core's answers for a group of 5,000 members: the whole member list of the member screens,
// its first page, and a search within it. The members are written straight into the network
// directory (they need no mailbox of their own for these reads).

#include <cstdlib>

#include <sqlite3.h>

#include <QTemporaryDir>
#include <QTest>

#include "CoreLibrary.h"
#include "TestMethods.h"
#include "OwnAccount.h"

class CoreGroupMembersBench : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void wholeMemberList();
    void firstPage();
    void searchWithinTheGroup();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    // The returned buffer is freed without being parsed as JSON, so only the call itself is timed.
    // The strings are taken by value so that data() gives writable pointers.
    void callRaw(std::string method, std::string params)
    {
        std::free(core().CallFunc(method.data(), params.data()));
    }

    QTemporaryDir _root;
    EventClient _client;
    // The group id is set by initTestCase and used by every benchmark.
    std::string _group;
};

void CoreGroupMembersBench::initTestCase()
{
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(!startOwnAccount(_root, _client, "Owner").empty());
    const Json created = core().call(M::Groups::create.name,
        R"({"group_name":"Crowd","group_avatar":"","description":"","invited_members":[]})");
    QVERIFY(created["code"] == 0);
    // The group is created through the core so that its own records exist, with the owner as its
    // one member. The loop then adds the rest straight into the network database.
    _group = created["data"]["local_group_id"];

    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(_root.filePath("net/network.db").toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    QCOMPARE(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt *user = nullptr;
    sqlite3_stmt *member = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO users (user_id, nickname, identity_public_key) VALUES (?1, ?2, 'x')",
        -1, &user, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO group_members (group_id, user_id, role, join_time)"
                           " VALUES (?1, ?2, ?3, ?4)", -1, &member, nullptr);
    // i runs from 1 to 4999, giving ids 100001 to 104999. These 4999 members plus the owner make
    // the 5000 checked below.
    for (int i = 1; i < 5000; ++i) {
        const std::string id = "bench-member-" + std::to_string(100000 + i);
        const std::string nick = "Member number " + std::to_string(100000 + i);
        sqlite3_bind_text(user, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(user, 2, nick.c_str(), -1, SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(user), SQLITE_DONE);
        sqlite3_reset(user);
        sqlite3_bind_text(member, 1, _group.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(member, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        // i = 1 to 5 makes five admins; all the others are plain members.
        sqlite3_bind_text(member, 3, i < 6 ? "admin" : "member", -1, SQLITE_STATIC);
        // join_time is set to i, so the members join in insertion order.
        sqlite3_bind_int64(member, 4, i);
        QCOMPARE(sqlite3_step(member), SQLITE_DONE);
        sqlite3_reset(member);
    }
    sqlite3_finalize(user);
    sqlite3_finalize(member);
    QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The seeding is verified once through the core before anything is timed.
    QCOMPARE(int(core().call(M::Groups::memberList.name, _group)["data"].size()), 5000);
}

void CoreGroupMembersBench::wholeMemberList()
{
    QBENCHMARK
    {
        callRaw(M::Groups::memberList.name, _group);
    }
}

void CoreGroupMembersBench::firstPage()
{
    const std::string params
        = Json({{"local_group_id", _group}, {"offset", 0}, {"limit", 50}}).dump();
    // The page size is checked once outside the timed loop, so the benchmark itself only times the
    // call.
    QCOMPARE(int(core().call(M::Groups::membersPaged.name, params)["data"].size()), 50);
    QBENCHMARK
    {
        callRaw(M::Groups::membersPaged.name, params);
    }
}

void CoreGroupMembersBench::searchWithinTheGroup()
{
    // If matching is by substring, nicknames 104200 to 104299 contain this text, 100 in all, which
    // is more than the limit. That is why the check expects a full page of 50.
    const std::string params = Json(
        {{"local_group_id", _group}, {"offset", 0}, {"limit", 50}, {"query", "number 1042"}})
                                   .dump();
    QCOMPARE(int(core().call(M::Groups::membersPaged.name, params)["data"].size()), 50);
    QBENCHMARK
    {
        callRaw(M::Groups::membersPaged.name, params);
    }
}

QTEST_GUILESS_MAIN(CoreGroupMembersBench)
#include "core_group_members_bench.moc"
