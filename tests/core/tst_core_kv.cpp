// The key-value stores of the core ("kv." and "public.kv."), driven through dlopen.

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include "TestRegistry.h"
#include "CoreLibrary.h"
#include "JsonCompare.h"
#include "CoreTestFiles.h"

using coretest::params;

namespace {

// Rows the database file holds for a key, expired or not.
int rowsInFile(const std::string &path, const std::string &key)
{
    // Opens the file read-only with SQLite directly, not through the core, so the count includes
    // rows the core would already treat as expired. If the open fails, a handle may still have
    // been allocated, which is why it is closed before returning -1.
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_stmt *stmt = nullptr;
    // This stays -1 if the prepare or step fails. A caller expecting 0 or 1 then sees a mismatch
    // rather than a false match.
    int count = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM kv WHERE key = ?1", -1, &stmt, nullptr)
        == SQLITE_OK) {
        // SQLITE_TRANSIENT makes SQLite take its own copy of the key text for the binding.
        sqlite3_bind_text(stmt, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int(stmt, 0);
    }
    // Finalizing a null statement is harmless, so this cleanup runs whether or not the prepare
    // succeeded.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return count;
}

} // namespace

// The slots run in declaration order against one loaded core, and each relies on state left by
// earlier ones. The stores are opened by the first slot. The key "renewed" is written before the
// clock is fixed. The first account's identity is kept so the last slot can reopen it.
class CoreKvTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void storesOpenOnlyAfterTheirInitialisation();
    void valuesComeBackWithTheirType_data();
    void valuesComeBackWithTheirType();
    void laterWriteReplacesValueAndType();
    void expiredEntriesVanishAndCompactionRemovesThem();
    void batchReadAnswersHeldKeysOnly();
    void deletedKeyIsAbsent();
    void callsThatDoNotFitTheirRowChangeNothing_data();
    void callsThatDoNotFitTheirRowChangeNothing();
    void publicAndAccountStoresAreSeparate();
    void eachAccountHasItsOwnStore();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    std::string support() const { return _supportDir.path().toStdString(); }

    QTemporaryDir _runtimeDir;
    QTemporaryDir _supportDir;
    // This client is connected in the first slot. Every callAsync response is awaited through it,
    // so waitForResponse is only usable after connectClient succeeded.
    EventClient _client;
    // This is the identity JSON text from registration, kept whole so initC can reopen this
    // account later. _userId is parsed from it to build the account database path.
    std::string _identity;
    std::string _userId;
};

void CoreKvTest::initTestCase()
{
    // load returns an empty string on success and otherwise a message, which becomes the failure
    // text.
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(_runtimeDir.isValid() && _supportDir.isValid());
    // This is set before any initialisation call, so anything the core places under
    // XDG_RUNTIME_DIR lands in the temporary directory.
    qputenv("XDG_RUNTIME_DIR", _runtimeDir.path().toUtf8());
}

// Runs first: nothing is initialised yet in this process.
void CoreKvTest::storesOpenOnlyAfterTheirInitialisation()
{
    // Each account-store method, and currentUser, must answer 409 with a message naming InitC
    // until an account is opened. An empty argument string is a call without parameters.
    const std::vector<std::pair<std::string, std::string>> accountCalls = {
        {M::Kv::get.name, R"({"key":"a"})"},
        {M::Kv::set.name, R"({"key":"a","value":1,"ttl_seconds":0})"},
        {M::Kv::del.name, R"({"key":"a"})"},
        {M::Kv::getBatch.name, R"({"keys":["a"]})"},
        {M::Kv::compact.name, ""},
        {M::Account::currentUser.name, ""},
    };
    const std::vector<std::pair<std::string, std::string>> publicCalls = {
        {M::PublicKv::get.name, R"({"key":"a"})"},
        {M::PublicKv::set.name, R"({"key":"a","value":1,"ttl_seconds":0})"},
        {M::PublicKv::del.name, R"({"key":"a"})"},
        {M::PublicKv::compact.name, ""},
    };
    // The method name is the failure text, so a failing check shows which call was not refused.
    for (const auto &[method, args] : accountCalls) {
        const Json answer = core().call(method, args);
        JSON_COMPARE(answer["code"], 409);
        QVERIFY2(answer["message"].get<std::string>().find("InitC") != std::string::npos,
            method.c_str());
    }
    for (const auto &[method, args] : publicCalls) {
        const Json answer = core().call(method, args);
        JSON_COMPARE(answer["code"], 409);
        QVERIFY2(answer["message"].get<std::string>().find("InitPublicC") != std::string::npos,
            method.c_str());
    }

    // initPublic returns the socket description that connectClient needs. The asynchronous calls
    // in later slots depend on this connection.
    const Json socketInfo = Json::parse(core().initPublic(support()).value());
    QVERIFY(!socketInfo.contains("error"));
    QVERIFY(connectClient(_client, socketInfo));
    // Once the public store is open, a read of a key never written answers code 0, not an error.
    JSON_COMPARE(core().call(M::PublicKv::get.name, R"({"key":"a"})")["code"], 0);
    // The public initialisation opens no account.
    JSON_COMPARE(core().call(M::Kv::get.name, R"({"key":"a"})")["code"], 409);

    // Registers an account named "Kv" and opens it. The answer's data is itself JSON text, parsed
    // again to get user_id.
    const Json registered
        = Json::parse(core().registerAndInit(support(), support() + "/cache", "Kv").value());
    JSON_COMPARE(registered["code"], 0);
    _identity = registered["data"].get<std::string>();
    _userId = Json::parse(_identity)["user_id"].get<std::string>();
    JSON_COMPARE(core().call(M::Kv::get.name, R"({"key":"a"})")["code"], 0);
}

