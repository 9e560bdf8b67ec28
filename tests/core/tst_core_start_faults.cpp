// A core that cannot start says why: an application-data folder others can change, a damaged
// store of the application's settings, an account store damaged in its middle and a network
// directory of another user each give their own reason (with what to do), in a form the client
// can show in the user's language, and quillmere-peer prints the reason rather than a word about
// the event socket. A store damaged while its last user was not killed is found by the check
// after the start, and set aside then.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <sqlite3.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "BuildPaths.h"
#include "CoreLibrary.h"
#include "JsonCompare.h"
#include "PeerProcess.h"
#include "TestRegistry.h"

namespace {

// Fills an account store with a long history, then writes 8 KB of random bytes in its middle:
// its header stays sound. size: the file's size.
bool damageInItsMiddle(const std::string &db, std::uintmax_t &size)
{
    sqlite3 *handle = nullptr;
    if (sqlite3_open(db.c_str(), &handle) != SQLITE_OK) {
        sqlite3_close(handle);
        return false;
    }
    const char *history
        = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000)"
          " INSERT INTO messages (chat_id, chat_type, sender_id, client_message_id, content,"
          " content_type, timestamp, status) SELECT 'friend', 'P', 'friend', 'm' || i,"
          " '{\"text\":\"' || hex(randomblob(80)) || '\"}', 'text', 1700000000000 + i, ''"
          " FROM n;"
          "PRAGMA wal_checkpoint(TRUNCATE);";
    const int rc = sqlite3_exec(handle, history, nullptr, nullptr, nullptr);
    sqlite3_close(handle);
    if (rc != SQLITE_OK)
        return false;
    size = std::filesystem::file_size(db);
    if (size <= 512 * 1024)
        return false;
    std::mt19937 random(20240917);
    std::string noise(8192, '\0');
    for (char &c : noise)
        c = char(random() & 0xff);
    std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(std::streamoff(size / 2));
    file.write(noise.data(), std::streamsize(noise.size()));
    return file.good();
}

// The copy of a store that a start or a check moved aside, "" when there is none.
std::string setAsideCopyOf(const std::string &db)
{
    const std::string name = std::filesystem::path(db).filename().string() + ".damaged-";
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(db).parent_path()))
        if (entry.path().filename().string().rfind(name, 0) == 0
            && entry.path().filename().string().find('-', name.size() + 9) == std::string::npos)
            return entry.path().string();
    return {};
}

// What is unlike a store moved aside whole: gone from its place, kept beside it at its size, and
// named in the message; "" when nothing.
std::string unlikeItsCopyAside(const std::string &db, const std::string &message, std::uintmax_t size)
{
    if (std::filesystem::exists(db))
        return db + " is still in its place";
    const std::string aside = setAsideCopyOf(db);
    if (aside.empty())
        return "the store was not set aside";
    if (message.find(aside) == std::string::npos)
        return "the message does not name " + aside + ": " + message;
    if (std::filesystem::file_size(aside) != size)
        return aside + " is not the store's size";
    return {};
}

enum class Ended { cleanly, killed };

// An account made by a quillmere-peer that then ends as told, with its store filled and damaged
// in its middle (damageInItsMiddle); the store's path, "" when a step failed.
std::string damagedAccountStore(
    const QString &support, const QString &network, Ended ended, std::uintmax_t &size)
{
    PeerProcess made;
    if (!made.start(support, network, QStringLiteral("Mia")))
        return {};
    const std::string userId = made.userIdUtf8();
    if (ended == Ended::killed)
        made.kill();
    else
        made.stop();
    const std::string db = support.toStdString() + "/prod/users/" + userId + "/account.db";
    return damageInItsMiddle(db, size) ? db : std::string();
}

