// The client's description of itself, the build information, the debug routes and the deletion
// of the account's local data, driven through dlopen.

#include <filesystem>
#include <regex>

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include "PeerProcess.h"
#include "TestRegistry.h"
#include "CoreLibrary.h"
#include "JsonCompare.h"

namespace {

// Drives the core library's system calls after loading it and registering one account in private
// temporary folders: client meta stored in the public store's client_meta table, build
// information, debug routes, and the wipe of local data. systemRows reads and edits the SQLite
// files beside the core, so each test checks what really landed on disk. The slots run in declared
// order and rely on it: the meta tests share one stored row, the refusal of a wipe without an
// account needs the wipe done just before it, and the last test registers into the emptied
// folders.
const Json kMeta = {{"version", "1.2.3"}, {"language", "en-GB"},
    {"user_agent", "Quillmere/1.2.3 (macOS; 14.1; en-GB)"}, {"git_commit", "abc1234"},
    {"os_version", "14.1"}};

// Rows of a query on an SQLite file, each row's columns as texts.
std::vector<std::vector<std::string>> systemRows(
    const std::string &path, const std::string &sql, const std::vector<std::string> &arguments = {})
{
    std::vector<std::vector<std::string>> rows;
    sqlite3 *db = nullptr;
    // Opened read-write because callers also insert and delete with it; a failed open still leaves
    // a handle to close, and the empty result is all the caller sees.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return rows;
    }
    // Waits up to two seconds while the core holds a lock, instead of failing at once as busy.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
        // Texts bind to ?1, ?2 and on in order; SQLITE_TRANSIENT makes SQLite keep its own copy.
        for (std::size_t i = 0; i < arguments.size(); ++i)
            sqlite3_bind_text(stmt, int(i + 1), arguments[i].c_str(), -1, SQLITE_TRANSIENT);
        // An error ends the loop just as the last row does, so a failing statement returns the
        // rows read so far, and a DELETE or INSERT returns none.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                const auto *text = sqlite3_column_text(stmt, c);
                // A NULL column reads as an empty string, indistinguishable from ''.
                row.emplace_back(text ? reinterpret_cast<const char *>(text) : "");
            }
            rows.push_back(std::move(row));
        }
    }
    // Reached after a failed prepare as well; finalizing a null statement does nothing.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

} // namespace

class CoreSystemTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void clientMetaIsStored();
    void fireAndForgetClientMetaReplacesTheStoredOne();
    void badClientMetaIsRefused_data();
    void badClientMetaIsRefused();
    void buildInfoNamesTheRevision();
    void debugRoutesSayThereIsNoServer();

    void nukeDeletesTheAccountAndItsMailbox();
    void nukeWithoutAnAccountIsRefused();
    void registrationWorksAfterTheNuke();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    std::string support() const { return _supportDir.path().toStdString(); }
    // The installation's shared store, which keeps client meta and the public key-value pairs and
    // survives the wipe.
    std::string publicDb() const { return support() + "/prod/public/public.db"; }
    std::vector<std::string> storedMeta() const;

    QTemporaryDir _runtimeDir;
    QTemporaryDir _supportDir;
    // The first registered account; the wipe and the next registration are checked against it.
    std::string _userId;
};

std::vector<std::string> CoreSystemTest::storedMeta() const
{
    // Zero rows or more than one both give an empty vector, so a duplicated meta row fails every
    // comparison.
    const auto rows = systemRows(publicDb(),
        "SELECT version, language, user_agent, git_commit, os_version FROM client_meta");
    return rows.size() == 1 ? rows.front() : std::vector<std::string>();
}

void CoreSystemTest::initTestCase()
{
    // The poller leaves the mailbox alone for the length of the test.
    qputenv("QUILLMERE_NET_POLL_MS", "60000");
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(_runtimeDir.isValid() && _supportDir.isValid());
    // Set after loading and before the core starts, so the core's runtime files go to this run's
    // own folder.
    qputenv("XDG_RUNTIME_DIR", _runtimeDir.path().toUtf8());
    // An answer holding an error key means the public store did not open.
    const Json info = Json::parse(core().initPublic(support()).value());
    QVERIFY2(!info.contains("error"), info.dump().c_str());
    const Json registered
        = Json::parse(core().registerAndInit(support(), support() + "/cache", "Ada").value());
    JSON_COMPARE(registered["code"], 0);
    const Json user = core().call(M::Account::currentUser.name);
    JSON_COMPARE(user["code"], 0);
    _userId = user["data"]["user_id"].get<std::string>();
}

