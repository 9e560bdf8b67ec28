// Faults of storage, as the user meets them. A full disk (made by the core's test entry: every
// write under a folder fails as on a full disk) answers a send and a backup with the disk's own
// reason in the user's language, and leaves nothing half-written. The link state tells a fault of
// the device's own data (5) apart from a network directory that refuses writes (Failed) or that
// another process holds locked, while the poller's reads work, and turns Connected again once
// writes do. A store found damaged while the core runs is a fault of the device's own data too.
// A store set aside as damaged comes back, at the next start, with the friends and groups the
// network directory holds for the account.

#include <filesystem>
#include <fstream>
#include <random>

#include <sqlite3.h>

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include "ImageBytes.h"
#include "JsonCompare.h"
#include "TestRegistry.h"
#include "TwoCores.h"
#include "infra/wording.h"

namespace {

namespace fs = std::filesystem;
using qmcore::wording::Language;
using qmcore::wording::Refusal;

Language languageOfCode(const std::string &code)
{
    return code == "ja" ? Language::Japanese : code == "ko" ? Language::Korean
        : code == "es"                                      ? Language::Spanish
                                                            : Language::English;
}

// A value of one row of a store, read beside the core; -1 when it cannot be read.
std::int64_t countIn(const std::string &dbPath, const std::string &sql)
{
    sqlite3 *db = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
}

std::string checkOf(const std::string &dbPath)
{
    sqlite3 *db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            result = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

std::vector<std::string> namesIn(const std::string &dir)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator(dir, error))
        names.push_back(entry.path().filename().string());
    return names;
}

// Every byte of a store file after its first page becomes noise; false when it cannot be written.
bool overwriteAfterFirstPage(const std::string &dbPath, unsigned seed)
{
    std::error_code error;
    const auto size = fs::file_size(dbPath, error);
    if (error || size <= 4096)
        return false;
    std::mt19937 random(seed);
    std::string noise(std::size_t(size - 4096), '\0');
    for (char &c : noise)
        c = char(random() & 0xff);
    std::fstream file(dbPath, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    file.write(noise.data(), std::streamsize(noise.size()));
    return file.good();
}

} // namespace

class CoreStorageFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void fullDiskSendSaysSoAndStoresNothing_data();
    void fullDiskSendSaysSoAndStoresNothing();
    void fullDiskFileSendSaysSoAndStoresNothing_data();
    void fullDiskFileSendSaysSoAndStoresNothing();
    void fullDiskBackupSaysSoAndLeavesNoFile_data();
    void fullDiskBackupSaysSoAndLeavesNoFile();
    void linkTellsAFaultOfTheDevicesOwnData_data();
    void linkTellsAFaultOfTheDevicesOwnData();
    void linkTellsTheNetworkRefusingWrites();
    void linkTellsTheNetworkHeldLocked();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    void chooseLanguage(const std::string &code);
    Json sendText(const std::string &text);
    int linkStatus() { return core().call(M::System::connectionStatus.name)["data"].get<int>(); }
    // The next wsConnectStatus event with that status, or null.
    Json linkEvent(int status);
    std::string userDir() const
    {
        return _two.root.filePath("me").toStdString() + "/prod/users/" + _two.me;
    }

    TwoCores _two;
};

void CoreStorageFaultsTest::initTestCase()
{
    const std::string failed = _two.start("Faults");
    QVERIFY2(failed.empty(), failed.c_str());
    QTRY_COMPARE_WITH_TIMEOUT(linkStatus(), 2, 10000);
}

void CoreStorageFaultsTest::cleanup()
{
    core().fillDisk("");
    chooseLanguage("");
    // The link works again once writes do.
    QTRY_COMPARE_WITH_TIMEOUT(linkStatus(), 2, 10000);
}

void CoreStorageFaultsTest::chooseLanguage(const std::string &code)
{
    const Json answer = code.empty()
        ? core().call(M::PublicKv::del.name, Json {{"key", "language"}}.dump())
        : core().call(M::PublicKv::set.name, Json {{"key", "language"}, {"value", code}}.dump());
    QCOMPARE(answer["code"].get<int>(), 0);
}

Json CoreStorageFaultsTest::sendText(const std::string &text)
{
    return _two.call(M::Chat::sendText.name,
        Json {{"chat_id", _two.peerId}, {"conv_type", "P"}, {"text", text}, {"content_type", "text"}});
}

