// The core against input that others control: the app-config file of the network directory,
// key values, stores and directories prepared by someone else, the event socket's peers and
// the addresses of images and previews. Whatever arrives, the core keeps running, refuses with
// a message that says what is wrong, and loses nothing.

#include <chrono>
#include <thread>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "CannedHttpServer.h"
#include "CoreLibrary.h"
#include "EventClient.h"
#include "JsonCompare.h"
#include "TestRegistry.h"
#include "events/events.h"
#include "CoreTestFiles.h"
#include "BuildPaths.h"

using coretest::readFile;
using coretest::writeFile;
using coretest::modeOf;

using namespace qmcore;

namespace {

// Builds depth opening brackets followed by as many closing ones, so nested(3) gives "[[[]]]": a
// valid JSON array nested depth levels deep with no spaces, which lets a stored value's dump() be
// compared with the text that was sent.
std::string nested(int depth)
{
    return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']');
}

// Looks only at the reply's "message" string; a reply without one is searched as the empty string,
// so any non-empty text is then not found.
bool contains(const Json &reply, const std::string &text)
{
    return reply.value("message", "").find(text) != std::string::npos;
}

// Makes a file's time stamps lie some minutes in the past.
void backdate(const std::string &path, int minutes)
{
    // utimensat takes the access time at index 0 and the modification time at index 1; both become
    // now minus minutes*60, e.g. backdate(dir, 5) moves them 300 seconds back. AT_SYMLINK_NOFOLLOW
    // makes a link's own stamps change, not its target's.
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - minutes * 60;
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The entries of a directory named like event socket directories.
QStringList socketDirsIn(const std::string &base)
{
    // The pattern is "qm-" and exactly six more characters, so "qm-stale1" is listed while
    // "qm-notours-at-all" never is; only directories are returned.
    return QDir(QString::fromStdString(base)).entryList({"qm-??????"}, QDir::Dirs);
}

} // namespace

// The app-config file and key values: deep, wrong, huge and truncated text is refused.
class CoreHostileTextTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void appConfigFileIsReadWithinBounds_data();
    void appConfigFileIsReadWithinBounds();
    void deepAppConfigDoesNotStopThePoller();
    void fuzzedAppConfigFiles();
    void keyValuesAreBoundedInDepthAndSize_data();
    void keyValuesAreBoundedInDepthAndSize();
    void deepValueFoundInTheStoreIsReportedDamaged();

private:
    // Every test in this class drives the one shared library instance loaded in initTestCase, so
    // state such as the current user carries from one test to the next.
    CoreLibrary &core() { return CoreLibrary::get(); }
    std::string configPath() const { return _networkDir + "/app-config.json"; }

    // Temporary directories are removed with the object, so every store and file the core writes
    // lives only as long as this test object.
    QTemporaryDir _runtimeDir;
    QTemporaryDir _supportDir;
    // Set in initTestCase and exported before the core starts; configPath() derives from it, so
    // the tests write where the core's poller reads.
    std::string _networkDir;
    // Recorded at start and compared after the fuzzing, to show the signed-in account outlived 300
    // hostile files.
    std::string _userId;
    // Connected to the core's event socket so the poller's events can be awaited.
    EventClient _client;
};

// The environment is set before initPublic so the core creates its event socket and reads its
// network directory inside these temporary directories.
void CoreHostileTextTest::initTestCase()
{
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(_runtimeDir.isValid() && _supportDir.isValid());
    qputenv("XDG_RUNTIME_DIR", _runtimeDir.path().toUtf8());
    _networkDir = _supportDir.filePath("network").toStdString();
    qputenv("QUILLMERE_NETWORK_DIR", QByteArray::fromStdString(_networkDir));
    const std::string support = _supportDir.filePath("support").toStdString();
    // initPublic answers with JSON that carries "error" on failure and otherwise the socket
    // details connectClient needs.
    const Json info = Json::parse(core().initPublic(support).value());
    QVERIFY2(!info.contains("error"), info.dump().c_str());
    QVERIFY(connectClient(_client, info));
    // An empty cache path is passed here; the code 0 envelope must come back before any keyed call
    // can work.
    const Json registered = Json::parse(core().registerAndInit(support, "", "Hana").value());
    JSON_COMPARE(registered["code"], 0);
    _userId = core().call(M::Account::currentUser.name)["data"]["user_id"];
    // A version to compare, so that the poller reads the file too.
    core().callNoResp(M::System::setClientMeta.name,
        Json {{"version", "1.0.0"}, {"language", "en"}, {"user_agent", "t"}, {"git_commit", "c"},
            {"os_version", "x"}}
            .dump());
}

// Each row gives the file's text, the expected envelope code and a piece of text its message must
// hold.
void CoreHostileTextTest::appConfigFileIsReadWithinBounds_data()
{
    QTest::addColumn<std::string>("file");
    QTest::addColumn<int>("code");
    QTest::addColumn<std::string>("message");

    // nested(100000) fills the value of app_config; the following "top_news" key checks that
    // refusal happens while reading, not after a key that is never reached.
    QTest::newRow("deep array, then another key") << "{\"app_config\":" + nested(100000)
            + ",\"top_news\":[]}" << 500 << std::string("nests deeper");
    QTest::newRow("deep objects") << std::string(200000, '{') << 500 << std::string("nests deeper");
    // Two objects plus nested(62) make 64 levels in all, which is accepted; the next row's
    // nested(63) makes 65 and is refused, so the bound counts the enclosing objects too.
    QTest::newRow("depth at the bound")
        << "{\"app_config\":{\"x\":" + nested(62) + "}}" << 0 << std::string();
    QTest::newRow("one level beyond the bound")
        << "{\"app_config\":{\"x\":" + nested(63) + "}}" << 500 << std::string("nests deeper");
    // A thousand '[' inside a string add no depth; a reader that counted them would refuse this
    // valid file.
    QTest::newRow("brackets inside a string")
        << "{\"app_config\":{\"x\":\"" + std::string(1000, '[') + "\"}}" << 0 << std::string();
    // The escaped quote must not end the string, or the hundred brackets after it would be counted
    // as nesting.
    QTest::newRow("escaped quote before brackets")
        << "{\"app_config\":{\"x\":\"\\\"" + std::string(100, '[') + "\"}}" << 0 << std::string();
    // 1 << 20 is 1,048,576 letters; with the wrapping text the file is just over 1 MiB and is
    // refused for its size.
    QTest::newRow("larger than 1 MiB") << "{\"app_config\":{\"x\":\"" + std::string(1 << 20, 'a')
            + "\"}}" << 500 << std::string("larger than 1 MiB");
    const std::string invalid = "not valid JSON";
    QTest::newRow("truncated") << std::string("{\"app_config\":{\"macos_latest_ver") << 500
                               << invalid;
    QTest::newRow("empty") << std::string() << 500 << invalid;
    // Valid JSON whose top level is an array, not an object, gets its own message rather than the
    // parse failure text.
    QTest::newRow("not an object")
        << std::string("[1,2]") << 500 << std::string("does not hold a JSON object");
    QTest::newRow("app_config of the wrong type")
        << std::string("{\"app_config\":[1]}") << 500 << std::string("not an object");
    // A lone 0xff byte cannot start a UTF-8 sequence, so the file is refused with the same message
    // as truncated text.
    QTest::newRow("invalid UTF-8")
        << std::string("{\"app_config\":{\"x\":\"\xff\"}}") << 500 << invalid;
}

