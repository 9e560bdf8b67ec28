// Start-up of the real client with an account of 1,000 conversations: the time from
// starting the process to the first frame that shows the home screen, and the resident
// memory at that frame, beside the same figures of a bare Qt Quick window (the floor).
// Median of several runs, the two programs started in turn.
//
// This file builds two things:
// - the benchmark (startup_bench): it makes the account with quillmere-peer in a
//   temporary directory, stores its identity in a private keyring of its own, then starts
//   <bin>/quillmere and <bin>/startup_bare_window in turn, again and again, with the probe
//   preloaded;
// - with QUILLMERE_STARTUP_PROBE, the probe (libstartup_probe.so): preloaded into the
//   client, it watches the client's windows and, at the first frame that holds the item
//   "homePage", writes the time and the memory figures to QUILLMERE_STARTUP_PROBE_OUT and
//   asks the application to quit. It also notes the time and the main thread's CPU between
//   the last frame without the home page and the first with it (the home screen made and
//   laid out), the objects under the home page at its first frame, by type, the time of the
//   first frame of any window (the splash's) and the CPU time of each thread by name. The
//   client itself has no hook for this.
//
// Environment: BENCH_RUNS (default 7), BENCH_CONVERSATIONS (default 1000),
// BENCH_PLATFORM=offscreen (default) or xvfb; BENCH_SMOKE=1: one run of 20 conversations;
// BENCH_LINGER_MS: how long each program runs on after its home frame (default 0), so that
// what it prints just after that frame is counted too; BENCH_CLIENT_PREFIX: a command the
// client is started under (perf record ..., say; its times then include the profiler's);
// BENCH_CLIENT_DIR: the folder of another build's quillmere to start instead of this build's;
// BENCH_FRESH=0: without the first starts (no account, a new keyring) to the registration page
// that follow the home runs. BENCH_MESSAGES: that many more messages in the account's store;
// BENCH_STORE_MB: its store grown to at least that many MiB with a table of blobs; both written
// in one transaction before the runs (a large store, to see that a start does not pay for its
// store's check).

#include <time.h>

#include <QtGlobal>

namespace {

qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

#ifdef QUILLMERE_STARTUP_PROBE

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <unordered_set>
#include <vector>

#include <pthread.h>
#include <unistd.h>

namespace {

const qint64 loadedNs = monotonicNs(); // the probe is loaded before main runs
qint64 appNs = 0;

// The CPU clock of the main thread (the probe is loaded on it), read from any thread.
clockid_t mainThreadClock()
{
    static const clockid_t clock = [] {
        clockid_t id = CLOCK_THREAD_CPUTIME_ID;
        pthread_getcpuclockid(pthread_self(), &id);
        return id;
    }();
    return clock;
}
const clockid_t mainClockAtLoad = mainThreadClock();

qint64 cpuNs(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// A size field of /proc/self/status ("VmRSS", "VmHWM") in KiB, 0 when it cannot be read.
qint64 statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// How long this process has run, from its start as the kernel records it (clock ticks since
// boot, against the boot-time clock): for a client started under other programs (a D-Bus
// session of its own), whose start the benchmark does not see.
qint64 processAgeNs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis; the start time is field 22.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    const qint64 ticks = fields.value(19).toLongLong();
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const qint64 nowNs = qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return nowNs - ticks * (1'000'000'000 / sysconf(_SC_CLK_TCK));
}

// VmRSS and VmHWM of this process in KiB.
QByteArray memoryFigures()
{
    return "rss_kb=" + QByteArray::number(statusKb("VmRSS")) + " hwm_kb="
        + QByteArray::number(statusKb("VmHWM"));
}

// The CPU time of this process's threads so far, by thread name (digits dropped, so that a
// pool's threads count as one), most first: "name=ms,...". Read from schedstat, in ns.
QByteArray threadTimes()
{
    std::map<QByteArray, qint64> byName;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile stat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (!comm.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            continue;
        QByteArray name = comm.readAll().trimmed();
        while (!name.isEmpty() && (std::isdigit(uchar(name.back())) || name.back() == '-'))
            name.chop(1);
        byName[name.isEmpty() ? QByteArray("?") : name] += stat.readAll().split(' ').value(0).toLongLong();
    }
    std::vector<std::pair<qint64, QByteArray>> sorted;
    for (const auto &[name, ns] : byName)
        sorted.push_back({ns, name});
    std::sort(sorted.rbegin(), sorted.rend());
    QByteArray out;
    for (const auto &[ns, name] : sorted)
        out += (out.isEmpty() ? "" : ",") + name + '=' + QByteArray::number(ns / 1'000'000);
    return out;
}

// The page whose first frame ends the run: QUILLMERE_STARTUP_PROBE_PAGE, else the home page
// ("registerPage" for a first start).
const QString &targetPage()
{
    static const QString page = qEnvironmentVariableIsEmpty("QUILLMERE_STARTUP_PROBE_PAGE")
        ? QStringLiteral("homePage")
        : qEnvironmentVariable("QUILLMERE_STARTUP_PROBE_PAGE");
    return page;
}

// The home page, where it shows.
QQuickItem *shownHome(QQuickItem *item)
{
    if (!item || !item->isVisible() || item->opacity() <= 0)
        return nullptr;
    if (item->objectName() == targetPage())
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *home = shownHome(child))
            return home;
    }
    return nullptr;
}

// The home page, shown or not.
bool holdsHome(QQuickItem *item)
{
    if (item->objectName() == targetPage())
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), holdsHome);
}