Json CoreStorageFaultsTest::linkEvent(int status)
{
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        const auto payload
            = _two.events.waitForEvent("wsConnectStatus", int(deadline.remainingTime()));
        if (!payload)
            break;
        const Json event = Json::parse(*payload, nullptr, false);
        if (event.is_object() && event.value("status", -1) == status)
            return event;
    }
    return nullptr;
}

void CoreStorageFaultsTest::fullDiskSendSaysSoAndStoresNothing_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "";
    QTest::newRow("Japanese") << "ja";
    QTest::newRow("Korean") << "ko";
}

// The account's store cannot grow: the send is answered with the disk's reason, and the store
// holds no trace of the message and stays sound.
void CoreStorageFaultsTest::fullDiskSendSaysSoAndStoresNothing()
{
    QFETCH(QString, language);
    chooseLanguage(language.toStdString());
    const std::string db = _two.myDatabase();
    const std::string count = "SELECT COUNT(*) FROM messages";
    const std::int64_t before = countIn(db, count);
    QVERIFY(before >= 0);

    const std::string text = std::string("lunch at noon? (") + QTest::currentDataTag() + ")";
    core().fillDisk(userDir().c_str());
    const Json answer = sendText(text);
    core().fillDisk("");

    JSON_COMPARE(answer["code"], 508);
    const Language lang = languageOfCode(language.toStdString());
    JSON_COMPARE(answer["message"], qmcore::wording::refusal(lang, Refusal::DiskFull));
    QCOMPARE(countIn(db, count), before);
    QCOMPARE(countIn(db,
                 "SELECT COUNT(*) FROM messages WHERE instr(content, '" + text + "') > 0"),
        0);
    QCOMPARE(checkOf(db), std::string("ok"));
    // Space again: the same text goes.
    JSON_COMPARE(sendText(text)["code"], 0);
    QCOMPARE(countIn(db,
                 "SELECT COUNT(*) FROM messages WHERE instr(content, '" + text + "') > 0"),
        1);
}

void CoreStorageFaultsTest::fullDiskFileSendSaysSoAndStoresNothing_data()
{
    QTest::addColumn<QString>("kind");     // the send's content type; "bytes": a pasted picture
    QTest::addColumn<QString>("name");     // of the file sent by its path
    QTest::addColumn<QByteArray>("bytes"); // what the file holds
    QTest::addColumn<QString>("full");     // the folder that takes no writes, in the account's
    const auto b = [](const std::string &s) { return QByteArray(s.data(), qsizetype(s.size())); };
    struct Sent
    {
        const char *tag;
        const char *kind;
        const char *name;
        QByteArray bytes;
    };
    const Sent sends[] = {{"a file", "file", "notes.txt", b(std::string(3000, 'n'))},
        {"a picture", "image", "photo.png", b(imagebytes::png(64, 48))},
        {"a voice message", "voice", "note.m4a", b(std::string("\0\0\0\x18" "ftypM4A rest", 16))},
        {"a drawing", "image", "drawing.png", b(imagebytes::png(800, 600))},
        {"a pasted picture", "bytes", "", b(imagebytes::png(20, 20))}};
    // The whole account's folder, and its files alone (the copy is the first write to fail).
    for (const char *full : {"", "/files"})
        for (const Sent &sent : sends)
            QTest::addRow("%s, %s full", sent.tag, *full ? "files" : "account")
                << sent.kind << sent.name << sent.bytes << full;
}

// Whatever kind of file is sent on a full disk, the send is answered with the disk's reason, as
// a text's is, and no message and no copy of the file is left.
void CoreStorageFaultsTest::fullDiskFileSendSaysSoAndStoresNothing()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, full);
    chooseLanguage("ja");
    const std::string db = _two.myDatabase();
    const std::int64_t before = countIn(db, "SELECT COUNT(*) FROM messages");
    const std::string source = _two.root.filePath("outside/" + name).toStdString();
    if (kind != QLatin1String("bytes")) {
        fs::create_directories(fs::path(source).parent_path());
        std::ofstream(source, std::ios::binary).write(bytes.constData(), bytes.size());
    }
    const auto filesHere = [this] {
        std::size_t n = 0;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(userDir() + "/files", error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error))
            n += it->is_regular_file() ? 1 : 0;
        return n;
    };
    const std::size_t filesBefore = filesHere();

    core().fillDisk((userDir() + full.toStdString()).c_str());
    const Json answer = kind == QLatin1String("bytes")
        ? core().callComplex(M::Chat::sendImageBytes.name,
              Json {{"ext", ".png"}, {"conv_type", "P"}, {"chat_id", _two.peerId}}.dump(),
              bytes.toStdString())
        : _two.call(M::Chat::sendAsset.name,
              Json {{"conv_type", "P"}, {"chat_id", _two.peerId}, {"file_path", source},
                  {"content_type", kind.toStdString()}, {"original", false}, {"duration", 3},
                  {"effect", ""}});
    core().fillDisk("");

    JSON_COMPARE(answer["code"], 508);
    JSON_COMPARE(answer["message"], qmcore::wording::refusal(Language::Japanese, Refusal::DiskFull));
    QCOMPARE(countIn(db, "SELECT COUNT(*) FROM messages"), before);
    QCOMPARE(filesHere(), filesBefore);
}