// Each row is raw JSON text spliced unchanged into the set request, so the literal as written
// reaches the core. For example, 1.0 must come back as 1.0 and not 1.
void CoreKvTest::valuesComeBackWithTheirType_data()
{
    QTest::addColumn<QByteArray>("value");

    QTest::newRow("true stays a boolean") << QByteArray("true");
    QTest::newRow("false stays a boolean") << QByteArray("false");
    QTest::newRow("1 stays an integer") << QByteArray("1");
    QTest::newRow("0 stays an integer") << QByteArray("0");
    QTest::newRow("-1 stays an integer") << QByteArray("-1");
    QTest::newRow("1.5 stays a float") << QByteArray("1.5");
    QTest::newRow("1.0 stays a float") << QByteArray("1.0");
    QTest::newRow("\"1\" stays a text") << QByteArray("\"1\"");
    QTest::newRow("\"true\" stays a text") << QByteArray("\"true\"");
    QTest::newRow("empty text") << QByteArray("\"\"");
    QTest::newRow("text with quotes, colon and non-ASCII")
        << QByteArray(R"("say \"hi\": 日本語 ☃ é")");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. A value that passed
    // through floating point would come back as 9007199254740992.
    QTest::newRow("integer past 2^53") << QByteArray("9007199254740993");
    QTest::newRow("smallest 64-bit integer") << QByteArray("-9223372036854775808");
    // This is one past the signed 64-bit maximum, so it only fits an unsigned integer.
    QTest::newRow("largest unsigned 64-bit") << QByteArray("18446744073709551615");
    QTest::newRow("list") << QByteArray(R"([1,"a",false,null])");
    QTest::newRow("object keeps key order") << QByteArray(R"({"z":1,"a":{"b":[]}})");
}

void CoreKvTest::valuesComeBackWithTheirType()
{
    QFETCH(QByteArray, value);
    const Json expected = Json::parse(value.toStdString());

    // Every row runs against both stores, rewriting the same key "typed" each time.
    for (const auto &[setter, getter] :
        {std::pair {&M::Kv::set, &M::Kv::get}, std::pair {&M::PublicKv::set, &M::PublicKv::get}}) {
        const std::string set
            = R"({"key":"typed","value":)" + value.toStdString() + R"(,"ttl_seconds":0})";
        JSON_COMPARE(core().call(setter->name, set)["code"], 0);
        const Json answer = core().call(getter->name, R"({"key":"typed"})");
        JSON_COMPARE(answer["code"], 0);
        // Comparing dumps checks the exact text, including key order. The type comparison below
        // also separates values that print alike but differ in kind.
        JSON_COMPARE(answer["data"].dump(), expected.dump());
        JSON_COMPARE(int(answer["data"].type()), int(expected.type()));
    }
}

