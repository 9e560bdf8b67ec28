#include "infra/store.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <optional>
#include <set>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "infra/log.h"

namespace qmcore {

StoreFault faultOfSqliteCode(int code)
{
    switch (code & 0xff) {
    case SQLITE_FULL:
        return StoreFault::diskFull;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StoreFault::damaged;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreFault::busy;
    default:
        return StoreFault::other;
    }
}

StoreFault faultOfErrno(int error)
{
    return error == ENOSPC || error == EDQUOT ? StoreFault::diskFull : StoreFault::other;
}

bool StoreError::isUnder(const std::string &dir) const
{
    std::string_view base(dir);
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    return !base.empty() && _path.size() > base.size() && _path.compare(0, base.size(), base) == 0
        && _path[base.size()] == '/';
}

Statement::~Statement()
{
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

Statement &Statement::bind(int index, std::string_view text)
{
    if (sqlite3_bind_text(_stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        _db.fail("bind");
    return *this;
}

Statement &Statement::bind(int index, std::int64_t value)
{
    if (sqlite3_bind_int64(_stmt, index, value) != SQLITE_OK)
        _db.fail("bind");
    return *this;
}

Statement &Statement::bindBlob(int index, std::span<const unsigned char> bytes)
{
    // A zero-length blob still needs a non-null pointer to stay a blob, not NULL.
    static const unsigned char none = 0;
    if (sqlite3_bind_blob64(_stmt, index, bytes.empty() ? &none : bytes.data(),
            sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT)
        != SQLITE_OK)
        _db.fail("bind");
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    _db.fail("step");
}

void Statement::run()
{
    while (step()) { }
}

std::string Statement::text(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column));
    if (!data)
        return {};
    return std::string(data, std::size_t(sqlite3_column_bytes(_stmt, column)));
}

std::string_view Statement::view(int column) const
{
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column));
    if (!data)
        return {};
    return {data, std::size_t(sqlite3_column_bytes(_stmt, column))};
}

std::int64_t Statement::integer(int column) const
{
    return sqlite3_column_int64(_stmt, column);
}

std::span<const unsigned char> Statement::blob(int column) const
{
    const auto *data = static_cast<const unsigned char *>(sqlite3_column_blob(_stmt, column));
    const int size = sqlite3_column_bytes(_stmt, column);
    if (!data || size <= 0)
        return {};
    return {data, std::size_t(size)};
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

namespace {

constexpr const char *kLogSuffixes[] = {"-wal", "-shm", "-journal"};

// How long the check of an existing store as it opens may take.
constexpr std::chrono::milliseconds kCheckBudget {3000};

// SQLite's quick check of an existing store's pages, within kCheckBudget. Throws
// DamagedStoreError when it finds damage; a check that runs out of time is logged only.
void checkPages(sqlite3 *handle, const std::string &path)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + kCheckBudget;
    sqlite3_progress_handler(
        handle, 10000,
        [](void *at) {
            return Clock::now() > *static_cast<Clock::time_point *>(at) ? 1 : 0;
        },
        &deadline);
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(handle, "PRAGMA quick_check", -1, &stmt, nullptr);
    std::string found;
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const auto *line = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            const std::string text = line ? line : "";
            if (text == "ok")
                continue;
            if (found.empty())
                found = text;
        }
    }
    const int code = sqlite3_errcode(handle);
    const std::string message = sqlite3_errmsg(handle);
    sqlite3_finalize(stmt);
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    if (!found.empty())
        throw DamagedStoreError(path, sqlite3_errstr(SQLITE_CORRUPT) + (": " + found));
    if (rc == SQLITE_DONE || rc == SQLITE_OK)
        return;
    if (faultOfSqliteCode(code) == StoreFault::damaged)
        throw DamagedStoreError(path, message);
    if ((code & 0xff) == SQLITE_INTERRUPT) {
        debugLog("store %s: its check took longer than %lld ms and was left unfinished",
            path.c_str(), static_cast<long long>(kCheckBudget.count()));
        return;
    }
    throw StoreError("cannot check " + path + ": " + message, faultOfSqliteCode(code), path);
}