// Writes the row's file, calls appConfig, which reads it on demand, and then restores a good file
// to show one bad read leaves nothing behind.
void CoreHostileTextTest::appConfigFileIsReadWithinBounds()
{
    QFETCH(std::string, file);
    QFETCH(int, code);
    QFETCH(std::string, message);
    // writeFile returns false on failure, which would make the rest of the row meaningless.
    QVERIFY(writeFile(configPath(), file));
    const Json reply = core().call(M::System::appConfig.name);
    JSON_COMPARE(reply["code"], code);
    QVERIFY2(contains(reply, message), reply.dump().c_str());
    // Only a success must carry an object; a failure's data is not checked.
    if (code == 0)
        QVERIFY(reply["data"].is_object());

    // A good file afterwards is read as ever.
    QVERIFY(writeFile(configPath(), R"({"app_config":{"macos_latest_version":"2.0.0"}})"));
    // The good file written after every row must read back exactly, so the next row starts from a
    // known state.
    JSON_COMPARE(core().call(M::System::appConfig.name)["data"], Json({{"macos_latest_version", "2.0.0"}}));
}

// drain drops events already queued, so the waits below see only what these writes cause.
void CoreHostileTextTest::deepAppConfigDoesNotStopThePoller()
{
    // The poller reads the file when it changes; the process must outlive that read.
    _client.drain();
    // 150,000 levels inside otherwise real settings; the poller must refuse the text without
    // losing the process.
    QVERIFY(writeFile(configPath(),
        "{\"app_config\":{\"macos_force_upgrade\":true,\"macos_latest_version\":\"9\",\"x\":"
            + nested(150000) + "}}"));
    // The change event still arrives within 10 seconds although the file's content is refused.
    QVERIFY(_client.waitForEvent("refreshAppConfig", 10000).has_value());
    // A valid file asking for a forced upgrade to 9.0.0, above the client version 1.0.0 set in
    // initTestCase.
    QVERIFY(writeFile(configPath(),
        R"({"app_config":{"macos_force_upgrade":true,"macos_latest_version":"9.0.0"}})"));
    // The next change is seen and decided on: the poller still runs.
    const auto forced = _client.waitForEvent("forceUpgrade", 10000);
    QVERIFY(forced.has_value());
    // The first file said "9", so seeing "9.0.0" proves the event came from the second, valid
    // file.
    JSON_COMPARE(Json::parse(*forced)["latest_version"], "9.0.0");
}

// Real-shaped configurations cut, nested, retyped and inflated at random: every answer is an
// envelope, data of the right type when it succeeds and a message when it does not.
void CoreHostileTextTest::fuzzedAppConfigFiles()
{
    // A valid configuration and one news item; every round starts from this text and applies its
    // own edits.
    const std::string base = R"({"app_config":{"macos_latest_version":"2.1.0",)"
                             R"("macos_download_url":"https://example.org/q",)"
                             R"("macos_force_versions":["1.0.0"],"macos_force_upgrade":false},)"
                             R"("top_news":[{"id":1,"title":"t","content":"c","close_days":3}]})";
    // The fixed seed makes all 300 rounds identical on every run, so a failing round can be
    // reproduced.
    QRandomGenerator random(4242);
    for (int round = 0; round < 300; ++round) {
        std::string text = base;
        // bounded(1, 4) excludes its upper bound, so each round makes one to three edits.
        const int edits = random.bounded(1, 4);
        for (int e = 0; e < edits; ++e) {
            // at runs from 0 to text.size() inclusive, so an insertion may land at the very end.
            const std::size_t at = random.bounded(quint32(text.size() + 1));
            switch (random.bounded(6)) {
            case 0:
                // Cuts the text at a random point, leaving truncated JSON or, at 0, an empty file.
                text.resize(at);
                break;
            case 1:
                // Inserts up to 199,999 unbalanced '[' or '{' at a random point.
                text.insert(
                    at, std::string(random.bounded(1, 200000), random.bounded(2) ? '[' : '{'));
                break;
            case 2:
                // Inserts a balanced array nested 1 to 99 levels, which may or may not land where
                // a value is allowed.
                text.insert(at, nested(random.bounded(1, 100)));
                break;
            case 3: // a value of another kind
                // Replaces the first occurrence of each literal with {} or null, giving values of
                // the wrong type; a coin is tossed per literal.
                for (const char *from : {"\"2.1.0\"", "false", "[\"1.0.0\"]", "3"}) {
                    const std::size_t where = text.find(from);
                    if (where != std::string::npos)
                        text.replace(where, std::strlen(from), random.bounded(2) ? "{}" : "null");
                }
                break;
            case 4:
                // at may equal text.size(), so it is wrapped with %; the check skips a text
                // already cut to nothing.
                if (!text.empty())
                    text[at % text.size()] = char(random.bounded(256));
                break;
            default:
                // Inserts either 1 MiB of spaces, which pushes the file past the size bound, or
                // 100 spaces, which leave valid JSON valid.
                text.insert(at, std::string(random.bounded(2) ? (1 << 20) : 100, ' '));
                break;
            }
        }
        // Both calls read the same file, so app_config and top_news are checked against each
        // fuzzed text.
        QVERIFY(writeFile(configPath(), text));
        const Json config = core().call(M::System::appConfig.name);
        const Json news = core().call(M::System::topNews.name);
        // Every reply, good or bad, must be an object with an integer code, and a failure must
        // carry a non-empty message.
        for (const Json *reply : {&config, &news}) {
            QVERIFY2(
                reply->is_object() && (*reply)["code"].is_number_integer(), reply->dump().c_str());
            if ((*reply)["code"] != 0)
                QVERIFY(!(*reply)["message"].get<std::string>().empty());
        }
        // On success the data types must match what each call returns for the base text: an object
        // for the configuration and an array for the news.
        if (config["code"] == 0)
            QVERIFY(config["data"].is_object());
        if (news["code"] == 0)
            QVERIFY(news["data"].is_array());
    }
    // The session the core held before fuzzing is still the same account afterwards.
    JSON_COMPARE(core().call(M::Account::currentUser.name)["data"]["user_id"], _userId);
}

void CoreHostileTextTest::keyValuesAreBoundedInDepthAndSize_data()
{
    QTest::addColumn<std::string>("method");
    QTest::addColumn<std::string>("value"); // as JSON text
    QTest::addColumn<int>("code");

    // Each row is made once per store: the account store's setter and the public one; the label
    // names the store in the row name.
    for (const std::string method : {M::Kv::set.name, M::PublicKv::set.name}) {
        const char *store = method == M::Kv::set.name ? "account" : "public";
        // nested(50000) is followed by "ttl_seconds" in the request built by the test, so the deep
        // value is not at the end of the text.
        QTest::addRow("%s: deep value, then another key", store) << method << nested(50000) << 400;
        QTest::addRow("%s: very deep value, then another key", store)
            << method << nested(200000) << 400;
        // nested(64) is exactly 64 levels and is stored; nested(65) is refused with 400.
        QTest::addRow("%s: depth at the bound", store) << method << nested(64) << 0;
        QTest::addRow("%s: one level beyond", store) << method << nested(65) << 400;
        // The lambda builds 100 objects each holding the next under "a", ending in 1 and 100
        // closing braces: 100 levels, beyond the bound of 64.
        QTest::addRow("%s: deep objects", store) << method << [] {
            std::string text;
            for (int i = 0; i < 100; ++i)
                text += "{\"a\":";
            return text + "1" + std::string(100, '}');
        }() << 400;
        // 1,048,577 letters in quotes is over 1 MiB and must be refused with 413, a code apart
        // from the depth refusals.
        QTest::addRow("%s: over 1 MiB", store)
            << method << "\"" + std::string((1 << 20) + 1, 'x') + "\"" << 413;
    }
}

