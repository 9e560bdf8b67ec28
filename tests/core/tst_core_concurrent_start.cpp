// Cores started at the same moment on stores none of them made yet: each store is made once and
// every core opens it.

#include <memory>
#include <set>
#include <vector>

#include <sqlite3.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "TestRegistry.h"

#include <nlohmann/json.hpp>
#include "BuildPaths.h"

using Json = nlohmann::ordered_json;

// Each test runs four rounds, each in a new directory under _root, so a race that slips past one
// round can still show in another. In every round several processes start at once on a store that
// does not exist yet. The test then checks that each process exited with 0, that the one store
// they share is whole, and that no stray files are left beside it.
class CoreConcurrentStartTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void peersStartingTogetherAllRegister();
    void clientsStartingTogetherShareOneSettingsStore();

private:
    struct Finished
    {
        // Stays -1 when the process did not start within 10 s, did not finish within 60 s, or
        // crashed, so a check for 0 fails in each of those cases.
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Starts every program at once, then waits for all of them.
    static std::vector<Finished> runTogether(
        const QString &program, const std::vector<QStringList> &arguments);
    // Names in dir that are neither the store nor its logs: copies left half made or moved aside.
    static QStringList strayFiles(const QString &dir, const QString &store);

    // Holds every round's directories and, through XDG_RUNTIME_DIR, the children's runtime files.
    QTemporaryDir _root;
};

std::vector<CoreConcurrentStartTest::Finished> CoreConcurrentStartTest::runTogether(
    const QString &program, const std::vector<QStringList> &arguments)
{
    // All processes are built first and then started in a loop of their own, so the start calls
    // come one right after another and the children race on the new store.
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList &args : arguments) {
        auto process = std::make_unique<QProcess>();
        process->setProgram(program);
        process->setArguments(args);
        processes.push_back(std::move(process));
    }
    for (auto &process : processes)
        process->start();
    std::vector<Finished> out;
    for (auto &process : processes) {
        Finished done;
        // Waits in list order. The later children keep running while an earlier one is waited on,
        // so their start times still overlap.
        if (process->waitForStarted(10000) && process->waitForFinished(60000))
            done.exitCode
                = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
        else
            process->kill();
        // Read only after the process has ended or been killed, so this is all the output it
        // wrote.
        done.out = QString::fromUtf8(process->readAllStandardOutput());
        done.err = QString::fromUtf8(process->readAllStandardError());
        out.push_back(done);
    }
    return out;
}

QStringList CoreConcurrentStartTest::strayFiles(const QString &dir, const QString &store)
{
    QStringList stray;
    // QDir::Hidden makes dot-named files count too. The -wal and -shm names are SQLite's
    // write-ahead log and shared-memory files, which may sit beside the store.
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        if (name != store && name != store + "-wal" && name != store + "-shm")
            stray << name;
    return stray;
}

void CoreConcurrentStartTest::initTestCase()
{
    QVERIFY(_root.isValid());
    // Set before any child starts, so every child of every test inherits both values.
    qputenv("XDG_RUNTIME_DIR", _root.path().toUtf8());
    qputenv("QUILLMERE_NET_POLL_MS", "5");
}

void CoreConcurrentStartTest::peersStartingTogetherAllRegister()
{
    constexpr int kPeers = 6;
    for (int round = 0; round < 4; ++round) {
        const QString dir = _root.filePath(QString("peers-%1").arg(round));
        const QString network = dir + "/net";
        std::vector<QStringList> arguments;
        for (int i = 0; i < kPeers; ++i)
            arguments.push_back({"--support", dir + QString("/p%1").arg(i), "--network", network,
                "--nickname", QString("P%1").arg(i), "id"});
        const std::vector<Finished> done = runTogether(buildFile(QUILLMERE_PEER), arguments);

        std::set<std::string> ids;
        for (const Finished &peer : done) {
            QVERIFY2(
                peer.exitCode == 0, qPrintable(QString("round %1: %2").arg(round).arg(peer.err)));
            // Only the first output line is parsed. With exceptions off, bad JSON gives a
            // discarded value, which the is_object check rejects.
            const Json hello
                = Json::parse(peer.out.section('\n', 0, 0).toStdString(), nullptr, false);
            QVERIFY2(hello.is_object() && hello.contains("user_id"), qPrintable(peer.out));
            ids.insert(hello["user_id"].get<std::string>());
        }
        // Six distinct ids show that each peer got its own identity.
        QCOMPARE(int(ids.size()), kPeers);

        // One directory holds them all, whole.
        sqlite3 *db = nullptr;
        // Opened read-only after every peer has exited. The users count must equal kPeers, so no
        // registration was lost to a store made twice.
        QCOMPARE(sqlite3_open_v2((network + "/network.db").toUtf8().constData(), &db,
                     SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
        sqlite3_stmt *query = nullptr;
        QCOMPARE(
            sqlite3_prepare_v2(db, "SELECT count(*) FROM users", -1, &query, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(query), SQLITE_ROW);
        QCOMPARE(sqlite3_column_int(query, 0), kPeers);
        sqlite3_finalize(query);
        // integrity_check answers a single row "ok" when the file is whole.
        QCOMPARE(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &query, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(query), SQLITE_ROW);
        QCOMPARE(
            QString(reinterpret_cast<const char *>(sqlite3_column_text(query, 0))), QString("ok"));
        sqlite3_finalize(query);
        sqlite3_close(db);
        // An empty list means no half-made or moved-aside copy of the store was left.
        QCOMPARE(strayFiles(network, "network.db"), QStringList());
    }
}

void CoreConcurrentStartTest::clientsStartingTogetherShareOneSettingsStore()
{
    // Two windows of one application-data directory open its settings store at once: neither
    // takes the other's new store for a damaged one.
    for (int round = 0; round < 4; ++round) {
        const QString support = _root.filePath(QString("support-%1").arg(round));
        // Four probes get the same arguments, so all of them open one settings store in one
        // support directory.
        const std::vector<QStringList> arguments(4, QStringList {"public", support});
        const std::vector<Finished> done = runTogether(buildFile(QUILLMERE_CORE_PROBE), arguments);
        for (const Finished &probe : done) {
            QCOMPARE(probe.exitCode, 0);
            const Json info = Json::parse(probe.out.trimmed().toStdString(), nullptr, false);
            QVERIFY2(info.is_object() && !info.contains("error") && info.contains("address"),
                qPrintable(QString("round %1: %2").arg(round).arg(probe.out)));
        }
        // The settings store lies under prod/public of the support directory, and only it and its
        // logs may be there.
        QCOMPARE(strayFiles(support + "/prod/public", "public.db"), QStringList());
    }
}

QUILLMERE_TEST(CoreConcurrentStartTest)
#include "tst_core_concurrent_start.moc"