void CoreStorageFaultsTest::fullDiskBackupSaysSoAndLeavesNoFile_data()
{
    QTest::addColumn<QString>("full");
    // The backup file cannot be written; the store's copy cannot be made.
    QTest::newRow("the backup's folder") << "target";
    QTest::newRow("the account's folder") << "account";
}

void CoreStorageFaultsTest::fullDiskBackupSaysSoAndLeavesNoFile()
{
    QFETCH(QString, full);
    chooseLanguage("ja");
    const std::string target = _two.root.filePath("backups-" + full).toStdString();
    fs::create_directories(target);
    const std::string output = target + "/quillmere.backup";
    const Json phrase = core().call(M::Backup::mnemonic.name, "")["data"]["mnemonic"];
    QVERIFY(phrase.is_string());
    const Json params {{"output_path", output}, {"password", "pass word"}, {"hint", ""},
        {"mnemonic", phrase}, {"include_attachments", true}};

    core().fillDisk(full == QLatin1String("target") ? target.c_str() : userDir().c_str());
    const Json answer = core().call(M::Backup::backupAccount.name, params.dump());
    core().fillDisk("");

    JSON_COMPARE(answer["code"], 508);
    JSON_COMPARE(answer["message"], qmcore::wording::refusal(Language::Japanese, Refusal::DiskFull));
    // Nothing half-written: no backup, no partial file beside it, no copy of the store left.
    QVERIFY(namesIn(target).empty());
    for (const std::string &name : namesIn(userDir()))
        QVERIFY2(name.rfind(".backup-", 0) != 0, name.c_str());
    // With space, the same backup is made.
    JSON_COMPARE(core().call(M::Backup::backupAccount.name, params.dump())["code"], 0);
    QVERIFY(fs::is_regular_file(output));
}

void CoreStorageFaultsTest::linkTellsAFaultOfTheDevicesOwnData_data()
{
    QTest::addColumn<bool>("bySend");
    QTest::newRow("a send") << true;
    QTest::newRow("a message that arrives") << false;
}

// The device's own store takes no writes, met by a send or by the poller storing what arrived:
// the link says so (state 5) with the disk's reason, not as a network fault, and is Connected
// again once the store takes writes; what arrived meanwhile is stored then.
void CoreStorageFaultsTest::linkTellsAFaultOfTheDevicesOwnData()
{
    QFETCH(bool, bySend);
    chooseLanguage("es");
    _two.events.drain();
    core().fillDisk(userDir().c_str());
    std::string arriving;
    if (bySend) {
        JSON_COMPARE(sendText("are you there?")["code"], 508);
    } else {
        const Json sent = _two.peer.run("send " + _two.me + " sent while your disk is full");
        JSON_COMPARE(sent["code"], 0);
        arriving = sent["data"]["client_message_id"];
    }
    const Json event = linkEvent(5);
    QVERIFY2(event.is_object(), "no wsConnectStatus with state 5");
    JSON_COMPARE(event["errMsg"], qmcore::wording::refusal(Language::Spanish, Refusal::DiskFull));
    QCOMPARE(linkStatus(), 5);
    core().fillDisk("");
    QVERIFY(linkEvent(2).is_object());
    if (!arriving.empty())
        QVERIFY2(_two.storedMine(_two.peerId, _two.peerId, arriving).is_object(),
            "the message that arrived while the disk was full was lost");
}