// --- the marks of open stores ---
//
// Each connection of open() marks its store as open with a file beside it,
// "<store>.open-XXXXXX", locked (flock) for as long as the connection lives and removed at its
// close and at a normal end of the process (exit or quick_exit). A mark that no process holds locked was left by
// one that a kill or a crash ended: the store's last close was not clean. A mark is made under
// another name and locked before it takes its own, so that no process finds it unlocked.

struct OpenStoreMarks
{
    std::mutex mutex;
    std::set<std::string> paths;
};

OpenStoreMarks &openStoreMarks();

void removeOpenStoreMarks()
{
    OpenStoreMarks &at = openStoreMarks();
    std::lock_guard lock(at.mutex);
    for (const std::string &path : at.paths)
        ::unlink(path.c_str());
    at.paths.clear();
}

OpenStoreMarks &openStoreMarks()
{
    // Never destroyed: a store may close while the process exits.
    static OpenStoreMarks *marks = [] {
        auto *made = new OpenStoreMarks;
        // A program that ends without destroying what its threads may still use ends with
        // quick_exit: a normal end as well.
        std::atexit(removeOpenStoreMarks);
        std::at_quick_exit(removeOpenStoreMarks);
        return made;
    }();
    return *marks;
}

struct OpenMark
{
    std::string path;
    int fd = -1;
    // A mark left without a clean close, or none could be made (nothing would tell later).
    bool unclean = false;
    std::vector<std::string> stale;

    OpenMark() = default;
    OpenMark(const OpenMark &) = delete;
    OpenMark &operator=(const OpenMark &) = delete;
    ~OpenMark() { release(true); }

    void release(bool remove) noexcept
    {
        if (fd < 0)
            return;
        {
            OpenStoreMarks &marks = openStoreMarks();
            std::lock_guard lock(marks.mutex);
            marks.paths.erase(path);
        }
        if (remove)
            ::unlink(path.c_str());
        ::close(fd);
        fd = -1;
    }
};

void markStoreOpen(const std::string &store, OpenMark &mark)
{
    const std::size_t slash = store.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : store.substr(0, slash);
    const std::string prefix = store.substr(slash == std::string::npos ? 0 : slash + 1) + ".open";
    if (DIR *listing = ::opendir(dir.c_str())) {
        while (const dirent *entry = ::readdir(listing)) {
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0)
                continue;
            const std::string other = dir + "/" + entry->d_name;
            const int fd = ::open(other.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                mark.unclean = true;
                mark.stale.push_back(other);
            }
            ::close(fd);
        }
        ::closedir(listing);
    }
    std::string making = store + ".opening-XXXXXX";
    const int fd = ::mkostemp(making.data(), O_CLOEXEC);
    if (fd < 0) {
        mark.unclean = true;
        return;
    }
    const std::string named = store + ".open-" + making.substr(making.size() - 6);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(making.c_str(), named.c_str()) != 0) {
        ::unlink(making.c_str());
        ::close(fd);
        mark.unclean = true;
        return;
    }
    OpenStoreMarks &marks = openStoreMarks();
    std::lock_guard lock(marks.mutex);
    marks.paths.insert(named);
    mark.path = named;
    mark.fd = fd;
}