void CoreHostileTextTest::keyValuesAreBoundedInDepthAndSize()
{
    QFETCH(std::string, method);
    QFETCH(std::string, value);
    QFETCH(int, code);
    // Each setter is paired with the getter of the same store so the check reads back where the
    // write went.
    const std::string getter = method == M::Kv::set.name ? M::Kv::get.name : M::PublicKv::get.name;
    // The data tag makes every row's key different, so a value stored by one row cannot be read by
    // another.
    const std::string key = "hostile." + std::string(QTest::currentDataTag());
    // The value is spliced in as raw text rather than built with Json, so the core itself must
    // parse the deep or huge input.
    const Json reply = core().call(
        method, "{\"key\":\"" + key + "\",\"value\":" + value + ",\"ttl_seconds\":0}");
    JSON_COMPARE(reply["code"], code);
    // Reading a key that was refused still succeeds with code 0, showing the failed write left
    // nothing.
    const Json stored = core().call(getter, Json {{"key", key}}.dump());
    JSON_COMPARE(stored["code"], 0);
    if (code == 0)
        QCOMPARE(stored["data"].dump(), value);
    else {
        QVERIFY(!reply["message"].get<std::string>().empty());
        // A refused write stores nothing: the getter returns null rather than a partial value.
        JSON_COMPARE(stored["data"], nullptr);
    }
}

// Writes a value around 100,001 levels deep straight into the account store's SQLite file, then
// checks how each reading call treats it.
void CoreHostileTextTest::deepValueFoundInTheStoreIsReportedDamaged()
{
    // A value that came into the store another way (an older core, an edited file).
    const std::string path
        = _supportDir.filePath("support/prod/users/").toStdString() + _userId + "/account.db";
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    // INSERT OR REPLACE overwrites any earlier row for 'deep', so the test does not depend on what
    // the store held before.
    QCOMPARE(sqlite3_prepare_v2(db,
                 "INSERT OR REPLACE INTO kv (key, value, expires_at) VALUES ('deep', ?1, 0)", -1,
                 &stmt, nullptr),
        SQLITE_OK);
    const std::string deep = "[" + nested(100000) + ",1]";
    // SQLITE_TRANSIENT makes SQLite copy the text before sqlite3_step, so the buffer's lifetime
    // does not matter.
    sqlite3_bind_text(stmt, 1, deep.c_str(), int(deep.size()), SQLITE_TRANSIENT);
    QCOMPARE(sqlite3_step(stmt), SQLITE_DONE);
    sqlite3_finalize(stmt);
    sqlite3_close(db);

    // Parsing the stored value would pass the depth bound, so the read fails with 500 instead of
    // returning it.
    const Json reply = core().call(M::Kv::get.name, R"({"key":"deep"})");
    JSON_COMPARE(reply["code"], 500);
    // What was found goes to the log; the caller reads the failure as a user would, in the
    // client's language.
    JSON_COMPARE(reply["message"], "Something went wrong. Please try again later.");
    // Setting "language" in the public store to "ja" switches the language of the same failure's
    // message.
    JSON_COMPARE(core().call(M::PublicKv::set.name, R"({"key":"language","value":"ja"})")["code"], 0);
    JSON_COMPARE(core().call(M::Kv::get.name, R"({"key":"deep"})")["message"],
        "問題が発生しました。しばらくしてからもう一度お試しください。");
    // The language key is removed again so later calls answer in English.
    JSON_COMPARE(core().call(M::PublicKv::del.name, R"({"key":"language"})")["code"], 0);
    // A batch containing the damaged key fails as a whole with 500 rather than leaving it out.
    const Json batch = core().call(M::Kv::getBatch.name, R"({"keys":["deep"]})");
    JSON_COMPARE(batch["code"], 500);
    // The key can be written over.
    JSON_COMPARE(core().call(M::Kv::set.name, R"({"key":"deep","value":1,"ttl_seconds":0})")["code"], 0);
    JSON_COMPARE(core().call(M::Kv::get.name, R"({"key":"deep"})")["data"], 1);
}

// Directories and stores that are not what they should be, each start in a process of its own.
class CoreStoreTrustTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void untrustedDirectoriesAreRefusedByName_data();
    void untrustedDirectoriesAreRefusedByName();
    void ownPrivateGroupMayWrite();
    void stickyParentMayBeWritableByAll();
    void emptyOrDamagedNetworkDatabaseIsRefused_data();
    void emptyOrDamagedNetworkDatabaseIsRefused();
    void storesAndDirectoriesArePrivate();
    void damagedAccountStoreIsKeptAsideAndReported_data();
    void damagedAccountStoreIsKeptAsideAndReported();
    void damagedSettingsStoreIsKeptAsideAndReported();
    void peerSaysWhyItsStoredAccountCannotOpen();

private:
    // Only initTestCase uses the in-process library; every other test starts core_probe or the
    // peer as a separate process.
    CoreLibrary &core() { return CoreLibrary::get(); }
    // core_probe: "initc" with the identity, or "public"; its answer line.
    Json probe(const QStringList &arguments, const QString &networkDir = {});
    // Starts core_probe with "initc", the support directory, its cache subdirectory and the
    // identity saved in initTestCase.
    Json initc(const std::string &support, const QString &networkDir = {});

    // Every test builds its support and network directories under this one directory, each under
    // its own name.
    QTemporaryDir _dir;
    // The identity registerAndInit returned, written to identity.json so that separate processes
    // can sign in as the same account.
    std::string _identity;
    // Used to build the account store's path, which lies under prod/users/<user id>.
    std::string _userId;
};

// Registers an account once, in "first", so later tests can reuse its identity and its account.db.
void CoreStoreTrustTest::initTestCase()
{
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(_dir.isValid());
    // XDG_RUNTIME_DIR points into the test directory so event sockets are made there, and probe
    // processes inherit it.
    qputenv("XDG_RUNTIME_DIR", _dir.path().toUtf8());
    const std::string support = _dir.filePath("first").toStdString();
    QVERIFY(!Json::parse(core().initPublic(support).value()).contains("error"));
    const Json registered = Json::parse(core().registerAndInit(support, "", "Ilse").value());
    JSON_COMPARE(registered["code"], 0);
    _identity = registered["data"];
    _userId = core().call(M::Account::currentUser.name)["data"]["user_id"];
    QVERIFY(writeFile(_dir.filePath("identity.json").toStdString(), _identity));
}