void CoreSystemTest::clientMetaIsStored()
{
    const Json answer = core().call(M::System::setClientMeta.name, kMeta.dump());
    JSON_COMPARE(answer["code"], 0);
    // In the column order of the SELECT in storedMeta: version, language, user_agent, git_commit,
    // os_version.
    const std::vector<std::string> expected
        = {"1.2.3", "en-GB", "Quillmere/1.2.3 (macOS; 14.1; en-GB)", "abc1234", "14.1"};
    QCOMPARE(storedMeta(), expected);
}

void CoreSystemTest::fireAndForgetClientMetaReplacesTheStoredOne()
{
    Json meta = kMeta;
    meta["version"] = "1.2.4";
    meta["user_agent"] = "Quillmere/1.2.4 (macOS; 14.1; en-GB)";
    // No answer comes back, so the stored row is polled until its version reads 1.2.4; the empty
    // check keeps the index valid while no row is there.
    core().callNoResp(M::System::setClientMeta.name, meta.dump());
    QTRY_COMPARE_WITH_TIMEOUT(
        storedMeta().empty() ? std::string() : storedMeta()[0], std::string("1.2.4"), 5000);
    QCOMPARE(storedMeta()[2], std::string("Quillmere/1.2.4 (macOS; 14.1; en-GB)"));
}

void CoreSystemTest::badClientMetaIsRefused_data()
{
    QTest::addColumn<QString>("params");
    // Each row breaks the shape differently: no text, a bare value, an array, a missing key, a
    // number where text goes, a 5000-character user agent.
    Json missing = kMeta;
    missing.erase("git_commit");
    Json number = kMeta;
    number["version"] = 123;
    Json huge = kMeta;
    huge["user_agent"] = std::string(5000, 'x');
    QTest::newRow("empty") << QString();
    QTest::newRow("bare text") << QString("1.2.3");
    QTest::newRow("array") << QString("[\"1.2.3\"]");
    QTest::newRow("missing key") << QString::fromStdString(missing.dump());
    QTest::newRow("number") << QString::fromStdString(number.dump());
    QTest::newRow("oversized") << QString::fromStdString(huge.dump());
}

void CoreSystemTest::badClientMetaIsRefused()
{
    QFETCH(QString, params);
    // The row left by the earlier tests must survive a refused call unchanged.
    const auto before = storedMeta();
    const Json answer = core().call(M::System::setClientMeta.name, params.toStdString());
    JSON_COMPARE(answer["code"], 400);
    QVERIFY(!answer["message"].get<std::string>().empty());
    QCOMPARE(storedMeta(), before);
}

void CoreSystemTest::buildInfoNamesTheRevision()
{
    const Json answer = core().call(M::System::buildInfo.name);
    JSON_COMPARE(answer["code"], 0);
    const Json &data = answer["data"];
    QVERIFY2(data.is_object(), answer.dump().c_str());
    // The commit must be exactly seven lowercase hexadecimal characters; the call takes no
    // parameters, and "x" is refused with 400.
    QVERIFY2(std::regex_match(data.value("commit", std::string()), std::regex("[0-9a-f]{7}")),
        answer.dump().c_str());
    QVERIFY(!data.value("version", std::string()).empty());
    QVERIFY(!data.value("build_time", std::string()).empty());
    JSON_COMPARE(core().call(M::System::buildInfo.name, "x")["code"], 400);
}

void CoreSystemTest::debugRoutesSayThereIsNoServer()
{
    const Json answer = core().call(M::System::debugRoutes.name);
    QVERIFY2(answer["code"].get<int>() != 0, answer.dump().c_str());
    JSON_COMPARE(answer["message"], "debug server not available");
    QVERIFY(answer["data"].is_null());
}