void CoreKvTest::laterWriteReplacesValueAndType()
{
    // The first write stores the text "1" and the second the integer 1. Reading back an integer
    // shows the type travels with each write instead of being fixed by the first.
    JSON_COMPARE(core().call(M::Kv::set.name, params({{"key", "themeMode"}, {"value", "1"}}))["code"], 0);
    JSON_COMPARE(core().call(M::Kv::set.name, params({{"key", "themeMode"}, {"value", 1}}))["code"], 0);
    const Json answer = core().call(M::Kv::get.name, params({{"key", "themeMode"}}));
    QVERIFY(answer["data"].is_number_integer());
    JSON_COMPARE(answer["data"], 1);

    // A write without a time to live clears the earlier one.
    JSON_COMPARE(core().call(M::Kv::set.name,
                     params({{"key", "renewed"}, {"value", 1}, {"ttl_seconds", 1}}))["code"],
        0);
    // ttl_seconds 0 means no expiry. The next slot reads "renewed" under a fixed clock and expects
    // 2, which holds only if this write dropped the one-second limit.
    JSON_COMPARE(core().call(M::Kv::set.name,
                     params({{"key", "renewed"}, {"value", 2}, {"ttl_seconds", 0}}))["code"],
        0);
    JSON_COMPARE(core().call(M::Kv::get.name, params({{"key", "renewed"}}))["data"], 2);
    // (still there after the next test has moved the clock on)
}

void CoreKvTest::expiredEntriesVanishAndCompactionRemovesThem()
{
    // The account database lives at prod/users/<user_id>/account.db under the support directory.
    const std::string file = support() + "/prod/users/" + _userId + "/account.db";
    // The core's time stands still from here, and moves as the test says.
    core().setClock(1'900'000'000'000);
    JSON_COMPARE(core().call(M::Kv::set.name,
                     params({{"key", "ttl.short"}, {"value", true}, {"ttl_seconds", 1}}))["code"],
        0);
    JSON_COMPARE(core().call(M::Kv::set.name,
                     params({{"key", "ttl.none"}, {"value", 1}, {"ttl_seconds", 0}}))["code"],
        0);
    JSON_COMPARE(core().call(M::Kv::set.name,
                     params({{"key", "ttl.long"}, {"value", 2}, {"ttl_seconds", 3600}}))["code"],
        0);
    // No ttl_seconds key at all; this entry must still be readable when ttl.short has expired.
    JSON_COMPARE(core().call(M::Kv::set.name, params({{"key", "ttl.absent"}, {"value", 3}}))["code"], 0);
    JSON_COMPARE(core().call(M::Kv::get.name, params({{"key", "ttl.short"}}))["data"], true);

    // Still there a moment before its second has passed, gone when it has.
    core().advanceClock(999);
    JSON_COMPARE(core().call(M::Kv::get.name, params({{"key", "ttl.short"}}))["data"], true);
    // Now 1000 ms after the write, so the entry counts as expired at exactly its limit, not one
    // millisecond later.
    core().advanceClock(1);
    const Json answer = core().call(M::Kv::get.name, params({{"key", "ttl.short"}}));
    JSON_COMPARE(answer["code"], 0);
    QVERIFY(answer["data"].is_null());
    // The batch read leaves the expired key out entirely rather than answering null for it.
    const Json batch = core().call(M::Kv::getBatch.name, params({{"keys", {"ttl.short", "ttl.none"}}}));
    JSON_COMPARE(batch["data"], Json({{"ttl.none", 1}}));
    JSON_COMPARE(core().call(M::Kv::get.name, params({{"key", "ttl.long"}}))["data"], 2);
    JSON_COMPARE(core().call(M::Kv::get.name, params({{"key", "ttl.absent"}}))["data"], 3);
    JSON_COMPARE(core().call(M::Kv::get.name, params({{"key", "renewed"}}))["data"], 2);

    // Expired but still in the file until compaction, which the client runs asynchronously.
    QCOMPARE(rowsInFile(file, "ttl.short"), 1);
    // callAsync returns an id that waitForResponse matches. An empty optional means no response
    // arrived, and the call's own answer sits under "result".
    const std::optional<Json> compacted = _client.waitForResponse(core().callAsync(M::Kv::compact.name));
    QVERIFY(compacted);
    JSON_COMPARE((*compacted)["result"]["code"], 0);
    QCOMPARE(rowsInFile(file, "ttl.short"), 0);
    // Compaction removes only the expired row; entries without a limit or with a longer one stay
    // in the file.
    QCOMPARE(rowsInFile(file, "ttl.none"), 1);
    QCOMPARE(rowsInFile(file, "ttl.long"), 1);

    // The public store is compacted through the plain synchronous call here, and must keep an
    // entry without a time limit.
    JSON_COMPARE(core().call(M::PublicKv::set.name, params({{"key", "kept"}, {"value", 1}}))["code"], 0);
    JSON_COMPARE(core().call(M::PublicKv::compact.name)["code"], 0);
    JSON_COMPARE(core().call(M::PublicKv::get.name, params({{"key", "kept"}}))["data"], 1);
    // Reset with -1 before the slot ends, so later slots do not run under the fixed time set
    // above.
    core().setClock(-1);
}