// Runs core_probe with the given arguments and returns the JSON it prints; a timeout after 20
// seconds or a non-zero exit gives a null Json.
Json CoreStoreTrustTest::probe(const QStringList &arguments, const QString &networkDir)
{
    QProcess process;
    // With no network directory given, the child inherits this process's environment unchanged.
    if (!networkDir.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUILLMERE_NETWORK_DIR", networkDir);
        process.setProcessEnvironment(env);
    }
    process.start(buildFile(QUILLMERE_CORE_PROBE), arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return Json();
    // Parsing with exceptions turned off yields a discarded value instead of throwing when the
    // output is not JSON.
    return Json::parse(process.readAllStandardOutput().trimmed().toStdString(), nullptr, false);
}

Json CoreStoreTrustTest::initc(const std::string &support, const QString &networkDir)
{
    const QString dir = QString::fromStdString(support);
    return probe({"initc", dir, dir + "/cache", _dir.filePath("identity.json")}, networkDir);
}

// Each row names which directory gets the mode and owner, the mode, who it is handed to and the
// text the refusal must contain.
void CoreStoreTrustTest::untrustedDirectoriesAreRefusedByName_data()
{
    // support, prod, network, parent (of the network) or linked (the parent of where a link
    // to the network leads)
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("handedTo"); // 0: stays ours, 1: another user, 2: a shared group
    QTest::addColumn<QString>("expected");

    // 0777 lets every user write into support, which the core must refuse.
    QTest::newRow("support writable by all")
        << QStringLiteral("support") << 0777 << 0 << QStringLiteral("writable by other");
    QTest::newRow("support writable by a shared group")
        << QStringLiteral("support") << 0770 << 2 << QStringLiteral("writable by other");
    QTest::newRow("prod inside it writable by all")
        << QStringLiteral("prod") << 0777 << 0 << QStringLiteral("writable by other");
    // 01777 is the /tmp mode; sticky or not, a network directory others can write to is refused.
    QTest::newRow("network writable by all")
        << QStringLiteral("network") << 01777 << 0 << QStringLiteral("writable by other");
    QTest::newRow("network writable by a shared group")
        << QStringLiteral("network") << 0770 << 2 << QStringLiteral("writable by other");
    // Owned by another user but private: the refusal names ownership rather than permissions.
    QTest::newRow("support of another user")
        << QStringLiteral("support") << 0700 << 1 << QStringLiteral("another user");
    QTest::newRow("network of another user")
        << QStringLiteral("network") << 0700 << 1 << QStringLiteral("another user");
    // A private network directory inside a parent where others could move it away.
    QTest::newRow("network in a parent writable by all")
        << QStringLiteral("parent") << 0777 << 0 << QStringLiteral("writable by other");
    QTest::newRow("network in a parent writable by a shared group")
        << QStringLiteral("parent") << 0770 << 2 << QStringLiteral("writable by other");
    QTest::newRow("network in a parent of another user")
        << QStringLiteral("parent") << 0755 << 1 << QStringLiteral("another user");
    // The link itself looks harmless; the check must follow it and judge the parent of where it
    // leads.
    QTest::newRow("network through a link into a parent writable by all")
        << QStringLiteral("linked") << 0777 << 0 << QStringLiteral("writable by other");
}

// Builds the row's directories under a path named by the data tag, applies mode and owner, and
// expects the start to fail naming both the cause and the directory.
void CoreStoreTrustTest::untrustedDirectoriesAreRefusedByName()
{
    QFETCH(QString, which);
    QFETCH(int, mode);
    QFETCH(int, handedTo);
    QFETCH(QString, expected);
    // chown to another owner or group needs root, so those rows are skipped otherwise; rows that
    // only chmod run as any user.
    if (handedTo != 0 && ::geteuid() != 0)
        QSKIP("needs root to give a directory to another user or group");
    const QString root = _dir.filePath(QTest::currentDataTag());
    const QString support = root + "/support";
    // network is the path passed to the core; target is the directory whose mode or owner is
    // changed, which differs from network for "parent" and "linked".
    const QString network = which == "parent" ? root + "/shared/network"
        : which == "linked"                   ? root + "/link"
                                              : root + "/network";
    const QString target = which == "support" ? support
        : which == "prod"                     ? support + "/prod"
        : which == "parent"                   ? root + "/shared"
        : which == "linked"                   ? root + "/open"
                                              : network;
    // For "parent" the network directory must exist inside shared before shared's mode changes.
    if (which == "parent")
        QVERIFY(QDir().mkpath(network));
    // The real network directory is made under open and root/link points at it, so the core only
    // reaches open through the link.
    if (which == "linked") {
        QVERIFY(QDir().mkpath(target + "/network"));
        QVERIFY(QFile::link(target + "/network", network));
    }
    QVERIFY(QDir().mkpath(target));
    QCOMPARE(::chmod(QFile::encodeName(target).constData(), mode_t(mode)), 0);
    // handedTo 1 gives owner and group to uid and gid 65534; handedTo 2 passes uid_t(-1), which
    // leaves the owner as it is and changes only the group.
    if (handedTo != 0)
        QCOMPARE(::chown(QFile::encodeName(target).constData(), handedTo == 1 ? 65534 : uid_t(-1),
                     65534),
            0);

    // Network problems are reported by initc's "init" answer; support and prod problems by
    // "public", which answers with an "error" key.
    const bool ofNetwork = which == "network" || which == "parent" || which == "linked";
    const Json answer = ofNetwork ? initc(support.toStdString(), network)
                                  : probe({"public", support}, network);
    const std::string text = answer.dump();
    QVERIFY2(text.find(expected.toStdString()) != std::string::npos, text.c_str());
    // The refusal must name the directory at fault, so the user can see which one to correct.
    QVERIFY2(text.find(target.toStdString()) != std::string::npos, text.c_str());
    if (ofNetwork) {
        JSON_COMPARE(answer["init"], false);
        // Nothing is created in a refused directory.
        QVERIFY(!QFile::exists(network + "/network.db"));
    } else {
        QVERIFY(answer.contains("error"));
        QVERIFY(!QFile::exists(support + "/prod/public/public.db"));
    }
}

// Accepts group write only when that group is the user's own private group.
void CoreStoreTrustTest::ownPrivateGroupMayWrite()
{
    // With a umask of 002, new directories are writable by the user's own group.
    const passwd *user = ::getpwuid(::geteuid());
    const group *own = user ? ::getgrgid(user->pw_gid) : nullptr;
    // Skipped unless the primary group has the user's name and its member list is empty or holds
    // only the user.
    if (!own || std::strcmp(own->gr_name, user->pw_name) != 0
        || (own->gr_mem[0] && (own->gr_mem[1] || std::strcmp(own->gr_mem[0], user->pw_name) != 0)))
        QSKIP("the user has no private group of its own");
    const QString support = _dir.filePath("umask002/support");
    QVERIFY(QDir().mkpath(support));
    // uid_t(-1) keeps the owner; the group becomes the user's own, and 0775 makes support
    // group-writable.
    QCOMPARE(::chown(QFile::encodeName(support).constData(), uid_t(-1), user->pw_gid), 0);
    QCOMPARE(::chmod(QFile::encodeName(support).constData(), 0775), 0);
    const Json answer = probe({"public", support}, _dir.filePath("umask002/network"));
    QVERIFY2(!answer.contains("error"), answer.dump().c_str());
}

// Unlike the parent rows above, a parent writable by all with the sticky bit is accepted.
void CoreStoreTrustTest::stickyParentMayBeWritableByAll()
{
    // As in /tmp: others may write there, but not move what is ours.
    const QString shared = _dir.filePath("sticky");
    const QString network = shared + "/network";
    QVERIFY(QDir().mkpath(network));
    // 01777 sets the sticky bit; the network directory inside stays 0700, so only its parent is
    // open to others.
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    QCOMPARE(::chmod(QFile::encodeName(network).constData(), 0700), 0);
    const Json opened = initc(_dir.filePath("sticky-support").toStdString(), network);
    QVERIFY2(opened["init"] == true, opened.dump().c_str());
    QVERIFY(QFile::exists(network + "/network.db"));
}

// Each row gives the file's content and a word the refusal must contain.
void CoreStoreTrustTest::emptyOrDamagedNetworkDatabaseIsRefused_data()
{
    QTest::addColumn<std::string>("content");
    QTest::addColumn<std::string>("why");
    QTest::newRow("empty file") << std::string() << std::string("empty");
    // 8192 bytes of 'x' is a non-empty file that SQLite cannot open as a database.
    QTest::newRow("not a database") << std::string(8192, 'x') << std::string("not a database");
}

void CoreStoreTrustTest::emptyOrDamagedNetworkDatabaseIsRefused()
{
    QFETCH(std::string, content);
    QFETCH(std::string, why);
    // The data tag keeps each row's directories apart.
    const QString root = _dir.filePath(QStringLiteral("netdb-") + QTest::currentDataTag());
    const QString network = root + "/network";
    QVERIFY(QDir().mkpath(network));
    QCOMPARE(::chmod(QFile::encodeName(network).constData(), 0700), 0);
    const std::string database = network.toStdString() + "/network.db";
    QVERIFY(writeFile(database, content));

    // Refused each time, with what and where, and never made afresh over the file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Json answer = initc(root.toStdString() + "/support", network);
        JSON_COMPARE(answer["init"], false);
        const std::string text = answer.dump();
        // The answer must say which store, its path, that it is damaged and the row's reason.
        for (const std::string &part : {std::string("network database"), database,
                 std::string("damaged"), why})
            QVERIFY2(text.find(part) != std::string::npos, text.c_str());
        // The file's bytes stay exactly as written.
        QCOMPARE(readFile(database), content);
    }
}