Json probeOf(const QStringList &arguments, const QString &networkDir)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLMERE_NETWORK_DIR"), networkDir);
    probe.setProcessEnvironment(env);
    probe.start(buildFile(QUILLMERE_CORE_PROBE), arguments);
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        return Json {{"probe", "failed"}};
    return Json::parse(probe.readAllStandardOutput().trimmed().toStdString(), nullptr, false);
}

} // namespace

class CoreStartFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(_root.isValid()); }
    void initPublicNamesItsReason_data();
    void initPublicNamesItsReason();
    void networkDirectoryOfAnotherUserIsNamed();
    void accountStoreDamagedInItsMiddleIsSetAside();
    void peerPrintsTheCoresReason();

private:
    QTemporaryDir _root;
};

void CoreStartFaultsTest::initPublicNamesItsReason_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("application-data folder open to everyone") << "open" << "unsafe_folder"
                                                              << "writable by other users";
    QTest::newRow("application-data folder of another user") << "owner" << "unsafe_folder"
                                                             << "belongs to another user";
    QTest::newRow("settings store damaged") << "damaged" << "damaged_store" << "damaged";
}
void CoreStartFaultsTest::initPublicNamesItsReason()
{
    QFETCH(QString, fault);
    QFETCH(QString, kind);
    QFETCH(QString, said);
    const QString support = _root.filePath("support-" + fault);
    std::filesystem::create_directories(support.toStdString());
    if (fault == QLatin1String("open")) {
        QCOMPARE(::chmod(support.toUtf8().constData(), 0777), 0);
    } else if (fault == QLatin1String("owner")) {
        if (::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QCOMPARE(::chown(support.toUtf8().constData(), 4242, 4242), 0);
    } else {
        std::filesystem::create_directories((support + "/prod/public").toStdString());
        std::ofstream garbage((support + "/prod/public/public.db").toStdString());
        garbage << "not a database, not at all, and long enough to be read as one";
    }
    const Json answer = probeOf({"public", support}, _root.filePath("net"));
    QVERIFY2(answer.contains("error"), answer.dump().c_str());
    JSON_COMPARE(answer["error_kind"], kind.toStdString());
    QVERIFY2(answer["error"].get<std::string>().find(said.toStdString()) != std::string::npos,
        answer.dump().c_str());
    if (kind == QLatin1String("unsafe_folder"))
        JSON_COMPARE(answer["path"], support.toStdString());
}

// The account's network directory belongs to another user: the account does not open, and the
// reason names the folder and what to do; its code tells the client that it is no network fault.
void CoreStartFaultsTest::networkDirectoryOfAnotherUserIsNamed()
{
    if (::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    const QString support = _root.filePath("support-net");
    const QString network = _root.filePath("net-owned");
    {
        PeerProcess made;
        QVERIFY2(made.start(support, network, "Ned"), qPrintable(made.error()));
        made.stop();
    }
    QCOMPARE(::chown(network.toUtf8().constData(), 4242, 4242), 0);
    const Json opened = probeOf({"initc", support, support + "/cache",
                                    support + "/quillmere-peer-identity.json"},
        network);
    JSON_COMPARE(opened["init"], false);
    JSON_COMPARE(opened["user"]["code"], 423);
    const std::string message = opened["user"]["message"];
    QVERIFY2(message.find(network.toStdString()) != std::string::npos, message.c_str());
    QVERIFY2(message.find("only you can change") != std::string::npos, message.c_str());
}

// 8 KB of random bytes in the middle of an account store with a long history: its header is
// sound, so it opens, but its pages are not. Its last user was killed, so the start checks the
// store before anything else: it refuses it with SQLite's own reason, as a fault of the
// device's data (507), and moves it aside unchanged.
void CoreStartFaultsTest::accountStoreDamagedInItsMiddleIsSetAside()
{
    const QString support = _root.filePath("support-middle");
    const QString network = _root.filePath("net-middle");
    std::uintmax_t size = 0;
    const std::string db = damagedAccountStore(support, network, Ended::killed, size);
    QVERIFY2(!db.empty(), "the account's store could not be made, filled and damaged");
    const Json opened = probeOf({"initc", support, support + "/cache",
                                    support + "/quillmere-peer-identity.json"},
        network);
    JSON_COMPARE(opened["init"], false);
    JSON_COMPARE(opened["user"]["code"], 507);
    const std::string message = opened["user"]["message"];
    QVERIFY2(message.find("damaged") != std::string::npos, message.c_str());
    QVERIFY2(message.find("malformed") != std::string::npos, message.c_str());
    // Kept as it was, beside the place of the next, empty store.
    const std::string unlike = unlikeItsCopyAside(db, message, size);
    QVERIFY2(unlike.empty(), unlike.c_str());
}

void CoreStartFaultsTest::peerPrintsTheCoresReason()
{
    const QString support = _root.filePath("support-peer");
    std::filesystem::create_directories(support.toStdString());
    QCOMPARE(::chmod(support.toUtf8().constData(), 0777), 0);
    QProcess peer;
    peer.start(PeerProcess::program(),
        {"--support", support, "--network", _root.filePath("net-peer"), "id"});
    QVERIFY(peer.waitForFinished(20000));
    QCOMPARE(peer.exitCode(), 2);
    const QString said = QString::fromUtf8(peer.readAllStandardError());
    QVERIFY2(said.contains("the core did not start") && said.contains("writable by other users"),
        qPrintable(said));
    QVERIFY2(!said.contains("event socket"), qPrintable(said));
}

// The same damage in a store whose last user closed it cleanly: the start does not wait for the
// check of its pages, which runs after it, finds the damage, moves the store aside unchanged and
// tells it as a start would have (507) and as a fault of the device's own data.
class CoreCheckAfterStartTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(_root.isValid()); }
    void damageFoundAfterACleanCloseIsSetAside();

private:
    QTemporaryDir _root;
};