// An existing store file must be a regular file of this user; if others may read it, it and its
// logs become 0600.
void requireOwnFile(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        throw StoreError("cannot open " + path + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        throw StoreError("cannot open " + path + ": it is not a regular file");
    if (info.st_uid != ::geteuid())
        throw StoreError("cannot open " + path + ": it belongs to another user");
    if ((info.st_mode & 077) != 0)
        ::chmod(path.c_str(), 0600);
    for (const char *suffix : kLogSuffixes) {
        const std::string log = path + suffix;
        if (::stat(log.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()
            && (info.st_mode & 077) != 0)
            ::chmod(log.c_str(), 0600);
    }
}

// Whether an existing file holds nothing: 0 bytes, with no write-ahead log to recover from.
bool isEmptyFile(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0 || info.st_size != 0)
        return false;
    const std::string log = path + "-wal";
    return ::stat(log.c_str(), &info) != 0 || info.st_size == 0;
}

std::int64_t schemaVersion(Database &db)
{
    Statement query = db.prepare("PRAGMA user_version");
    return query.step() ? query.integer(0) : 0;
}

StoreError newerSchema(const std::string &path, std::int64_t version)
{
    return StoreError(
        path + " was written by a newer core (schema " + std::to_string(version) + ")");
}

// Brings the schema up to date. Other processes may open the same file at the same moment: each
// step reads the version again under the write lock and applies only what is still missing.
void migrate(Database &db, std::span<const char *const> migrations)
{
    const auto latest = std::int64_t(migrations.size());
    std::int64_t version = schemaVersion(db);
    if (version > latest)
        throw newerSchema(db.path(), version);
    while (version < latest) {
        version = db.transaction([&] {
            const std::int64_t current = schemaVersion(db);
            if (current > latest)
                throw newerSchema(db.path(), current);
            if (current == latest)
                return current;
            db.exec(migrations[std::size_t(current)]);
            db.exec(("PRAGMA user_version=" + std::to_string(current + 1)).c_str());
            return current + 1;
        });
    }
}

void removeWithLogs(const std::string &path)
{
    ::unlink(path.c_str());
    for (const char *suffix : kLogSuffixes)
        ::unlink((path + suffix).c_str());
}

} // namespace

std::shared_ptr<Database> Database::connect(const std::string &path, bool existed, bool check)
{
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        throw StoreError("cannot open " + path + ": " + message);
    }
    std::shared_ptr<Database> db(new Database(handle, path));
    sqlite3_busy_timeout(handle, 5000);
    try {
        db->exec("PRAGMA journal_mode=WAL");
        db->exec("PRAGMA synchronous=NORMAL");
        db->exec("PRAGMA foreign_keys=ON");
        schemaVersion(*db);
    } catch (const DamagedStoreError &) {
        throw;
    } catch (const StoreError &) {
        const int code = sqlite3_errcode(handle);
        if (existed && (code == SQLITE_NOTADB || code == SQLITE_CORRUPT))
            throw DamagedStoreError(path, sqlite3_errstr(code));
        throw;
    }
    if (check)
        checkPages(handle, path);
    return db;
}

void Database::create(const std::string &path, std::span<const char *const> migrations)
{
    // Made whole under a name of its own and linked into place, so that no process ever finds
    // the store half made; when another process linked its own first, that one is kept.
    std::string temp = path + ".new-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw StoreError("cannot create " + path + ": " + std::strerror(errno));
    ::close(fd);
    try {
        const std::shared_ptr<Database> db = connect(temp, false, false);
        const auto lock = db->lock();
        migrate(*db, migrations);
    } catch (...) {
        removeWithLogs(temp);
        throw;
    }
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    const int error = errno;
    removeWithLogs(temp);
    if (!linked && error != EEXIST)
        throw StoreError("cannot create " + path + ": " + std::strerror(error));
}

std::shared_ptr<Database> Database::open(
    const std::string &path, std::span<const char *const> migrations, IfEmpty ifEmpty)
{
    struct stat info
    {
    };
    bool made = false;
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            throw StoreError("cannot open " + path + ": " + std::strerror(errno));
        create(path, migrations);
        made = true;
    }
    requireOwnFile(path);
    if (ifEmpty == IfEmpty::refuse && isEmptyFile(path))
        throw DamagedStoreError(path, "the file is empty");
    OpenMark mark;
    markStoreOpen(path, mark);
    const bool checkNow = !made && mark.unclean;
    std::shared_ptr<Database> db = connect(path, true, checkNow);
    // Checked: the marks of the processes that ended without a clean close have told theirs.
    for (const std::string &stale : mark.stale)
        ::unlink(stale.c_str());
    db->_checkLeft = !made && !checkNow;
    db->_openMark = mark.path;
    db->_openMarkFd = std::exchange(mark.fd, -1);
    const auto lock = db->lock();
    migrate(*db, migrations);
    return db;
}