// The network directory refuses writes: a send fails and the link says Failed, although the
// poller's reads of it work; it says Connected again once a write there works.
void CoreStorageFaultsTest::linkTellsTheNetworkRefusingWrites()
{
    _two.events.drain();
    const std::string network = _two.root.filePath("net").toStdString();
    core().fillDisk(network.c_str());
    const Json answer = sendText("is the network up?");
    QVERIFY2(answer["code"] != 0 || answer["data"]["status"] == "failed", answer.dump().c_str());
    const Json event = linkEvent(3);
    QVERIFY2(event.is_object(), "no wsConnectStatus with state Failed");
    QVERIFY2(event["errMsg"].get<std::string>().find("full") != std::string::npos,
        event.dump().c_str());
    QCOMPARE(linkStatus(), 3);
    core().fillDisk("");
    QVERIFY(linkEvent(2).is_object());
}

// Another process holds the network directory's database locked for writes: the poller's reads
// of it go on, but a send waits the store's busy time and fails, and the link says Failed from
// then until the lock is gone, when it says Connected again by itself.
void CoreStorageFaultsTest::linkTellsTheNetworkHeldLocked()
{
    _two.events.drain();
    const std::string network = _two.root.filePath("net/network.db").toStdString();
    sqlite3 *holder = nullptr;
    QCOMPARE(sqlite3_open(network.c_str(), &holder), SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const Json answer = sendText("anyone?");
    const bool failed = answer["code"] != 0 || answer["data"]["status"] == "failed";
    const Json event = linkEvent(3);
    const int during = linkStatus();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    QVERIFY2(failed, answer.dump().c_str());
    QVERIFY2(event.is_object(), "no wsConnectStatus with state Failed");
    QCOMPARE(during, 3);
    QVERIFY(linkEvent(2).is_object());
    QCOMPARE(linkStatus(), 2);
}

// The account's store is damaged while the core runs (every page after the first overwritten,
// and the core's cached pages made stale): a send answers that the device's own data is damaged,
// with what to do, and the link says so as a fault of the device's own data, not as a network
// fault, while the poller's reads of the network directory go on.
class CoreDamagedStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const std::string failed = _two.start("Damage");
        QVERIFY2(failed.empty(), failed.c_str());
    }
    void damageFoundWhileRunningIsNoNetworkFault();

private:
    TwoCores _two;
};

void CoreDamagedStoreTest::damageFoundWhileRunningIsNoNetworkFault()
{
    const std::string db = _two.myDatabase();
    // The link changes from here on, the poller's reads may meet the damage first.
    _two.events.drain();
    // Every page in the file first, then the damage.
    const auto beside = [&db](const char *sql) {
        sqlite3 *handle = nullptr;
        int rc = sqlite3_open(db.c_str(), &handle);
        sqlite3_busy_timeout(handle, 5000);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(handle, sql, nullptr, nullptr, nullptr);
        sqlite3_close(handle);
        return rc;
    };
    QCOMPARE(beside("PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
    const auto size = fs::file_size(db);
    QVERIFY(size > 8192);
    QVERIFY(overwriteAfterFirstPage(db, 5));
    // A write of the first page alone, beside the core: every page the core keeps in memory is
    // stale from now on, and read again from the damaged file.
    const std::int64_t version = countIn(db, "PRAGMA user_version");
    QVERIFY(version > 0);
    QCOMPARE(beside(("PRAGMA user_version = " + std::to_string(version)).c_str()), SQLITE_OK);
    const std::string faulty = qmcore::wording::refusal(Language::English, Refusal::LocalDataFaulty);
    const Json sent = _two.call(M::Chat::sendText.name,
        Json {{"chat_id", _two.peerId}, {"conv_type", "P"}, {"text", "hello?"},
            {"content_type", "text"}});
    JSON_COMPARE(sent["code"], 500);
    JSON_COMPARE(sent["message"], faulty);
    QDeadlineTimer deadline(10000);
    Json event;
    while (!deadline.hasExpired()) {
        const auto payload
            = _two.events.waitForEvent("wsConnectStatus", int(deadline.remainingTime()));
        if (!payload)
            break;
        event = Json::parse(*payload, nullptr, false);
        if (event.is_object() && event.value("status", -1) != 2)
            break;
    }
    QVERIFY2(event.is_object(), "the link did not change");
    JSON_COMPARE(event["status"], 5);
    JSON_COMPARE(event["errMsg"], faulty);
    // The poller's reads of the network directory go on and work; the damage stays the reason.
    JSON_COMPARE(_two.peer.run("send " + _two.me + " can you read this?")["code"], 0);
    QVERIFY(!_two.events.waitForEvent("wsConnectStatus", 300).has_value()); // nothing changes
    JSON_COMPARE(_two.call(M::System::connectionStatus.name, "")["data"], 5);
}

// The peer's store is damaged while it is closed: its next start sets it aside and opens
// nothing; the start after it (the user's Retry) makes an empty store, which takes back from
// the directory the peer's friend and group, but not the friendship it ended, so that the
// friend's next messages arrive, privately and in the group.
class CoreSetAsideStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const std::string failed = _two.start("Kept in the directory");
        QVERIFY2(failed.empty(), failed.c_str());
    }
    void setAsideStoreGetsItsFriendsAndGroupsBack();

private:
    TwoCores _two;
};