void CoreKvTest::batchReadAnswersHeldKeysOnly()
{
    JSON_COMPARE(
        core().call(M::Kv::set.name, params({{"key", "pinned_conv:b"}, {"value", true}}))["code"], 0);
    JSON_COMPARE(
        core().call(M::Kv::set.name, params({{"key", "pinned_conv:a"}, {"value", false}}))["code"], 0);

    // The keys asked for are a, a missing key, b, then a again. The expected answer is a then b:
    // first-asked order, the missing key dropped, the duplicate listed once.
    const Json answer = core().call(M::Kv::getBatch.name,
        params({{"keys",
            {"pinned_conv:a", "pinned_conv:missing", "pinned_conv:b", "pinned_conv:a"}}}));
    JSON_COMPARE(answer["code"], 0);
    // Held keys only, in the order asked, each once.
    JSON_COMPARE(answer["data"].dump(), R"({"pinned_conv:a":false,"pinned_conv:b":true})");

    const Json none = core().call(M::Kv::getBatch.name, params({{"keys", Json::array()}}));
    JSON_COMPARE(none["code"], 0);
    JSON_COMPARE(none["data"], Json::object());

    std::vector<std::string> many;
    // This builds 2001 keys in one call, of which only the last is held, so the answer must
    // contain that single entry.
    for (int i = 0; i < 2000; ++i)
        many.push_back("muted_conv:" + std::to_string(i));
    many.push_back("pinned_conv:b");
    const Json large = core().call(M::Kv::getBatch.name, params({{"keys", many}}));
    JSON_COMPARE(large["data"], Json({{"pinned_conv:b", true}}));
}

void CoreKvTest::deletedKeyIsAbsent()
{
    JSON_COMPARE(
        core().call(M::Kv::set.name, params({{"key", "muted_conv:x"}, {"value", true}}))["code"], 0);
    // The delete goes through the asynchronous path, and its answer is nested under "result".
    const std::optional<Json> deleted
        = _client.waitForResponse(core().callAsync(M::Kv::del.name, params({{"key", "muted_conv:x"}})));
    QVERIFY(deleted);
    JSON_COMPARE((*deleted)["result"]["code"], 0);
    QVERIFY(core().call(M::Kv::get.name, params({{"key", "muted_conv:x"}}))["data"].is_null());
    JSON_COMPARE(
        core().call(M::Kv::getBatch.name, params({{"keys", {"muted_conv:x"}}}))["data"], Json::object());
    // Deleting what is not there is no failure.
    JSON_COMPARE(core().call(M::Kv::del.name, params({{"key", "muted_conv:x"}}))["code"], 0);
    JSON_COMPARE(core().call(M::PublicKv::del.name, params({{"key", "never-set"}}))["code"], 0);
}

// A write whose keys do not fit its row ("key:text value:json ttl_seconds:int?") is refused
// through the library as any call is, naming the key, and nothing of it is written.
void CoreKvTest::callsThatDoNotFitTheirRowChangeNothing_data()
{
    QTest::addColumn<bool>("publicStore");
    QTest::addColumn<QByteArray>("request");
    // The full message expected is "<set method name>: " followed by this text, assembled when the
    // slot compares it.
    QTest::addColumn<QString>("error"); // after "<method>: "
    for (const bool publicStore : {false, true}) {
        // Row names come out as, for example, "public, a misnamed optional key", so each case
        // appears once per store.
        const auto row = [publicStore](const char *name, const char *request, const char *error) {
            QTest::addRow("%s, %s", publicStore ? "public" : "account", name)
                << publicStore << QByteArray(request) << QString::fromUtf8(error);
        };
        // "ttl" is not taken as ttl_seconds; the unknown key is refused rather than ignored.
        row("a misnamed optional key", R"({"key":"unfit","value":1,"ttl":60})",
            R"(unknown key "ttl")");
        row("a key no row lists", R"({"key":"unfit","value":1,"ttl_seconds":60,"expires":1})",
            R"(unknown key "expires")");
        row("a misnamed required key", R"({"key":"unfit","val":1})", R"(missing key "value")");
        // The text "60" is not converted to a number; the type mismatch alone refuses the write.
        row("a key of another type", R"({"key":"unfit","value":1,"ttl_seconds":"60"})",
            R"("ttl_seconds" must be an integer)");
    }
}