// Copies an account store from "first" at 0644, then checks that opening it and creating fresh
// trees leave files 0600 and directories 0700.
void CoreStoreTrustTest::storesAndDirectoriesArePrivate()
{
    const std::string support = _dir.filePath("private/support").toStdString();
    const QString network = _dir.filePath("private/network");
    // An existing store that others may read is made private on opening.
    const std::string userDir = support + "/prod/users/" + _userId;
    QVERIFY(QDir().mkpath(QString::fromStdString(userDir)));
    QVERIFY(QFile::copy(
        _dir.filePath("first/prod/users/") + QString::fromStdString(_userId) + "/account.db",
        QString::fromStdString(userDir + "/account.db")));
    QCOMPARE(::chmod((userDir + "/account.db").c_str(), 0644), 0);

    // "public" opens the public store first; its answer must not carry "error".
    JSON_COMPARE(
        probe({"public", QString::fromStdString(support)}, network).contains("error"), false);
    const Json opened = initc(support, network);
    JSON_COMPARE(opened["init"], true);
    // WAL and shared-memory files may or may not exist, so they are checked only when present.
    for (const std::string &file :
        {support + "/prod/public/public.db", userDir + "/account.db", userDir + "/account.db-wal",
            userDir + "/account.db-shm", network.toStdString() + "/network.db"}) {
        if (QFile::exists(QString::fromStdString(file)))
            QVERIFY2(modeOf(file) == 0600, (file + ": " + std::to_string(modeOf(file))).c_str());
    }
    // The network database must exist and be 0600, unlike the optional files above.
    QCOMPARE(modeOf(network.toStdString() + "/network.db"), 0600);
    // What the core made itself is 0700.
    for (const std::string &dir : {support + "/prod/public", network.toStdString()})
        QVERIFY2(modeOf(dir) == 0700, dir.c_str());

    // A support tree the core creates from nothing, so every level including support itself must
    // be 0700.
    const std::string fresh = _dir.filePath("private/fresh").toStdString();
    JSON_COMPARE(initc(fresh, network)["init"], true);
    const std::string freshUser = fresh + "/prod/users/" + _userId;
    for (const std::string &dir : {fresh, fresh + "/prod", fresh + "/prod/users", freshUser})
        QVERIFY2(modeOf(dir) == 0700, dir.c_str());
    QCOMPARE(modeOf(freshUser + "/account.db"), 0600);
}

// Each row gives the content written as account.db and a word the message must contain.
void CoreStoreTrustTest::damagedAccountStoreIsKeptAsideAndReported_data()
{
    QTest::addColumn<std::string>("content");
    QTest::addColumn<std::string>("why");
    QTest::newRow("empty file") << std::string() << std::string("empty");
    QTest::newRow("not a database") << std::string(8192, 'x') << std::string("not a database");
    // The first 16 bytes match SQLite's header string and 4080 bytes of 0xff follow, 4096 bytes in
    // all: it looks like a database but cannot be read as one.
    QTest::newRow("damaged header")
        << std::string("SQLite format 3") + '\0' + std::string(4080, '\xff') << std::string();
}