void CoreCheckAfterStartTest::damageFoundAfterACleanCloseIsSetAside()
{
    const QString support = _root.filePath(QStringLiteral("support"));
    const QString network = _root.filePath(QStringLiteral("net"));
    std::uintmax_t size = 0;
    const std::string db = damagedAccountStore(support, network, Ended::cleanly, size);
    QVERIFY2(!db.empty(), "the account's store could not be made, filled and damaged");

    qputenv("XDG_RUNTIME_DIR", _root.path().toUtf8());
    qputenv("QUILLMERE_NETWORK_DIR", network.toUtf8());
    const std::string loaded = CoreLibrary::load();
    QVERIFY2(loaded.empty(), loaded.c_str());
    CoreLibrary &core = CoreLibrary::get();
    QVERIFY(core.initPublic(support.toStdString()).has_value());
    std::string identity;
    {
        std::ifstream file((support + "/quillmere-peer-identity.json").toStdString(), std::ios::binary);
        identity.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    // Opened: the start left the check for after it.
    const bool opened = core.initC(support.toStdString(), support.toStdString() + "/cache", identity);
    QVERIFY2(opened, core.call(M::Account::currentUser.name).dump().c_str());

    QTRY_COMPARE_WITH_TIMEOUT(core.call(M::Account::currentUser.name).value("code", -1), 507, 20000);
    const std::string message = core.call(M::Account::currentUser.name).value("message", "");
    QVERIFY2(message.find("malformed") != std::string::npos, message.c_str());
    const std::string unlike = unlikeItsCopyAside(db, message, size);
    QVERIFY2(unlike.empty(), unlike.c_str());
    // Told as a fault of the device's own data, and still so with the account closed.
    QTRY_COMPARE_WITH_TIMEOUT(
        core.call(M::System::connectionStatus.name).value("data", -1), 5, 10000);
}

QUILLMERE_TEST(CoreStartFaultsTest)
QUILLMERE_TEST(CoreCheckAfterStartTest)
#include "tst_core_start_faults.moc"