// The objects under an object: its children and, for an item, its child items (a list's
// rows have no parent object), each once; with the count of each type.
qsizetype countObjects(QObject *top, std::map<QByteArray, int> &byType)
{
    std::unordered_set<QObject *> seen;
    std::vector<QObject *> open {top};
    const auto visit = [&](QObject *o) {
        if (seen.insert(o).second)
            open.push_back(o);
    };
    while (!open.empty()) {
        QObject *o = open.back();
        open.pop_back();
        for (QObject *c : o->children())
            visit(c);
        if (auto *item = qobject_cast<QQuickItem *>(o)) {
            for (QQuickItem *c : item->childItems())
                visit(c);
        }
    }
    for (QObject *o : seen) {
        QByteArray type = o->metaObject()->className();
        const qsizetype cut = type.indexOf("_QML");
        ++byType[cut > 0 ? type.left(cut) : type];
    }
    return qsizetype(seen.size());
}

class StartupProbe : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        Q_UNUSED(event)
        if (auto *window = qobject_cast<QQuickWindow *>(watched);
            window && !_hooked.contains(window)) {
            _hooked.insert(window);
            hook(window);
        }
        return false;
    }

private:
    void hook(QQuickWindow *window)
    {
        // The scene is read while the GUI thread waits for the synchronisation.
        connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [this, window] {
                if (_armed.load())
                    return;
                const qint64 now = monotonicNs();
                const qint64 cpu = cpuNs(mainThreadClock());
                // The main thread's work between the last frame without the home page (the
                // splash's, whose spinner turns) and the first with it: the home screen's
                // creation, with its first polish.
                if (_gapNs == 0 && _lastSyncNs > 0 && holdsHome(window->contentItem())) {
                    _gapNs = now - _lastSyncNs;
                    _gapCpuNs = cpu - _lastSyncCpuNs;
                }
                _lastSyncNs = now;
                _lastSyncCpuNs = cpu;
                QQuickItem *home = shownHome(window->contentItem());
                if (!home)
                    return;
                std::map<QByteArray, int> byType;
                _homeObjects = countObjects(home, byType);
                std::vector<std::pair<int, QByteArray>> types;
                for (const auto &[type, n] : byType)
                    types.push_back({n, type});
                std::sort(types.rbegin(), types.rend());
                _types.clear();
                for (const auto &[n, type] : types)
                    _types += (_types.isEmpty() ? "" : " ") + type + '=' + QByteArray::number(n);
                _armed.store(true);
            },
            Qt::DirectConnection);
        connect(
            window, &QQuickWindow::frameSwapped, window,
            [this] {
                const qint64 now = monotonicNs();
                qint64 none = 0;
                if (_firstFrameNs.compare_exchange_strong(none, now))
                    _firstFrameRssKb.store(statusKb("VmRSS"));
                if (!_armed.load() || _reported.exchange(true))
                    return;
                report(now);
            },
            Qt::DirectConnection);
    }

    void report(qint64 frameNs)
    {
        QFile out(qEnvironmentVariable("QUILLMERE_STARTUP_PROBE_OUT"));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            out.write("loaded_ns=" + QByteArray::number(loadedNs)
                + " app_ns=" + QByteArray::number(appNs)
                + " frame_ns=" + QByteArray::number(frameNs)
                + " first_frame_ns=" + QByteArray::number(_firstFrameNs.load())
                + " first_frame_rss_kb=" + QByteArray::number(_firstFrameRssKb.load())
                + " main_cpu_ns=" + QByteArray::number(cpuNs(mainClockAtLoad))
                + " process_cpu_ns=" + QByteArray::number(cpuNs(CLOCK_PROCESS_CPUTIME_ID)) + " "
                + memoryFigures() + " home_gap_ns=" + QByteArray::number(_gapNs)
                + " home_gap_cpu_ns=" + QByteArray::number(_gapCpuNs)
                + " home_objects=" + QByteArray::number(_homeObjects)
                + " age_ns=" + QByteArray::number(processAgeNs()) + "\n"
                + "types " + _types + "\n"
                + "threads " + threadTimes() + "\n");
        }
        // QUILLMERE_STARTUP_PROBE_QUIT=1: the application quits, after
        // QUILLMERE_STARTUP_PROBE_LINGER_MS (default 0) of running on.
        if (qEnvironmentVariableIntValue("QUILLMERE_STARTUP_PROBE_QUIT") == 1) {
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    QTimer::singleShot(qEnvironmentVariableIntValue("QUILLMERE_STARTUP_PROBE_LINGER_MS"),
                        qApp, &QCoreApplication::quit);
                },
                Qt::QueuedConnection);
        }
    }

    QSet<QObject *> _hooked;
    // Written before _armed is set, read after.
    qint64 _lastSyncNs = 0;
    qint64 _lastSyncCpuNs = 0;
    qint64 _gapNs = 0;
    qint64 _gapCpuNs = 0;
    qsizetype _homeObjects = 0;
    QByteArray _types;
    std::atomic<bool> _armed {false};
    std::atomic<bool> _reported {false};
    std::atomic<qint64> _firstFrameNs {0}; // the first frame of any window
    std::atomic<qint64> _firstFrameRssKb {0}; // the resident memory then
};