// The first start fails with 507 and sets the file aside; the second succeeds with an empty store
// beside the kept copy.
void CoreStoreTrustTest::damagedAccountStoreIsKeptAsideAndReported()
{
    QFETCH(std::string, content);
    QFETCH(std::string, why);
    // The data tag names the support directory, so each row starts with no other stores.
    const std::string support = _dir.filePath(QTest::currentDataTag()).toStdString();
    const std::string userDir = support + "/prod/users/" + _userId;
    QVERIFY(QDir().mkpath(QString::fromStdString(userDir)));
    QVERIFY(writeFile(userDir + "/account.db", content));

    // No network directory is passed, so the child uses its inherited environment.
    const Json first = initc(support);
    JSON_COMPARE(first["init"], false);
    // A code of its own, so that the client can say what happened.
    QCOMPARE(first["user"].value("code", 0), 507);
    const std::string message = first["user"].value("message", "");
    QVERIFY2(message.find("damaged") != std::string::npos, message.c_str());
    QVERIFY2(message.find(why) != std::string::npos, message.c_str());
    // The damaged file is kept whole where the message says.
    const QStringList aside
        = QDir(QString::fromStdString(userDir)).entryList({"account.db.damaged-*"}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QVERIFY2(message.find(aside[0].toStdString()) != std::string::npos, message.c_str());
    QCOMPARE(readFile(userDir + "/" + aside[0].toStdString()), content);

    // The next start, told so, begins with an empty store beside the kept one.
    const Json second = initc(support);
    JSON_COMPARE(second["init"], true);
    // The account comes back from the identity file even though its store starts empty.
    JSON_COMPARE(second["user"]["data"]["user_id"], _userId);
    QCOMPARE(readFile(userDir + "/" + aside[0].toStdString()), content);
}

// An empty public.db is refused with "damaged", moved aside as public.db.damaged-*, and the next
// start succeeds.
void CoreStoreTrustTest::damagedSettingsStoreIsKeptAsideAndReported()
{
    const std::string support = _dir.filePath("settings").toStdString();
    QVERIFY(QDir().mkpath(QString::fromStdString(support + "/prod/public")));
    QVERIFY(writeFile(support + "/prod/public/public.db", ""));
    const Json first = probe({"public", QString::fromStdString(support)});
    const std::string error = first.value("error", "");
    QVERIFY2(error.find("damaged") != std::string::npos, first.dump().c_str());
    // The damaged file no longer stands under its own name; only the copy set aside remains.
    QVERIFY(QFile::exists(QString::fromStdString(support + "/prod/public/public.db")) == false);
    QCOMPARE(QDir(QString::fromStdString(support + "/prod/public"))
                 .entryList({"public.db.damaged-*"}, QDir::Files)
                 .size(),
        1);
    // The second start finds no public.db and makes a new one.
    QVERIFY(!probe({"public", QString::fromStdString(support)}).contains("error"));
}

// Starts the peer once to create its user directory, gives that directory to uid 65534, and
// expects the next start to fail naming the real cause.
void CoreStoreTrustTest::peerSaysWhyItsStoredAccountCannotOpen()
{
    if (::geteuid() != 0)
        QSKIP("needs root to give a directory to another user");
    const QString support = _dir.filePath("peer/support");
    const QString network = _dir.filePath("peer/network");
    // The lambda returns -1 when the peer runs past 30 seconds, 0 when it exits 0 and its first
    // output line is a JSON object, and its exit code otherwise.
    const auto run = [&](QString *err) {
        QProcess peer;
        peer.start(buildFile(QUILLMERE_PEER),
            {"--support", support, "--network", network, "--nickname", "Pat", "id"});
        if (!peer.waitForFinished(30000))
            return -1;
        if (err)
            *err = QString::fromUtf8(peer.readAllStandardError());
        const Json hello = Json::parse(
            peer.readAllStandardOutput().split('\n').first().toStdString(), nullptr, false);
        return peer.exitCode() == 0 && hello.is_object() ? 0 : peer.exitCode();
    };
    QCOMPARE(run(nullptr), 0);
    // The first run must have made exactly one user directory, whose name is taken from the
    // listing.
    const QStringList users = QDir(support + "/prod/users").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(users.size(), 1);
    const QString userDir = support + "/prod/users/" + users[0];
    QCOMPARE(::chown(QFile::encodeName(userDir).constData(), 65534, 65534), 0);

    QString err;
    // Exit code 2 and stderr are all the caller can see, so the message there must name the cause
    // and the directory.
    QCOMPARE(run(&err), 2);
    // The real cause, with the directory, not a refused identity.
    QVERIFY2(err.contains("another user") && err.contains(userDir), qPrintable(err));
    QVERIFY2(!err.contains("is refused"), qPrintable(err));
    // Ownership goes back to root so the temporary directory can be removed.
    QCOMPARE(::chown(QFile::encodeName(userDir).constData(), 0, 0), 0);
}

// The event socket's peers: oversized frames, floods, silent connections, random bytes; and the
// socket directories that processes leave.
class CoreEventLimitsTest : public QObject
{
    Q_OBJECT

private slots:
    void oversizedClientFrameEndsTheConnection();
    void floodOfFramesIsReadAndTheClientStaysServed();
    void silentConnectionsDoNotKeepTheClientOut();
    void fuzzedConnections();
    void staleSocketDirectoriesAreRemovedAtStart();
    void socketDirectoryGoesWithTheProcess_data();
    void socketDirectoryGoesWithTheProcess();
    void socketDirectoryGoesAtACleanExit();
};

// Sends a frame of the largest allowed size and gets the next event, then one byte more and the
// connection closes; a new client is then served normally.
void CoreEventLimitsTest::oversizedClientFrameEndsTheConnection()
{
    // Each event test runs its own server in a fresh directory under /tmp.
    QTemporaryDir dir("/tmp/qmt-XXXXXX");
    events::EventServer::Options options;
    options.baseDir = dir.path().toStdString();
    events::EventServer server(options);
    server.start();
    EventClient client;
    QVERIFY(client.connectTo(server.info().address));
    QVERIFY(client.sendHello(server.info().token));
    // A frame of the largest size the client may send passes; one byte more ends it.
    QVERIFY(client.sendRaw(std::string("\x03\x00\x04\x00", 4) + std::string(1024, 'a')));
    server.push(Event::toastGeneral, "still here");
    EventClient::Frame frame;
    QCOMPARE(client.read(frame, 3000), EventClient::Read::Frame);
    QCOMPARE(frame.body, std::string("toastGeneral:still here"));
    // Only the header is sent: 0x0401 is 1025, and the server closes the connection on the
    // declared length alone, without waiting for the body.
    QVERIFY(client.sendRaw(std::string("\x03\x00\x04\x01", 4)));
    QVERIFY(client.waitClosed(3000));

    // Closing one connection must leave the server accepting new ones.
    EventClient next;
    QVERIFY(next.connectTo(server.info().address));
    QVERIFY(next.sendHello(server.info().token));
    server.push(Event::toastGeneral, "next");
    QCOMPARE(next.read(frame, 3000), EventClient::Read::Frame);
    QCOMPARE(frame.body, std::string("toastGeneral:next"));
}

// Sends about 32 MB of valid frames, then a frame split across two writes, and checks the client
// is still served.
void CoreEventLimitsTest::floodOfFramesIsReadAndTheClientStaysServed()
{
    QTemporaryDir dir("/tmp/qmt-XXXXXX");
    events::EventServer::Options options;
    options.baseDir = dir.path().toStdString();
    events::EventServer server(options);
    server.start();
    EventClient client;
    QVERIFY(client.connectTo(server.info().address));
    QVERIFY(client.sendHello(server.info().token));
    // 32 MB of frames in writes that cut them anywhere.
    std::string frames;
    // Each frame is a 4-byte header declaring 0x03e8 = 1000 plus 1000 letters, 1004 bytes; 64
    // frames make 64,256 bytes, sent 500 times for about 32.1 MB.
    for (int i = 0; i < 64; ++i)
        frames += std::string("\x03\x00\x03\xe8", 4) + std::string(1000, char('a' + i % 26));
    for (int i = 0; i < 500; ++i)
        QVERIFY(client.sendRaw(frames));
    // The header declares 1000 bytes but only 500 follow; the next write completes the body, then
    // adds a frame of length zero.
    QVERIFY(client.sendRaw(std::string("\x03\x00\x03\xe8", 4) + std::string(500, 'z')));
    QVERIFY(client.sendRaw(std::string(500, 'z') + std::string("\x03\x00\x00\x00", 4)));
    server.push(Event::toastGeneral, "after the flood");
    EventClient::Frame frame;
    QCOMPARE(client.read(frame, 5000), EventClient::Read::Frame);
    QCOMPARE(frame.body, std::string("toastGeneral:after the flood"));
}

// Twelve connections that never finish their hello fill a backlog of 4; the server drops the
// oldest so a real client still gets in.
void CoreEventLimitsTest::silentConnectionsDoNotKeepTheClientOut()
{
    QTemporaryDir dir("/tmp/qmt-XXXXXX");
    events::EventServer::Options options;
    options.baseDir = dir.path().toStdString();
    options.maxPendingConnections = 4;
    // 30 seconds is far longer than the 3-second waits below, so only the limit on pending
    // connections can free a place.
    options.helloTimeout = std::chrono::seconds(30);
    events::EventServer server(options);
    server.start();
    // Pushed before any client connects; the client that completes its hello later must still
    // receive it.
    server.push(Event::toastGeneral, "for the client");
    std::vector<std::unique_ptr<EventClient>> silent;
    for (int i = 0; i < 12; ++i) {
        silent.push_back(std::make_unique<EventClient>());
        QVERIFY(silent.back()->connectTo(server.info().address));
        // Part of a hello, never finished.
        QVERIFY(silent.back()->sendRaw(std::string("\x01\x00\x00\x40", 4) + "0123"));
    }
    EventClient client;
    QVERIFY(client.connectTo(server.info().address));
    QVERIFY(client.sendHello(server.info().token));
    EventClient::Frame frame;
    QCOMPARE(client.read(frame, 3000), EventClient::Read::Frame);
    QCOMPARE(frame.body, std::string("toastGeneral:for the client"));
    // The ones that waited longest were let go to make room.
    QVERIFY(silent.front()->waitClosed(3000));
}

// Connections with real-shaped input gone wrong: hellos cut, with wrong lengths or tokens,
// followed by frames with random headers and bytes. The server serves the next good client.
void CoreEventLimitsTest::fuzzedConnections()
{
    // Sends 200 broken connections and then expects a good client to be served, so none of them
    // leaves the server stuck.
    QTemporaryDir dir("/tmp/qmt-XXXXXX");
    events::EventServer::Options options;
    options.baseDir = dir.path().toStdString();
    // A 200 ms hello timeout lets connections with cut hellos be closed quickly.
    options.helloTimeout = std::chrono::milliseconds(200);
    events::EventServer server(options);
    server.start();
    const std::string token = server.info().token;
    // The fixed seed makes the 200 rounds the same on every run.
    QRandomGenerator random(777);
    const auto randomBytes = [&](int n) {
        std::string out(std::size_t(n), '\0');
        for (char &c : out)
            c = char(random.bounded(256));
        return out;
    };
    for (int round = 0; round < 200; ++round) {
        std::string hello = std::string("\x01\x00\x00\x40", 4) + token;
        // Of five choices, one cuts the hello short, one changes a random byte, one changes a
        // length byte, and two leave it whole before garbage follows.
        switch (random.bounded(5)) {
        case 0:
            hello.resize(random.bounded(quint32(hello.size())));
            break;
        case 1:
            hello[random.bounded(quint32(hello.size()))] = char(random.bounded(256));
            break;
        case 2:
            hello[2] = char(random.bounded(256));
            break;
        default:
            break; // a good hello, then garbage
        }
        std::string rest;
        const int frames = random.bounded(0, 20);
        for (int i = 0; i < frames; ++i) {
            // Half the frames declare up to 1099 bytes, around the size bound; the rest up to
            // 65535.
            const int length = random.bounded(2) ? random.bounded(0, 1100) : random.bounded(65536);
            rest += char(random.bounded(256));
            rest += char(random.bounded(256));
            rest += char(length >> 8);
            rest += char(length & 0xff);
            // The body gets at most 1999 bytes, so it may be shorter than declared and leave the
            // server waiting.
            rest += randomBytes(std::min(length, random.bounded(0, 2000)));
        }
        EventClient conn;
        QVERIFY(conn.connectTo(server.info().address));
        // The send's result is not checked, as the server may already have closed the connection.
        conn.sendRaw(hello + rest);
        // A third of the connections read briefly before closing, so the server sometimes has a
        // reader when writing.
        if (random.bounded(3) == 0)
            conn.drain(5);
    }
    EventClient client;
    QVERIFY(client.connectTo(server.info().address));
    QVERIFY(client.sendHello(token));
    client.drain(100);
    server.push(Event::toastGeneral, "served");
    EventClient::Frame frame;
    QCOMPARE(client.read(frame, 3000), EventClient::Read::Frame);
    QCOMPARE(frame.body, std::string("toastGeneral:served"));
}

// Starts a server over a mix of socket directories and checks that a second start removes only old
// directories whose socket no one listens on.
void CoreEventLimitsTest::staleSocketDirectoriesAreRemovedAtStart()
{
    QTemporaryDir base("/tmp/qmt-XXXXXX");
    const std::string root = base.path().toStdString();
    // A socket file that nobody listens on any more, as a killed process leaves it.
    const auto deadSocket = [](const std::string &path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return bound;
    };
    const auto make = [&](const char *name) {
        const std::string dir = root + "/" + name;
        ::mkdir(dir.c_str(), 0700);
        return dir;
    };
    // stale holds a dead socket and empty holds nothing; both are backdated below and must go.
    const std::string stale = make("qm-stale1");
    QVERIFY(deadSocket(stale + "/ev"));
    const std::string empty = make("qm-empty1");
    // fresh keeps its dead socket but is not backdated, so it stays.
    const std::string fresh = make("qm-fresh1");
    QVERIFY(deadSocket(fresh + "/ev"));
    // foreign holds an ordinary file, so it is left alone.
    const std::string foreign = make("qm-other1");
    QVERIFY(writeFile(foreign + "/notes.txt", "not ours to remove"));
    // This name does not fit the six-character pattern; its socket must survive even though it is
    // dead.
    const std::string unrelated = make("qm-notours-at-all");
    QVERIFY(deadSocket(unrelated + "/ev"));

    events::EventServer::Options options;
    options.baseDir = root;
    events::EventServer live(options);
    live.start();
    // The live server's directory is the socket address up to its last '/'; it is backdated too,
    // so its age alone is not enough to remove it.
    const std::string liveDir = live.info().address.substr(0, live.info().address.rfind('/'));
    for (const std::string &dir : {stale, empty, foreign, unrelated, liveDir})
        backdate(dir, 5);

    // The second server's start performs the removal; the live server keeps running alongside it.
    events::EventServer next(options);
    next.start();
    const QStringList left = socketDirsIn(root);
    QVERIFY(!left.contains("qm-stale1"));
    QVERIFY(!left.contains("qm-empty1"));
    QVERIFY2(left.contains("qm-fresh1"), "a directory younger than a minute may be starting");
    QVERIFY2(left.contains("qm-other1"), "a directory with other files is not a socket's");
    QVERIFY(QFile::exists(QString::fromStdString(unrelated + "/ev")));
    QVERIFY2(QFile::exists(QString::fromStdString(live.info().address)), "the live one stays");
    // The live server still serves.
    EventClient client;
    QVERIFY(client.connectTo(live.info().address));
    QVERIFY(client.sendHello(live.info().token));
    live.push(Event::toastGeneral, "alive");
    EventClient::Frame frame;
    QCOMPARE(client.read(frame, 3000), EventClient::Read::Frame);
}

// Each row gives one signal to send to the peer process.
void CoreEventLimitsTest::socketDirectoryGoesWithTheProcess_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Kills a running peer with the row's signal and expects its socket directory gone and the process
// ended by that signal.
void CoreEventLimitsTest::socketDirectoryGoesWithTheProcess()
{
#ifndef QUILLMERE_PEER
    // Without the peer binary built, the test is skipped at compile time.
    QSKIP("needs quillmere-peer");
#else
    QFETCH(int, signal);
    QTemporaryDir dir;
    const std::string runtime = dir.filePath("run").toStdString();
    QVERIFY(QDir().mkpath(QString::fromStdString(runtime)));
    ::chmod(runtime.c_str(), 0700);
    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    env.insert("QUILLMERE_NETWORK_DIR", dir.filePath("network"));
    peer.setProcessEnvironment(env);
    peer.start(buildFile(QUILLMERE_PEER),
        {"--support", dir.filePath("support"), "--network", dir.filePath("network"), "--nickname",
            "Jun"});
    // Waits for the peer's first output, by which point exactly one socket directory must exist.
    QVERIFY(peer.waitForReadyRead(20000));
    QCOMPARE(socketDirsIn(runtime).size(), 1);
    ::kill(pid_t(peer.processId()), signal);
    QVERIFY(peer.waitForFinished(10000));
    // Ended by the signal, as it would have been without the clean-up.
    QCOMPARE(peer.exitStatus(), QProcess::CrashExit);
    QVERIFY2(socketDirsIn(runtime).isEmpty(), qPrintable(socketDirsIn(runtime).join(' ')));
#endif
}

// core_probe returns from main after answering; its socket directory must be gone after the exit.
void CoreEventLimitsTest::socketDirectoryGoesAtACleanExit()
{
    QTemporaryDir dir;
    const std::string runtime = dir.filePath("run").toStdString();
    QVERIFY(QDir().mkpath(QString::fromStdString(runtime)));
    ::chmod(runtime.c_str(), 0700);
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    probe.setProcessEnvironment(env);
    // Starts the event socket, answers and returns from main.
    probe.start(buildFile(QUILLMERE_CORE_PROBE), {"public", dir.filePath("support")});
    QVERIFY(probe.waitForFinished(20000));
    QCOMPARE(probe.exitCode(), 0);
    // The probe prints one JSON object, which must carry the socket address.
    const Json info = Json::parse(probe.readAllStandardOutput().toStdString());
    QVERIFY2(info.contains("address"), info.dump().c_str());
    // rfind with position 0 is a prefix test: the address must lie under the runtime directory
    // given to the child.
    QVERIFY(info["address"].get<std::string>().rfind(runtime, 0) == 0);
    QVERIFY2(socketDirsIn(runtime).isEmpty(), qPrintable(socketDirsIn(runtime).join(' ')));
}

// Images and previews are not fetched from this machine or private networks.
class CoreFetchAddressTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void localAndPrivateAddressesAreRefused_data();
    void localAndPrivateAddressesAreRefused();
    void refusedServerIsNeverReachedAndTheSettingAllowsIt();

private:
    // All tests here share the one library instance registered in initTestCase.
    CoreLibrary &core() { return CoreLibrary::get(); }

    // Holds the support and cache directories and serves as XDG_RUNTIME_DIR.
    QTemporaryDir _dir;
    // A local HTTP server whose request log shows whether the core ever connected.
    std::unique_ptr<CannedHttpServer> _server;
    // Set from listen(); 0 means the server could not listen, which initTestCase checks.
    quint16 _port = 0;
};

