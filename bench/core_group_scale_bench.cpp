// A group of 5,000 members with keys of their own (written straight into the network directory,
// with the group and its open link owned by one of them), and this process's core as the user
// who joins it: the join through the link, a text posted to every member, and the conversation
// opened (its page information, the entry, and the member map, as the client reads them).

#include <cstdlib>

#include <sqlite3.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <vector>

#include "CoreLibrary.h"
#include "TestMethods.h"
#include "OwnAccount.h"
#include "account/identity.h"

class CoreGroupScaleBench : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void joinThroughTheLink();
    void textToEveryMember();
    void openTheConversation();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    bool smoke() const { return qEnvironmentVariableIsSet("BENCH_SMOKE"); }
    void sql(const std::string &text);
    // Joins (refused when already in); "" when joined.
    std::string join();

    QTemporaryDir _root;
    EventClient _client;
    std::string _me;
    std::string _group = "g-bench-crowd";
    std::string _linkJson;
    int _members = 5000;
    bool _firstTextSent = false;
};

void CoreGroupScaleBench::sql(const std::string &text)
{
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(_root.filePath("net/network.db").toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    char *error = nullptr;
    const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &error);
    const std::string why = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, why.c_str());
}

void CoreGroupScaleBench::initTestCase()
{
    if (smoke())
        _members = 50;
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    _me = startOwnAccount(_root, _client, "Joiner");
    QVERIFY(!_me.empty());

    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(_root.filePath("net/network.db").toUtf8().constData(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    QCOMPARE(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_stmt *user = nullptr;
    sqlite3_stmt *member = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO users (user_id, nickname, identity_public_key, prekey_public_key,"
        " prekey_signature) VALUES (?1, ?2, ?3, ?4, ?5)",
        -1, &user, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO group_members (group_id, user_id, role, join_time)"
                           " VALUES (?1, ?2, ?3, ?4)", -1, &member, nullptr);
    std::string owner;
    for (int i = 0; i < _members; ++i) {
        const qmcore::Identity id = qmcore::createIdentity("Member " + std::to_string(i), 0);
        if (i == 0)
            owner = id.userId;
        const std::string nick = "Member number " + std::to_string(100000 + i);
        const std::string sign = qmcore::base64(id.signPublicKey);
        const std::string prekey = qmcore::base64(id.prekeyPublicKey);
        const std::string signature = qmcore::base64(id.prekeySignature);
        sqlite3_bind_text(user, 1, id.userId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(user, 2, nick.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(user, 3, sign.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(user, 4, prekey.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(user, 5, signature.c_str(), -1, SQLITE_TRANSIENT);
        QCOMPARE(sqlite3_step(user), SQLITE_DONE);
        sqlite3_reset(user);
        sqlite3_bind_text(member, 1, _group.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(member, 2, id.userId.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(member, 3, i == 0 ? "owner" : "member", -1, SQLITE_STATIC);
        sqlite3_bind_int64(member, 4, i);
        QCOMPARE(sqlite3_step(member), SQLITE_DONE);
        sqlite3_reset(member);
    }
    sqlite3_finalize(user);
    sqlite3_finalize(member);
    QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    sql("INSERT INTO groups (group_id, name, description, avatar, owner_user_id, create_time,"
        " update_time) VALUES ('" + _group + "', 'Crowd', '', '', '" + owner + "', 1, 1);"
        "INSERT INTO group_invite_links (link_id, group_id, link_type, created_by, expire_time,"
        " max_uses, use_count, create_time) VALUES ('l-bench', '" + _group + "', 'open', '"
        + owner + "', 0, 0, 0, 1);");
    _linkJson = Json {{"link_id", "l-bench"}, {"server_group_id", _group}}.dump();
    QCOMPARE(join(), std::string());
}

std::string CoreGroupScaleBench::join()
{
    const Json joined = core().call(M::Groups::applyToJoin.name, Json {{"link_json", _linkJson}}.dump());
    return joined.value("code", -1) == 0 ? std::string() : joined.dump();
}

void CoreGroupScaleBench::joinThroughTheLink()
{
    // Each run joins afresh: this user's membership and request are taken out of the
    // directory first (not timed).
    std::vector<double> ms;
    for (int run = 0; run < (smoke() ? 1 : 9); ++run) {
        sql("DELETE FROM group_members WHERE group_id = '" + _group + "' AND user_id = '" + _me
            + "'; DELETE FROM group_join_requests WHERE group_id = '" + _group + "';");
        QElapsedTimer timer;
        timer.start();
        const std::string failed = join();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        QVERIFY2(failed.empty(), failed.c_str());
    }
    std::sort(ms.begin(), ms.end());
    qInfo("join through the link, %d members: median %.2f ms, worst %.2f ms", _members,
        ms[ms.size() / 2], ms.back());
    QTest::setBenchmarkResult(ms[ms.size() / 2], QTest::WalltimeMilliseconds);
}

void CoreGroupScaleBench::textToEveryMember()
{
    const std::string params = Json {{"chat_id", _group}, {"conv_type", "G"},
        {"content_type", "text"}, {"text", "Hello, everyone"}}.dump();
    // The first send of the process checks every member's keys and works out a shared key with
    // each; later ones find both kept. The test runner may call this function again for more
    // iterations, which are no longer first.
    if (!_firstTextSent) {
        QElapsedTimer first;
        first.start();
        const Json sent = core().call(M::Chat::sendText.name, params);
        QVERIFY2(sent.value("code", -1) == 0, sent.dump().c_str());
        qInfo("the first text to %d members: %.1f ms", _members,
            double(first.nsecsElapsed()) / 1e6);
        _firstTextSent = true;
    }
    QBENCHMARK
    {
        const Json sent = core().call(M::Chat::sendText.name, params);
        QVERIFY2(sent.value("code", -1) == 0, sent.dump().c_str());
    }
}

void CoreGroupScaleBench::openTheConversation()
{
    // As the group screen opens: page information, the entry, and the member map, asked on the
    // event socket; a map larger than a frame is refused there and asked again through the
    // synchronous entry, as the client's handler does. Answers are read with the client's reader.
    QBENCHMARK
    {
        const std::string info = core().callAsync(M::Groups::pageInfo.name, _group);
        const std::string entry = core().callAsync(M::Groups::enter.name, _group);
        const std::string map = core().callAsync(M::Groups::joinedMemberMap.name, _group);
        const std::map<std::string, Json> answers
            = _client.waitForResponses({info, entry, map}, 5000);
        QCOMPARE(answers.size(), std::size_t(3));
        Json members = answers.at(map)["result"];
        if (members["code"] == 413)
            members = core().call(M::Groups::joinedMemberMap.name, _group);
        QVERIFY2(members.value("code", -1) == 0, members.dump().substr(0, 200).c_str());
        QCOMPARE(members["data"].size(), std::size_t(_members + 1));
    }
}

QTEST_GUILESS_MAIN(CoreGroupScaleBench)
#include "core_group_scale_bench.moc"