void installProbe()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())
        || qEnvironmentVariableIsEmpty("QUILLMERE_STARTUP_PROBE_OUT"))
        return;
    appNs = monotonicNs();
    auto *probe = new StartupProbe(qApp);
    qApp->installEventFilter(probe);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)

#else // the benchmark

#include "platform/SecureStorage.h"
#include "services/AuthService.h"
#include "quillmere_methods.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <sqlite3.h>

#include "common/Json.h"

namespace {

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

// Runs quillmere-peer on the account with a script; one JSON answer per line.
std::vector<Json> runPeer(const QString &support, const QString &network, const QByteArray &script)
{
    QProcess peer;
    peer.setProgram(binDir() + QStringLiteral("/quillmere-peer"));
    peer.setArguments({QStringLiteral("--support"), support, QStringLiteral("--network"), network,
        QStringLiteral("--nickname"), QStringLiteral("Bench")});
    peer.start();
    if (!peer.waitForStarted(10000))
        fail(QStringLiteral("quillmere-peer does not start: ") + peer.errorString());
    peer.write(script + "quit\n");
    peer.closeWriteChannel();
    const bool finished = peer.waitForFinished(300000);
    if (!finished || peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0)
        fail(QStringLiteral("quillmere-peer failed (%1, exit code %2): %3")
                 .arg(peer.errorString())
                 .arg(peer.exitCode())
                 .arg(QString::fromLocal8Bit(
                     peer.readAllStandardError() + peer.readAllStandardOutput().right(400))));
    std::vector<Json> lines;
    for (const QByteArray &line : peer.readAllStandardOutput().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        lines.push_back(Json::parse(line.toStdString(), nullptr, false));
    }
    return lines;
}

// The account: one user owning `count` groups, each with one message.
QString makeAccount(const QString &support, const QString &network, int count)
{
    QByteArray script;
    for (int i = 0; i < count; ++i)
        script += "create-group Group-" + QByteArray::number(i + 1) + "\n";
    const std::vector<Json> created = runPeer(support, network, script);
    QByteArray messages;
    for (const Json &answer : created) {
        if (answer.is_object() && answer.value("code", -1) == 0 && answer.contains("data")
            && answer["data"].contains("local_group_id"))
            messages += "send-group "
                + QByteArray::fromStdString(answer["data"]["local_group_id"].get<std::string>())
                + " hello from the benchmark\n";
    }
    runPeer(support, network, messages);
    const std::vector<Json> check = runPeer(
        support, network, "call " + QByteArray(quillmere::methods::Conversations::list.name) + "\n");
    const Json &list = check.back();
    if (!list.is_object() || !list.contains("data") || int(list["data"].size()) != count)
        fail(QStringLiteral("the account does not hold %1 conversations").arg(count));

    QFile identity(support + QStringLiteral("/quillmere-peer-identity.json"));
    if (!identity.open(QIODevice::ReadOnly))
        fail(QStringLiteral("no identity was made"));
    return QString::fromUtf8(identity.readAll()).trimmed();
}

// More messages in the account's store (one conversation's) and a table of 1 MiB blobs up to
// storeMb, in one transaction without a log of the new pages; the store is in WAL mode again
// after, as the core keeps it.
void growStore(const QString &support, int messages, int storeMb)
{
    const QDir users(support + QStringLiteral("/prod/users"));
    const QStringList ids = users.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (ids.size() != 1)
        fail(QStringLiteral("the account's folder is not in ") + users.path());
    const std::string path = users.filePath(ids.front() + QStringLiteral("/account.db")).toStdString();
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        fail(QStringLiteral("cannot open ") + QString::fromStdString(path));
    sqlite3_busy_timeout(db, 5000);
    std::string sql = "PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF; BEGIN;";
    if (messages > 0)
        sql += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + std::to_string(messages)
            + ") INSERT INTO messages (chat_id, chat_type, sender_id, client_message_id, content,"
              " content_type, timestamp, status) SELECT 'bench-friend', 'P', 'bench-friend',"
              " 'bench-' || i, '{\"text\":\"' || hex(randomblob(150)) || '\"}', 'text',"
              " 1700000000000 + i, '' FROM n;";
    const std::int64_t have = std::int64_t(std::filesystem::file_size(path) >> 20);
    if (storeMb > have)
        sql += "CREATE TABLE IF NOT EXISTS bench_ballast (b BLOB);"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
            + std::to_string(storeMb - have) + ") INSERT INTO bench_ballast SELECT zeroblob(1048576) FROM n;";
    sql += "COMMIT; PRAGMA journal_mode=WAL;";
    char *error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const QString why = QString::fromUtf8(error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK)
        fail(QStringLiteral("cannot grow the store: ") + why);
    std::printf("the account's store: %.1f MiB\n", double(std::filesystem::file_size(path)) / 1048576);
}

// Stores the identity where the client reads it: the private keyring of this session.
void storeIdentity(const QString &identityJson)
{
    bool done = false;
    SecureStorageResult result;
    [](QString json, bool &done, SecureStorageResult &result) -> QCoro::Task<> {
        result = co_await AuthService::saveIdentity(std::move(json));
        done = true;
    }(identityJson, done, result);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    if (!result.isOk())
        fail(QStringLiteral("secure storage: ") + result.errorText);
}

struct Run
{
    double toAppMs = 0; // process start to the application object
    double toHomeMs = 0; // process start to the first home frame
    double toFirstFrameMs = 0; // process start to the first frame (the splash's)
    double ageMs = 0; // the process's own age at the page's first frame
    qint64 firstFrameRssKb = 0; // resident memory at that frame
    qint64 rssKb = 0;
    qint64 hwmKb = 0;
    double mainCpuMs = 0; // CPU time of the main thread up to the home frame
    double processCpuMs = 0; // of all the process's threads
    // From the frame before the home frame to the home frame: the home screen's creation
    // and its first polish, wall and main thread's CPU.
    double homeGapMs = 0;
    double homeGapCpuMs = 0;
    qint64 homeObjects = 0; // objects under the home page at its first frame
    QByteArray homeTypes; // their count by type, "Type=N ..."
    QByteArray threads; // CPU ms by thread name, "name=ms,..."
};

qint64 field(const QByteArray &line, const QByteArray &name)
{
    for (const QByteArray &part : line.trimmed().split(' ')) {
        if (part.startsWith(name + '='))
            return part.mid(name.size() + 1).toLongLong();
    }
    return -1;
}

// Starts a program with the probe and reads the probe's report. The program's standard error
// is kept in `errors` (a clean start prints nothing) and passed on.
Run startProgram(const QString &program, const QProcessEnvironment &env, const QString &reportFile,
    QByteArray &errors)
{
    QFile::remove(reportFile);
    QProcess client;
    // BENCH_CLIENT_PREFIX: a command the client runs under (a profiler, say), split at blanks.
    const QStringList prefix = qEnvironmentVariable("BENCH_CLIENT_PREFIX").split(
        QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!prefix.isEmpty() && program.endsWith(QLatin1String("/quillmere"))) {
        client.setProgram(prefix.first());
        client.setArguments(prefix.mid(1) << program);
    } else {
        client.setProgram(program);
    }
    client.setProcessEnvironment(env);
    const qint64 startNs = monotonicNs();
    client.start();
    if (!client.waitForStarted(10000))
        fail(program + QStringLiteral(" does not start: ") + client.errorString());
    if (!client.waitForFinished(60000)) {
        client.kill();
        client.waitForFinished(5000);
        std::fputs(client.readAllStandardError().constData(), stderr);
        fail(program + QStringLiteral(" showed no home screen within 60 s"));
    }
    errors = client.readAllStandardError();
    std::fputs(errors.constData(), stderr);
    client.readAllStandardOutput();
    QFile report(reportFile);
    if (!report.open(QIODevice::ReadOnly))
        fail(program + QStringLiteral(" ended (code %1) before its home screen")
                           .arg(client.exitCode()));
    const QList<QByteArray> lines = report.readAll().split('\n');
    const QByteArray line = lines.value(0);
    Run run;
    run.homeGapMs = double(field(line, "home_gap_ns")) / 1e6;
    run.homeGapCpuMs = double(field(line, "home_gap_cpu_ns")) / 1e6;
    run.homeObjects = field(line, "home_objects");
    if (lines.value(1).startsWith("types "))
        run.homeTypes = lines.value(1).mid(6);
    if (lines.value(2).startsWith("threads "))
        run.threads = lines.value(2).mid(8);
    run.toAppMs = double(field(line, "app_ns") - startNs) / 1e6;
    run.toHomeMs = double(field(line, "frame_ns") - startNs) / 1e6;
    run.toFirstFrameMs = double(field(line, "first_frame_ns") - startNs) / 1e6;
    run.ageMs = double(field(line, "age_ns")) / 1e6;
    run.firstFrameRssKb = field(line, "first_frame_rss_kb");
    run.rssKb = field(line, "rss_kb");
    run.hwmKb = field(line, "hwm_kb");
    run.mainCpuMs = double(field(line, "main_cpu_ns")) / 1e6;
    run.processCpuMs = double(field(line, "process_cpu_ns")) / 1e6;
    return run;
}

// The median of one figure over the runs.
template<typename T> T median(const std::vector<Run> &runs, T Run::*figure)
{
    std::vector<T> v;
    v.reserve(runs.size());
    for (const Run &run : runs)
        v.push_back(run.*figure);
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The keyring must never be the user's own: the benchmark runs itself again inside a
// private D-Bus session with a keyring of its own.
int runInPrivateSession(int argc, char **argv)
{
    QStringList args {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
        QStringLiteral("eval \"$(printf bench | gnome-keyring-daemon --unlock "
                       "--components=secrets)\" >/dev/null; "
                       "QUILLMERE_BENCH_SESSION=1 exec \"$0\" \"$@\"")};
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // The keyring's files go there too, never among the user's own.
    QTemporaryDir keyringHome;
    if (!keyringHome.isValid())
        fail(QStringLiteral("no temporary directory"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), keyringHome.path());
    QProcess session;
    session.setProcessEnvironment(env);
    session.setProcessChannelMode(QProcess::ForwardedChannels);
    session.start(QStringLiteral("dbus-run-session"), args);
    if (!session.waitForStarted(10000))
        fail(QStringLiteral("dbus-run-session is needed (package dbus)"));
    session.waitForFinished(-1);
    return session.exitCode();
}

} // namespace

int measure();
void measureFirstStarts(const QString &client, QProcessEnvironment env, const QString &root, int runs);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The secure-storage entry is scoped by the application's name and the directory: the
    // identity is stored under the client's name, as the client reads it.
    QCoreApplication::setApplicationName(QStringLiteral("quillmere"));
    try {
        if (qEnvironmentVariable("QUILLMERE_BENCH_SESSION") != QLatin1String("1"))
            return runInPrivateSession(argc, argv);
        return measure();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "startup_bench: %s\n", e.what());
        return 1;
    }
}