// Makes sure the local-fetch setting is unset so refusal is the default, then starts the canned
// server.
void CoreFetchAddressTest::initTestCase()
{
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(_dir.isValid());
    qputenv("XDG_RUNTIME_DIR", _dir.path().toUtf8());
    qunsetenv("QUILLMERE_FETCH_ALLOW_LOCAL");
    qputenv("QUILLMERE_FETCH_TIMEOUT_MS", "2000");
    const std::string support = _dir.filePath("support").toStdString();
    QVERIFY(!Json::parse(core().initPublic(support).value()).contains("error"));
    const Json registered
        = Json::parse(core().registerAndInit(support, support + "/cache", "Kai").value());
    JSON_COMPARE(registered["code"], 0);
    // Only /page is served, an HTML page titled "local", so a successful fetch can be recognised
    // by its title.
    _server = std::make_unique<CannedHttpServer>(std::map<QByteArray, QByteArray> {
        {"/page",
            CannedHttpServer::response(
                "200 OK", "Content-Type: text/html\r\n", "<title>local</title>")},
    });
    _port = _server->listen();
    QVERIFY(_port != 0);
}

// Each row gives a host for the URL and the address the refusal must name.
void CoreFetchAddressTest::localAndPrivateAddressesAreRefused_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("shown"); // the address the refusal names
    QTest::newRow("loopback") << "127.0.0.1"
                              << "127.0.0.1";
    QTest::newRow("loopback elsewhere in 127/8") << "127.1.2.3"
                                                 << "127.1.2.3";
    QTest::newRow("name of loopback") << "localhost"
                                      << "";
    QTest::newRow("IPv6 loopback") << "[::1]"
                                   << "::1";
    QTest::newRow("unspecified") << "0.0.0.0"
                                 << "0.0.0.0";
    QTest::newRow("private 10/8") << "10.1.2.3"
                                  << "10.1.2.3";
    QTest::newRow("private 172.16/12") << "172.31.0.1"
                                       << "172.31.0.1";
    QTest::newRow("private 192.168/16") << "192.168.1.1"
                                        << "192.168.1.1";
    QTest::newRow("link-local, cloud metadata") << "169.254.169.254"
                                                << "169.254.169.254";
    QTest::newRow("shared address space") << "100.64.0.1"
                                          << "100.64.0.1";
    QTest::newRow("IPv6 link-local") << "[fe80::1]"
                                     << "fe80::1";
    QTest::newRow("IPv6 unique local") << "[fd00::1]"
                                       << "fd00::1";
    // The refusal must name the mapped IPv4 address rather than the IPv6 form.
    QTest::newRow("IPv4-mapped loopback") << "[::ffff:127.0.0.1]"
                                          << "127.0.0.1";
    QTest::newRow("decimal form of loopback") << "2130706433"
                                              << "127.0.0.1";
}

