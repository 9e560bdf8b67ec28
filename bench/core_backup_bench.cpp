// Backup and restore of an account with 100,000 messages: the time of each and the peak
// resident memory of the process after each (getrusage), printed for the README.

#include <chrono>
#include <cstdio>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/resource.h>

#include "CoreLibrary.h"
#include "TestMethods.h"

namespace {

// ru_maxrss is the process's high-water mark, so it never goes down: each reading is the peak so
// far, not the memory used by the step just before it.
long peakRssKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class CoreBackupBench : public QObject
{
    Q_OBJECT

private slots:
    void backupAndRestore100kMessages();
};

// The backup and the restore are each timed around their core call alone, and the peak memory is
// read after each, so the seeding of the database is not part of either timing.
void CoreBackupBench::backupAndRestore100kMessages()
{
    // load() returns an empty string on success.
    QVERIFY(CoreLibrary::load().empty());
    CoreLibrary &core = CoreLibrary::get();
    QTemporaryDir root;
    // Both variables are set before initPublic so that the core sees them when it starts.
    qputenv("XDG_RUNTIME_DIR", root.path().toUtf8());
    qputenv("QUILLMERE_NETWORK_DIR", root.filePath("net").toUtf8());
    const std::string support = root.filePath("me").toStdString();
    QVERIFY(core.initPublic(support).has_value());
    const Json reg = Json::parse(core.registerAndInit(support, support + "/cache", "Ada").value());
    QCOMPARE(reg["code"].get<int>(), 0);
    const std::string me = core.call(M::Account::currentUser.name)["data"]["user_id"];
    // The phrase is kept because both backupAccount and restore are given it.
    const std::string phrase = core.call(M::Backup::mnemonic.name)["data"]["mnemonic"];

    // 100,000 messages of about 80 characters across 20 conversations.
    sqlite3 *db = nullptr;
    // The messages are written straight into the account database, whose path is built from the
    // support directory and the current user's id.
    QCOMPARE(sqlite3_open((support + "/prod/users/" + me + "/account.db").c_str(), &db), SQLITE_OK);
    // The core may still hold the database open, so writes wait up to ten seconds for its lock
    // instead of failing at once.
    sqlite3_busy_timeout(db, 10000);
    // One transaction around all 100,000 inserts; without it each insert would commit on its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO messages (chat_id, chat_type, sender_id, client_message_id, content,"
        " content_type, timestamp, status) VALUES (?1, 'P', ?1, ?2, ?3, 'text', ?4, 'sent')",
        -1, &insert, nullptr);
    // i % 20 spreads the messages over peer0 to peer19, and ?1 fills both chat_id and sender_id.
    // For example, i = 45 gives chat peer5, id m45 and timestamp 1700000000045.
    for (int i = 0; i < 100000; ++i) {
        const std::string chat = "peer" + std::to_string(i % 20);
        const std::string id = "m" + std::to_string(i);
        const std::string content = R"({"text":"message number )" + std::to_string(i)
            + R"( with a little more text to make it a typical length"})";
        // SQLITE_TRANSIENT makes SQLite copy the text, because these strings are destroyed at the
        // end of each pass.
        sqlite3_bind_text(insert, 1, chat.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, content.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 4, 1700000000000LL + i);
        QCOMPARE(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // The baseline is read after seeding, so it already includes the inserts.
    const long before = peakRssKb();

    const std::string file = root.filePath("bench.rva").toStdString();
    auto start = std::chrono::steady_clock::now();
    const Json made = core.call(M::Backup::backupAccount.name,
        Json {{"output_path", file}, {"password", "bench"}, {"hint", ""}, {"mnemonic", phrase},
            {"include_attachments", true}}
            .dump());
    const double backupMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    QCOMPARE(made["code"].get<int>(), 0);
    const long afterBackup = peakRssKb();

    // Local data is wiped so the restore rebuilds the account from the file alone, into a new
    // directory.
    QCOMPARE(core.call(M::System::nukeLocalData.name)["code"].get<int>(), 0);
    const std::string fresh = root.filePath("fresh").toStdString();
    start = std::chrono::steady_clock::now();
    const Json restored = core.call(M::Backup::restore.name,
        Json {{"mnemonic", phrase}, {"password", "bench"}, {"backup_file", file},
            {"app_support_dir", fresh}, {"app_cache_dir", fresh + "/cache"}, {"is_debug", false}}
            .dump());
    const double restoreMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    QCOMPARE(restored["code"].get<int>(), 0);
    const long afterRestore = peakRssKb();

    // The file size is converted from bytes to MB by dividing by 1048576.
    std::printf("backup of 100000 messages: %.0f ms, file %.1f MB, peak RSS %ld KB (before %ld KB)\n",
        backupMs, double(QFileInfo(QString::fromStdString(file)).size()) / 1048576.0, afterBackup,
        before);
    std::printf("restore of 100000 messages: %.0f ms, peak RSS %ld KB\n", restoreMs, afterRestore);
}

QTEST_GUILESS_MAIN(CoreBackupBench)
#include "core_backup_bench.moc"