namespace {

int setting(const char *name, int fallback)
{
    return qMax(1, qEnvironmentVariableIsSet(name) ? qEnvironmentVariableIntValue(name) : fallback);
}

} // namespace

int measure()
{
    const bool smoke = qEnvironmentVariableIntValue("BENCH_SMOKE") == 1;
    const int runs = setting("BENCH_RUNS", smoke ? 1 : 7);
    const int conversations = setting("BENCH_CONVERSATIONS", smoke ? 20 : 1000);
    const bool xvfb = qEnvironmentVariable("BENCH_PLATFORM") == QLatin1String("xvfb");
    const QString probe = QDir(binDir()).filePath(QStringLiteral("../lib/libstartup_probe.so"));
    if (!QFile::exists(probe))
        fail(QStringLiteral("the probe is missing: ") + probe);
    // BENCH_CLIENT_DIR: the folder of another build's client to start (with this build's
    // probe and account), so that two builds are measured by one probe.
    const QString clientDir = qEnvironmentVariableIsEmpty("BENCH_CLIENT_DIR")
        ? binDir()
        : qEnvironmentVariable("BENCH_CLIENT_DIR");
    const QString client = clientDir + QStringLiteral("/quillmere");
    const QString bare = binDir() + QStringLiteral("/startup_bare_window");

    QTemporaryDir root;
    if (!root.isValid())
        fail(QStringLiteral("no temporary directory"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    const QString support = root.filePath(QStringLiteral("support"));
    const QString network = root.filePath(QStringLiteral("net"));

    std::printf("making an account of %d conversations ...\n", conversations);
    std::fflush(stdout);
    const QString identity = makeAccount(support, network, conversations);
    const int moreMessages = qMax(0, qEnvironmentVariableIntValue("BENCH_MESSAGES"));
    const int storeMb = qMax(0, qEnvironmentVariableIntValue("BENCH_STORE_MB"));
    if (moreMessages > 0 || storeMb > 0)
        growStore(support, moreMessages, storeMb);
    // Where the client keeps its data, so that the entry is the one of that directory.
    qputenv("QUILLMERE_APP_SUPPORT_DIR", support.toLocal8Bit());
    storeIdentity(identity);

    QProcess display;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (xvfb) {
        display.start(QStringLiteral("Xvfb"),
            {QStringLiteral(":57"), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!display.waitForStarted(5000))
            fail(QStringLiteral("Xvfb does not start"));
        QThread::msleep(500);
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":57"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    const QString reportFile = root.filePath(QStringLiteral("probe.txt"));
    env.insert(QStringLiteral("QUILLMERE_APP_SUPPORT_DIR"), support);
    env.insert(QStringLiteral("QUILLMERE_APP_CACHE_DIR"), support + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QUILLMERE_NETWORK_DIR"), network);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("LD_PRELOAD"), probe);
    env.insert(QStringLiteral("QUILLMERE_STARTUP_PROBE_OUT"), reportFile);
    env.insert(QStringLiteral("QUILLMERE_STARTUP_PROBE_QUIT"), QStringLiteral("1"));
    env.insert(QStringLiteral("QUILLMERE_STARTUP_PROBE_LINGER_MS"),
        QString::number(qMax(0, qEnvironmentVariableIntValue("BENCH_LINGER_MS"))));
    // Qt's messages on standard error even where it is no terminal, so that they are counted.
    env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));

    std::vector<Run> clientRuns, bareRuns;
    int errorLines = 0;
    std::printf("%-4s %12s %14s %10s %10s %14s %12s %16s %8s\n", "run", "app (ms)", "home (ms)",
        "RSS (MiB)", "peak (MiB)", "bare (ms)", "bare (MiB)", "made, CPU (ms)", "objects");
    for (int i = 0; i < runs; ++i) {
        QByteArray errors;
        const Run r = startProgram(client, env, reportFile, errors);
        errorLines = std::max(errorLines, int(errors.count('\n')));
        QByteArray bareErrors;
        const Run b = startProgram(bare, env, reportFile, bareErrors);
        clientRuns.push_back(r);
        bareRuns.push_back(b);
        std::printf("%-4d %12.1f %14.1f %10.1f %10.1f %14.1f %12.1f %8.1f %7.1f %8lld\n", i + 1,
            r.toAppMs, r.toHomeMs, double(r.rssKb) / 1024, double(r.hwmKb) / 1024, b.toHomeMs,
            double(b.rssKb) / 1024, r.homeGapMs, r.homeGapCpuMs, qlonglong(r.homeObjects));
        std::fflush(stdout);
    }
    // On the same display, before it goes.
    if (qEnvironmentVariable("BENCH_FRESH") != QLatin1String("0"))
        measureFirstStarts(client, env, root.path(), runs);
    if (xvfb) {
        display.terminate();
        display.waitForFinished(5000);
    }
    const double home = median(clientRuns, &Run::toHomeMs);
    const double floor = median(bareRuns, &Run::toHomeMs);
    const qint64 rss = median(clientRuns, &Run::rssKb);
    const qint64 bareRss = median(bareRuns, &Run::rssKb);
    const double processCpu = median(clientRuns, &Run::processCpuMs);
    const double bareProcessCpu = median(bareRuns, &Run::processCpuMs);
    std::printf("median of %d runs, %d conversations, %d more messages, a store of at least %d MiB, "
                "%s: to the application object %.1f ms, "
                "to the first home frame %.1f ms, resident %.1f MiB (peak %.1f MiB); "
                "the client printed %d lines on standard error\n",
        runs, conversations, moreMessages, storeMb, xvfb ? "Xvfb" : "offscreen",
        median(clientRuns, &Run::toAppMs), home,
        double(rss) / 1024, double(median(clientRuns, &Run::hwmKb)) / 1024, errorLines);
    std::printf("resident at the home frame %.1f MiB, bare window %.1f MiB: ratio %.2f\n",
        double(rss) / 1024, double(bareRss) / 1024, double(rss) / double(std::max<qint64>(bareRss, 1)));
    // Less moved by the machine's load than the wall times.
    std::printf("CPU time to the home frame: main thread %.1f ms, all threads %.1f ms; "
                "bare window %.1f ms, %.1f ms: ratio %.2f (all threads)\n",
        median(clientRuns, &Run::mainCpuMs), processCpu, median(bareRuns, &Run::mainCpuMs),
        bareProcessCpu, processCpu / std::max(bareProcessCpu, 1e-3));
    // The home screen's creation and first polish: the frame before it to its first frame.
    std::printf("home screen made and laid out: %.1f ms, main thread's CPU %.1f ms; "
                "%lld objects under the home page at its first frame\n",
        median(clientRuns, &Run::homeGapMs), median(clientRuns, &Run::homeGapCpuMs),
        qlonglong(median(clientRuns, &Run::homeObjects)));
    std::printf("objects by type (run 1): %s\n",
        clientRuns.empty() ? "" : clientRuns.front().homeTypes.constData());
    std::printf("CPU ms by thread to the home frame (run 1): %s; bare window: %s\n",
        clientRuns.empty() ? "" : clientRuns.front().threads.constData(),
        bareRuns.empty() ? "" : bareRuns.front().threads.constData());
    // What comes before the client's first frame, against what comes after it.
    const double firstFrame = median(clientRuns, &Run::toFirstFrameMs);
    const qint64 firstRss = median(clientRuns, &Run::firstFrameRssKb);
    std::printf("first frame (the splash) at %.0f ms: ratio %.2f to the bare window; the home "
                "frame %.0f ms after it; resident at the first frame %.1f MiB: ratio %.2f\n",
        firstFrame, firstFrame / std::max(floor, 1e-3), home - firstFrame, double(firstRss) / 1024,
        double(firstRss) / double(std::max<qint64>(bareRss, 1)));
    std::printf("home at %.0f ms, bare window at %.0f ms: ratio %.2f\n", home, floor,
        home / std::max(floor, 1e-3));
    return 0;
}

// A first start: no account and a keyring just made, each run in a D-Bus session and a
// keyring of its own (the client's time is its own, from its process start, without the
// session's and the keyring's start before it), to the first frame of the registration page.
void measureFirstStarts(const QString &client, QProcessEnvironment env, const QString &root, int runs)
{
    const QString reportFile = QDir(root).filePath(QStringLiteral("fresh-probe.txt"));
    env.insert(QStringLiteral("QUILLMERE_STARTUP_PROBE_OUT"), reportFile);
    env.insert(QStringLiteral("QUILLMERE_STARTUP_PROBE_PAGE"), QStringLiteral("registerPage"));
    const QString probe = env.value(QStringLiteral("LD_PRELOAD"));
    // Into the client alone, not into the session's daemons.
    env.remove(QStringLiteral("LD_PRELOAD"));
    std::vector<Run> fresh;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir dir(QDir(root).filePath(QStringLiteral("fresh-XXXXXX")));
        if (!dir.isValid())
            fail(QStringLiteral("no temporary directory"));
        QProcessEnvironment runEnv = env;
        runEnv.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("keyring")));
        runEnv.insert(QStringLiteral("QUILLMERE_APP_SUPPORT_DIR"), dir.filePath(QStringLiteral("support")));
        runEnv.insert(
            QStringLiteral("QUILLMERE_APP_CACHE_DIR"), dir.filePath(QStringLiteral("support/cache")));
        runEnv.insert(QStringLiteral("QUILLMERE_NETWORK_DIR"), dir.filePath(QStringLiteral("net")));
        runEnv.insert(QStringLiteral("QUILLMERE_BENCH_PROBE"), probe);
        QFile::remove(reportFile);
        QProcess session;
        session.setProcessEnvironment(runEnv);
        session.setProcessChannelMode(QProcess::ForwardedChannels);
        session.start(QStringLiteral("dbus-run-session"),
            {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("eval \"$(printf bench | gnome-keyring-daemon --unlock "
                               "--components=secrets)\" >/dev/null; "
                               "LD_PRELOAD=\"$QUILLMERE_BENCH_PROBE\" exec \"$0\""),
                client});
        if (!session.waitForStarted(10000) || !session.waitForFinished(60000)) {
            session.kill();
            session.waitForFinished(5000);
            fail(QStringLiteral("a first start showed no registration page within 60 s"));
        }
        QFile report(reportFile);
        if (!report.open(QIODevice::ReadOnly))
            fail(QStringLiteral("a first start ended before its registration page"));
        Run run;
        const QByteArray line = report.readAll().split('\n').value(0);
        run.ageMs = double(field(line, "age_ns")) / 1e6;
        run.mainCpuMs = double(field(line, "main_cpu_ns")) / 1e6;
        fresh.push_back(run);
        std::printf("first start %d: registration page at %.0f ms (main thread's CPU %.0f ms)\n",
            i + 1, run.ageMs, run.mainCpuMs);
        std::fflush(stdout);
    }
    std::printf("median of %d first starts (no account, a new keyring): the registration page at "
                "%.0f ms from the client's start, main thread's CPU %.0f ms\n",
        runs, median(fresh, &Run::ageMs), median(fresh, &Run::mainCpuMs));
}

#endif