void CoreSetAsideStoreTest::setAsideStoreGetsItsFriendsAndGroupsBack()
{
    // Cara is the peer's friend for a while; the peer ends it.
    PeerProcess cara;
    QVERIFY2(cara.start(_two.root.filePath("cara"), _two.root.filePath("net"), "Cara"),
        qPrintable(cara.error()));
    const std::string caraId = cara.userIdUtf8();
    QVERIFY(cara.call(M::Contacts::addFriend, Json {{"chat_id", _two.peerId}, {"message", ""}})
                .is_null());
    QVERIFY(!_two.peer.run("wait friendRequest 5000").contains("timeout"));
    const Json accepted = _two.peer.run("accept " + caraId);
    JSON_COMPARE(accepted.value(Json::json_pointer("/accepted/0/result/code"), -1), 0);
    JSON_COMPARE(_two.peer.runCall(M::Contacts::relationshipStatus, caraId)["data"], 1);
    QVERIFY(_two.peer.call(M::Contacts::changeRelationshipStatus,
                         Json {{"user_id", caraId}, {"status", 0}})
                .is_null());
    cara.stop();

    _two.peer.stop();
    const std::string db = _two.peerDatabase();
    {
        sqlite3 *handle = nullptr;
        QCOMPARE(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
        const int rc = sqlite3_exec(handle, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(handle);
        QCOMPARE(rc, SQLITE_OK);
    }
    const auto size = fs::file_size(db);
    QVERIFY(size > 8192);
    QVERIFY(overwriteAfterFirstPage(db, 11));
    // Set aside, nothing opened.
    QVERIFY(!_two.startPeer());
    QVERIFY(!fs::exists(db));
    bool setAside = false;
    for (const std::string &name : namesIn(fs::path(db).parent_path().string()))
        setAside = setAside || name.rfind("account.db.damaged-", 0) == 0;
    QVERIFY2(setAside, "the store was not set aside");
    // Retry: an empty store, with the friend and the group of the directory.
    QVERIFY2(_two.startPeer(), qPrintable(_two.peer.error()));
    const Json friends = _two.peer.call(M::Contacts::friendsPaged, Json {{"offset", 0}, {"limit", 50}});
    QVERIFY2(friends.is_array(), friends.dump().c_str());
    QCOMPARE(friends.size(), std::size_t(1));
    JSON_COMPARE(friends[0]["user_id"], _two.me);
    JSON_COMPARE(friends[0]["nickname"], "Ada");
    JSON_COMPARE(_two.peer.runCall(M::Contacts::relationshipStatus, caraId)["data"], 0);
    const Json select = _two.peer.call(M::Groups::contactSelectData, Json {{"include_groups", true}});
    QVERIFY2(select.contains("groups") && select["groups"].size() == 1, select.dump().c_str());
    JSON_COMPARE(select["groups"][0]["local_group_id"], _two.group);
    JSON_COMPARE(select["groups"][0]["name"], "Kept in the directory");
    // No history came back with them.
    JSON_COMPARE(_two.peer.call(M::History::page, Json {{"chat_id", _two.me}, {"limit", 50}}).size(), 0);

    // The friend's next messages arrive.
    for (const auto &[chat, type] : {std::pair {_two.peerId, "P"}, std::pair {_two.group, "G"}}) {
        const Json sent = _two.call(M::Chat::sendText.name,
            Json {{"chat_id", chat}, {"conv_type", type}, {"text", "still there?"},
                {"content_type", "text"}});
        JSON_COMPARE(sent["code"], 0);
        const std::string cmid = sent["data"]["client_message_id"];
        QVERIFY2(_two.peers(cmid, [](const Json &) { return true; }, 8000).has_value(), type);
    }
}

QUILLMERE_TEST(CoreStorageFaultsTest)
QUILLMERE_TEST(CoreDamagedStoreTest)
QUILLMERE_TEST(CoreSetAsideStoreTest)
#include "tst_core_storage_faults.moc"