// Both fetching calls are tried against the same URL; only the preview's message is checked for
// the address.
void CoreFetchAddressTest::localAndPrivateAddressesAreRefused()
{
    QFETCH(QString, host);
    QFETCH(QString, shown);
    const std::string url = "http://" + host.toStdString() + ":" + std::to_string(_port) + "/page";
    // fetchLinkPreview takes a JSON argument with "url", while downloadPreview below takes the URL
    // text itself.
    const Json preview = core().call(M::Media::fetchLinkPreview.name, Json {{"url", url}}.dump());
    JSON_COMPARE(preview["code"], 400);
    QVERIFY2(contains(preview, "private network"), preview.dump().c_str());
    QVERIFY2(contains(preview, shown.toStdString()), preview.dump().c_str());
    const Json image = core().call(M::Media::downloadPreview.name, url);
    JSON_COMPARE(image["code"], 400);
    QVERIFY2(contains(image, "private network"), image.dump().c_str());
}

// The server's request count before and after shows the refusal happens before any connection is
// made.
void CoreFetchAddressTest::refusedServerIsNeverReachedAndTheSettingAllowsIt()
{
    const std::string url = "http://127.0.0.1:" + std::to_string(_port) + "/page";
    const std::size_t before = _server->requests().size();
    JSON_COMPARE(core().call(M::Media::fetchLinkPreview.name, Json {{"url", url}}.dump())["code"], 400);
    QCOMPARE(_server->requests().size(), before);
    // With the setting on, the same page is read.
    qputenv("QUILLMERE_FETCH_ALLOW_LOCAL", "1");
    const Json allowed = core().call(M::Media::fetchLinkPreview.name, Json {{"url", url}}.dump());
    qunsetenv("QUILLMERE_FETCH_ALLOW_LOCAL");
    JSON_COMPARE(allowed["code"], 0);
    // The title of the canned page shows the fetch actually reached the local server.
    JSON_COMPARE(allowed["data"]["title"], "local");
}

QUILLMERE_TEST(CoreHostileTextTest)
QUILLMERE_TEST(CoreStoreTrustTest)
QUILLMERE_TEST(CoreEventLimitsTest)
QUILLMERE_TEST(CoreFetchAddressTest)

#include "tst_core_hostile_input.moc"