// The wipe removes every account of the installation: the signed-in one, another one beside it,
// and an earlier copy set aside, with what waits for them in the mailbox.
void CoreSystemTest::nukeDeletesTheAccountAndItsMailbox()
{
    // One value in the account's store and one in the public store: the wipe must take the first
    // and keep the second.
    JSON_COMPARE(core().call(M::Kv::set.name, Json {{"key", "k"}, {"value", 1}}.dump())["code"], 0);
    JSON_COMPARE(
        core().call(M::PublicKv::set.name, Json {{"key", "kept"}, {"value", "yes"}}.dump())["code"], 0);
    const std::string userDir = support() + "/prod/users/" + _userId;
    QVERIFY(std::filesystem::is_directory(userDir));
    // Another account of the same installation, as a restore onto this directory leaves one,
    // and an earlier copy set aside.
    std::string otherId;
    {
        // Started on the same support folder, the peer adds a second account folder; it is stopped
        // before the wipe.
        PeerProcess other;
        QVERIFY2(other.start(QString::fromStdString(support()), qEnvironmentVariable("QUILLMERE_NETWORK_DIR"), "Otto"),
            qPrintable(other.error()));
        otherId = other.userIdUtf8();
        other.stop();
    }
    const std::string otherDir = support() + "/prod/users/" + otherId;
    QVERIFY(std::filesystem::is_regular_file(otherDir + "/account.db"));
    // Only a folder named after the account with a suffix; the wipe must remove it too.
    const std::string asideDir = userDir + ".before-restore-1";
    std::filesystem::create_directories(asideDir);

    const char *networkDir = std::getenv("QUILLMERE_NETWORK_DIR");
    QVERIFY(networkDir && *networkDir);
    const std::string netDb = std::string(networkDir) + "/network.db";
    // ?1 is the recipient; the other columns are filler.
    const std::string insert = "INSERT INTO mailbox (recipient, sender, kind, body, signature,"
                               " create_time) VALUES (?1, 'sender', 'text', '{}', 'sig', 0)";
    // Another user's row; one left by a run stopped halfway goes first.
    systemRows(netDb, "DELETE FROM mailbox WHERE recipient = 'someone-else'");
    // Rows for the signed-in account, an outsider and the second account; only the outsider's must
    // remain.
    systemRows(netDb, insert, {_userId});
    systemRows(netDb, insert, {"someone-else"});
    systemRows(netDb, insert, {otherId});
    const std::string count = "SELECT count(*) FROM mailbox WHERE recipient = ?1";
    // Confirms the insert landed, so the later count of 0 means the wipe deleted it.
    QCOMPARE(systemRows(netDb, count, {_userId}).at(0).at(0), std::string("1"));

    core().callNoResp(M::System::nukeLocalData.name);
    // The wipe runs on after the call returns: each of its steps is waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(userDir), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(otherDir), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!std::filesystem::exists(asideDir), 5000);
    // Nothing at all may remain among the accounts, not only the three folders named above.
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::is_empty(support() + "/prod/users"), 5000);
    // 409 is the answer once no account is signed in; the account store's calls give it too.
    QTRY_COMPARE_WITH_TIMEOUT(core().call(M::Account::currentUser.name)["code"].get<int>(), 409, 5000);
    JSON_COMPARE(core().call(M::Kv::get.name, Json {{"key", "k"}}.dump())["code"], 409);
    QTRY_COMPARE_WITH_TIMEOUT(systemRows(netDb, count, {_userId}).at(0).at(0), std::string("0"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(systemRows(netDb, count, {otherId}).at(0).at(0), std::string("0"), 5000);
    QCOMPARE(systemRows(netDb, count, {"someone-else"}).at(0).at(0), std::string("1"));
    // The outsider's row is removed so the next run starts with none.
    systemRows(netDb, "DELETE FROM mailbox WHERE recipient = 'someone-else'");

    const Json kept = core().call(M::PublicKv::get.name, Json {{"key", "kept"}}.dump());
    JSON_COMPARE(kept["data"], "yes");

    // The network directory stays whole: the user's entry is the network's record, which other
    // users' friend lists, groups and signature checks rely on.
    QCOMPARE(systemRows(netDb, "SELECT count(*) FROM users WHERE user_id = ?1", {_userId}).at(0).at(0),
        std::string("1"));
    // The wipe's deletions must leave the network database sound.
    QCOMPARE(systemRows(netDb, "PRAGMA integrity_check").at(0).at(0), std::string("ok"));
}

void CoreSystemTest::nukeWithoutAnAccountIsRefused()
{
    // Relies on the wipe of the previous test: with no account left, the wipe is refused.
    const Json answer = core().call(M::System::nukeLocalData.name);
    JSON_COMPARE(answer["code"], 409);
    JSON_COMPARE(core().call(M::System::nukeLocalData.name, "x")["code"], 400);
}

void CoreSystemTest::registrationWorksAfterTheNuke()
{
    const Json registered
        = Json::parse(core().registerAndInit(support(), support() + "/cache", "Bea").value());
    JSON_COMPARE(registered["code"], 0);
    const Json user = core().call(M::Account::currentUser.name);
    JSON_COMPARE(user["code"], 0);
    JSON_COMPARE(user["data"]["nickname"], "Bea");
    // A new account with a new id, not the old one restored.
    QVERIFY(user["data"]["user_id"].get<std::string>() != _userId);
    // The key set before the wipe is absent from the new account's store.
    JSON_COMPARE(core().call(M::Kv::get.name, Json {{"key", "k"}}.dump())["data"], nullptr);
    JSON_COMPARE(core().call(M::Kv::set.name, Json {{"key", "k"}, {"value", 2}}.dump())["code"], 0);
}

QUILLMERE_TEST(CoreSystemTest)
#include "tst_core_system.moc"