std::string Database::setAside(const std::string &path)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc {};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::string aside = path + ".damaged-" + stamp;
    // Never over an earlier one.
    for (int n = 2; ::access(aside.c_str(), F_OK) == 0; ++n)
        aside = path + ".damaged-" + stamp + "-" + std::to_string(n);
    if (::rename(path.c_str(), aside.c_str()) != 0)
        throw StoreError("cannot move " + path + " aside: " + std::strerror(errno));
    for (const char *suffix : kLogSuffixes)
        ::rename((path + suffix).c_str(), (aside + suffix).c_str());
    return aside;
}

Database::~Database()
{
    for (auto &[sql, stmt] : _statements)
        sqlite3_finalize(stmt);
    sqlite3_close(_handle);
    // A clean close.
    OpenMark mark;
    mark.path = _openMark;
    mark.fd = _openMarkFd;
}

void Database::markUnclean() noexcept
{
    // The lock goes and the mark stays: the next open finds it as a kill leaves it.
    OpenMark mark;
    mark.path = _openMark;
    mark.fd = std::exchange(_openMarkFd, -1);
    mark.release(false);
}

void Database::keepFilesAtClose() noexcept
{
    sqlite3_db_config(_handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

void Database::checkLater(std::function<void(const DamagedStoreError &)> onDamaged)
{
    if (!std::exchange(_checkLeft, false))
        return;
    std::thread([path = _path, onDamaged = std::move(onDamaged)] {
        sqlite3 *handle = nullptr;
        const int rc = sqlite3_open_v2(
            path.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        std::optional<DamagedStoreError> found;
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(handle, 5000);
            try {
                checkPages(handle, path);
            } catch (const DamagedStoreError &damaged) {
                found = damaged;
            } catch (const std::exception &e) {
                debugLog("store %s: its check after the start failed: %s", path.c_str(), e.what());
            }
        } else {
            debugLog("store %s: cannot be opened for its check: %s", path.c_str(),
                handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
        }
        sqlite3_close(handle);
        if (found) {
            debugLog("store %s: damage found after the start: %s", path.c_str(), found->what());
            if (onDamaged)
                onDamaged(*found);
        }
    }).detach();
}

Statement Database::prepare(std::string_view sql)
{
    const std::string key(sql);
    auto it = _statements.find(key);
    if (it == _statements.end()) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v3(
                _handle, key.c_str(), int(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
            != SQLITE_OK)
            fail("prepare");
        it = _statements.emplace(key, stmt).first;
    }
    return Statement(*this, it->second);
}

void Database::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(_handle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errmsg(_handle);
        sqlite3_free(error);
        throw StoreError("storage error: " + message, lastFault(), _path);
    }
}

void Database::fail(const char *what) const
{
    throw StoreError(std::string("storage error (") + what + "): " + sqlite3_errmsg(_handle),
        lastFault(), _path);
}

StoreFault Database::lastFault() const
{
    return faultOfSqliteCode(sqlite3_extended_errcode(_handle));
}

void Database::rollback() noexcept
{
    _truncateLog = false;
    sqlite3_exec(_handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::truncateLogIfAsked() noexcept
{
    if (!_truncateLog)
        return;
    _truncateLog = false;
    int logFrames = 0;
    int copied = 0;
    const int rc = sqlite3_wal_checkpoint_v2(
        _handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    if (rc != SQLITE_OK)
        debugLog("store %s: its log was not emptied: %s", _path.c_str(), sqlite3_errmsg(_handle));
}

} // namespace qmcore