void CoreKvTest::callsThatDoNotFitTheirRowChangeNothing()
{
    QFETCH(bool, publicStore);
    QFETCH(QByteArray, request);
    QFETCH(QString, error);
    // The set and get specs are chosen per row, so one body checks both stores.
    const quillmere::MethodSpec &set = publicStore ? M::PublicKv::set : M::Kv::set;
    const quillmere::MethodSpec &get = publicStore ? M::PublicKv::get : M::Kv::get;
    const Json answer = core().call(set.name, request.toStdString());
    JSON_COMPARE(answer["code"], 400);
    JSON_COMPARE(answer["message"], std::string(set.name) + ": " + error.toStdString());
    // Every row uses the key "unfit". Reading it back as null shows the refused write stored
    // nothing, not even the part that did fit.
    const Json read = core().call(get.name, params({{"key", "unfit"}}));
    JSON_COMPARE(read["code"], 0);
    QVERIFY(read["data"].is_null());
}

void CoreKvTest::publicAndAccountStoresAreSeparate()
{
    // The same key "mode" is written with different values in the two stores.
    JSON_COMPARE(core().call(M::PublicKv::set.name, params({{"key", "mode"}, {"value", 1}}))["code"], 0);
    JSON_COMPARE(core().call(M::Kv::set.name, params({{"key", "mode"}, {"value", 2}}))["code"], 0);
    JSON_COMPARE(core().call(M::PublicKv::get.name, params({{"key", "mode"}}))["data"], 1);
    JSON_COMPARE(core().call(M::Kv::get.name, params({{"key", "mode"}}))["data"], 2);

    // Deleting from the public store must leave the account's entry under the same key untouched.
    JSON_COMPARE(core().call(M::PublicKv::del.name, params({{"key", "mode"}}))["code"], 0);
    QVERIFY(core().call(M::PublicKv::get.name, params({{"key", "mode"}}))["data"].is_null());
    JSON_COMPARE(core().call(M::Kv::get.name, params({{"key", "mode"}}))["data"], 2);

    // The public store's file lives at prod/public/public.db under the support directory.
    QVERIFY(QFileInfo::exists(QString::fromStdString(support() + "/prod/public/public.db")));
}

void CoreKvTest::eachAccountHasItsOwnStore()
{
    JSON_COMPARE(core().call(M::Kv::set.name, params({{"key", "owner"}, {"value", "first"}}))["code"], 0);
    JSON_COMPARE(
        core().call(M::PublicKv::set.name, params({{"key", "shared"}, {"value", "both"}}))["code"], 0);

    // Registering "Other" opens a second account. Its store starts empty, while the public store
    // still holds what was written before.
    const Json second
        = Json::parse(core().registerAndInit(support(), support() + "/cache", "Other").value());
    JSON_COMPARE(second["code"], 0);
    QVERIFY(core().call(M::Kv::get.name, params({{"key", "owner"}}))["data"].is_null());
    JSON_COMPARE(core().call(M::PublicKv::get.name, params({{"key", "shared"}}))["data"], "both");
    JSON_COMPARE(core().call(M::Kv::set.name, params({{"key", "owner"}, {"value", "second"}}))["code"], 0);

    // initC with the saved identity reopens the first account. Its "owner" value is still "first",
    // although the second account wrote "second" under the same key.
    QVERIFY(core().initC(support(), support() + "/cache", _identity));
    JSON_COMPARE(core().call(M::Kv::get.name, params({{"key", "owner"}}))["data"], "first");
}

QUILLMERE_TEST(CoreKvTest)
#include "tst_core_kv.moc"
