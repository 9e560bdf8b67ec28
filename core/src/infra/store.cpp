/*
 * Wraps SQLite for the core's stores. Database opens a file, or first builds it whole under a
 * temporary name and links it into place; it checks ownership, runs the migrations up to
 * user_version, caches prepared statements by their SQL text, and turns SQLite failures into
 * StoreError with a fault class. Statement borrows one cached sqlite3_stmt, and resets it and
 * clears its bindings when it goes out of scope, so the next prepare of the same SQL starts fresh.
 * A shim VFS wraps the default one so that tests can make writes under a folder fail as they would
 * on a full disk. Existing files can get a time-bounded quick_check as they open.
 */
#include "infra/store.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "infra/log.h"

namespace qmcore {

StoreFault faultOfSqliteCode(int code)
{
    // Extended codes keep the primary code in their low byte, so SQLITE_CORRUPT_VTAB, say, still
    // counts as damaged.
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
    // Running out of space and hitting the user's quota both count as a full disk.
    return error == ENOSPC || error == EDQUOT ? StoreFault::diskFull : StoreFault::other;
}

bool StoreError::isUnder(const std::string &dir) const
{
    // Trailing slashes are trimmed so that "/data/" and "/data" match alike, and the path must go
    // on with '/' after the base, so "/data2/x" is not under "/data".
    std::string_view base(dir);
    while (base.size() > 1 && base.back() == '/')
        base.remove_suffix(1);
    return !base.empty() && _path.size() > base.size() && _path.compare(0, base.size(), base) == 0
        && _path[base.size()] == '/';
}

Statement::~Statement()
{
    // The statement is reset rather than finalized because it stays in the Database's cache and
    // prepare hands it out again.
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

Statement &Statement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view only needs to live until this call
    // returns.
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
    // Any result other than a row or done throws through fail, so a caller's loop never mistakes
    // an error for the end of the rows.
    _db.fail("step");
}

void Statement::run()
{
    // Steps until SQLITE_DONE and discards any rows; meant for statements that write.
    while (step()) { }
}

std::string Statement::text(int column) const
{
    // A NULL column gives an empty string, and the length comes from column_bytes, so embedded NUL
    // bytes are kept.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column));
    if (!data)
        return {};
    return std::string(data, std::size_t(sqlite3_column_bytes(_stmt, column)));
}

std::string_view Statement::view(int column) const
{
    // The view points into SQLite's buffer and stays valid only until the statement steps again or
    // is reset.
    const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(_stmt, column));
    if (!data)
        return {};
    return {data, std::size_t(sqlite3_column_bytes(_stmt, column))};
}

std::int64_t Statement::integer(int column) const
{
    // SQLite reads a NULL column as 0 here; isNull tells the two apart.
    return sqlite3_column_int64(_stmt, column);
}

std::span<const unsigned char> Statement::blob(int column) const
{
    const auto *data = static_cast<const unsigned char *>(sqlite3_column_blob(_stmt, column));
    const int size = sqlite3_column_bytes(_stmt, column);
    // NULL and zero-length blobs both give an empty span.
    if (!data || size <= 0)
        return {};
    return {data, std::size_t(size)};
}

bool Statement::isNull(int column) const
{
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

namespace {

// The files SQLite keeps beside a store; they are tightened, moved and removed along with it.
constexpr const char *kLogSuffixes[] = {"-wal", "-shm", "-journal"};

// How long the check of an existing store as it opens may take.
constexpr std::chrono::milliseconds kCheckBudget {3000};

// --- the tests' full disk ---

struct FullDisk
{
    // Lets the write path skip the mutex while no test has asked for a full disk.
    std::atomic<bool> set {false};
    std::mutex mutex;
    std::string dir;
};

FullDisk &fullDisk()
{
    // Allocated once and never freed, so it stays usable even during static destruction.
    static auto *state = new FullDisk;
    return *state;
}

// A file of the shim: SQLite's own file of the default VFS follows it in the same allocation.
struct ShimFile
{
    // base comes first so that a ShimFile pointer is also the sqlite3_file pointer SQLite hands to
    // the methods.
    sqlite3_file base;
    const char *name;
    // The real VFS's file lies directly after this header, in the space that the shim's szOsFile
    // reserves.
    sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
};

sqlite3_vfs *realVfs = nullptr;

sqlite3_file *realOf(sqlite3_file *file)
{
    return reinterpret_cast<ShimFile *>(file)->real();
}

// Every method except write forwards to the real file unchanged.
int shimClose(sqlite3_file *f)
{
    return realOf(f)->pMethods->xClose(realOf(f));
}
int shimRead(sqlite3_file *f, void *buffer, int amount, sqlite3_int64 offset)
{
    return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
}
int shimWrite(sqlite3_file *f, const void *buffer, int amount, sqlite3_int64 offset)
{
    // Answering SQLITE_FULL without writing makes SQLite behave as it would on a full disk, so
    // tests reach the code that maps it to StoreFault::diskFull.
    if (Database::fullDiskForTests(reinterpret_cast<ShimFile *>(f)->name))
        return SQLITE_FULL;
    return realOf(f)->pMethods->xWrite(realOf(f), buffer, amount, offset);
}
int shimTruncate(sqlite3_file *f, sqlite3_int64 size)
{
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}
int shimSync(sqlite3_file *f, int flags)
{
    return realOf(f)->pMethods->xSync(realOf(f), flags);
}
int shimFileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}
int shimLock(sqlite3_file *f, int level)
{
    return realOf(f)->pMethods->xLock(realOf(f), level);
}
int shimUnlock(sqlite3_file *f, int level)
{
    return realOf(f)->pMethods->xUnlock(realOf(f), level);
}
int shimCheckReservedLock(sqlite3_file *f, int *out)
{
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int shimFileControl(sqlite3_file *f, int op, void *arg)
{
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int shimSectorSize(sqlite3_file *f)
{
    return realOf(f)->pMethods->xSectorSize(realOf(f));
}
int shimDeviceCharacteristics(sqlite3_file *f)
{
    return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f));
}
int shimShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    const sqlite3_io_methods *m = realOf(f)->pMethods;
    // The shared-memory methods exist only from io_methods version 2 on; without them the call is
    // answered with an I/O error.
    return m->iVersion >= 2 ? m->xShmMap(realOf(f), region, size, extend, out) : SQLITE_IOERR;
}
int shimShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    const sqlite3_io_methods *m = realOf(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmLock(realOf(f), offset, n, flags) : SQLITE_IOERR;
}
void shimShmBarrier(sqlite3_file *f)
{
    const sqlite3_io_methods *m = realOf(f)->pMethods;
    if (m->iVersion >= 2)
        m->xShmBarrier(realOf(f));
}
int shimShmUnmap(sqlite3_file *f, int deleteFlag)
{
    const sqlite3_io_methods *m = realOf(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmUnmap(realOf(f), deleteFlag) : SQLITE_OK;
}
int shimFetch(sqlite3_file *f, sqlite3_int64 offset, int amount, void **out)
{
    const sqlite3_io_methods *m = realOf(f)->pMethods;
    // Memory-mapped reads need version 3; answering a null page makes SQLite read the ordinary
    // way.
    if (m->iVersion >= 3)
        return m->xFetch(realOf(f), offset, amount, out);
    *out = nullptr;
    return SQLITE_OK;
}
int shimUnfetch(sqlite3_file *f, sqlite3_int64 offset, void *page)
{
    const sqlite3_io_methods *m = realOf(f)->pMethods;
    return m->iVersion >= 3 ? m->xUnfetch(realOf(f), offset, page) : SQLITE_OK;
}

// Version 3, so SQLite also calls the shared-memory and fetch methods; each of them checks the
// real file's version before forwarding.
const sqlite3_io_methods kShimMethods = {3, shimClose, shimRead, shimWrite, shimTruncate, shimSync,
    shimFileSize, shimLock, shimUnlock, shimCheckReservedLock, shimFileControl, shimSectorSize,
    shimDeviceCharacteristics, shimShmMap, shimShmLock, shimShmBarrier, shimShmUnmap, shimFetch,
    shimUnfetch};

int shimOpen(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *shim = reinterpret_cast<ShimFile *>(file);
    // The name pointer is kept, not copied, for shimWrite's folder test.
    shim->name = name;
    const int rc = realVfs->xOpen(realVfs, name, shim->real(), flags, outFlags);
    // When the real open fails, pMethods stays null so SQLite never calls methods on a file that
    // was not opened.
    file->pMethods = rc == SQLITE_OK && shim->real()->pMethods ? &kShimMethods : nullptr;
    return rc;
}

// The default VFS with one difference: while a test says the disk is full, writes under its
// folder fail as they would on a full disk. Installed as the default before the first store
// opens, so every connection of the process, the backup's too, goes through it.
void installShim()
{
    static std::once_flag once;
    std::call_once(once, [] {
        realVfs = sqlite3_vfs_find(nullptr);
        // A static copy of the default VFS, so SQLite can keep pointing to it; only the name, the
        // file size and xOpen differ.
        static sqlite3_vfs shim = *realVfs;
        shim.zName = "quillmere";
        // Room for the ShimFile header plus the real VFS's own file.
        shim.szOsFile = int(sizeof(ShimFile)) + realVfs->szOsFile;
        shim.xOpen = shimOpen;
        shim.pNext = nullptr;
        // The 1 makes this VFS the default, so opens that name no VFS go through it.
        sqlite3_vfs_register(&shim, 1);
    });
}

// The page cache of the check, in KiB: the pages are read once, so the connection's own cache
// need not fill with them.
constexpr int kCheckCacheKib = 256;

int cacheSize(sqlite3 *handle)
{
    sqlite3_stmt *stmt = nullptr;
    int size = 0;
    if (sqlite3_prepare_v2(handle, "PRAGMA cache_size", -1, &stmt, nullptr) == SQLITE_OK
        && sqlite3_step(stmt) == SQLITE_ROW)
        size = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    return size;
}

void setCacheSize(sqlite3 *handle, int size)
{
    const std::string sql = "PRAGMA cache_size = " + std::to_string(size);
    sqlite3_exec(handle, sql.c_str(), nullptr, nullptr, nullptr);
}

// SQLite's quick check of an existing store's pages, within kCheckBudget, through a small cache
// that is emptied after it. Throws DamagedStoreError when it finds damage; a check that runs
// out of time is logged only.
void checkPages(sqlite3 *handle, const std::string &path)
{
    const int ownCache = cacheSize(handle);
    // A negative cache_size is a size in KiB, not a page count.
    setCacheSize(handle, -kCheckCacheKib);
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + kCheckBudget;
    // SQLite calls the handler about every 10000 virtual machine steps, and an answer of 1
    // interrupts the statement with SQLITE_INTERRUPT; this is how kCheckBudget ends a long check.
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
            // quick_check answers a single "ok" row when it finds nothing; otherwise each row
            // names a problem, and only the first is kept for the message.
            if (text == "ok")
                continue;
            if (found.empty())
                found = text;
        }
    }
    // Read before finalize so that the statement's outcome is what gets reported.
    const int code = sqlite3_errcode(handle);
    const std::string message = sqlite3_errmsg(handle);
    sqlite3_finalize(stmt);
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    // Frees the pages the check read, so they do not stay cached.
    sqlite3_db_release_memory(handle);
    if (ownCache != 0)
        setCacheSize(handle, ownCache);
    // Found damage wins over however the statement ended.
    if (!found.empty())
        throw DamagedStoreError(path, sqlite3_errstr(SQLITE_CORRUPT) + (": " + found));
    if (rc == SQLITE_DONE || rc == SQLITE_OK)
        return;
    if (faultOfSqliteCode(code) == StoreFault::damaged)
        throw DamagedStoreError(path, message);
    // The progress handler stopped the check: an unfinished check is not taken as damage, and the
    // open goes on.
    if ((code & 0xff) == SQLITE_INTERRUPT) {
        debugLog("store %s: its check took longer than %lld ms and was left unfinished",
            path.c_str(), static_cast<long long>(kCheckBudget.count()));
        return;
    }
    throw StoreError("cannot check " + path + ": " + message, faultOfSqliteCode(code), path);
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
    // Only the group and other permission bits matter here, and a failing chmod is not treated as
    // an error.
    if ((info.st_mode & 077) != 0)
        ::chmod(path.c_str(), 0600);
    for (const char *suffix : kLogSuffixes) {
        const std::string log = path + suffix;
        // A log is tightened only when it exists and is this user's regular file; a missing log is
        // normal.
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
    // A 0-byte store with a non-empty -wal may still hold data the log can restore, so it is not
    // called empty.
    return ::stat(log.c_str(), &info) != 0 || info.st_size == 0;
}

std::int64_t schemaVersion(Database &db)
{
    Statement query = db.prepare("PRAGMA user_version");
    // A new database reads 0 here.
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
    // migrations[i] takes the schema from version i to i+1, so the latest version equals the
    // count.
    const auto latest = std::int64_t(migrations.size());
    std::int64_t version = schemaVersion(db);
    if (version > latest)
        throw newerSchema(db.path(), version);
    while (version < latest) {
        // Each step is its own transaction and reads the version again inside it, so nothing runs
        // twice when another process migrated in the meantime; with 3 migrations at version 1,
        // migrations[1] runs and user_version becomes 2.
        version = db.transaction([&] {
            const std::int64_t current = schemaVersion(db);
            if (current > latest)
                throw newerSchema(db.path(), current);
            if (current == latest)
                return current;
            db.exec(migrations[std::size_t(current)]);
            // Set in the same transaction as the step, so a failed step leaves the version where
            // it was.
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

std::shared_ptr<Database> Database::connect(
    const std::string &path, bool existed, PageCheck pageCheck)
{
    // Runs before the first open, so this connection and every later one use the shim.
    installShim();
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &handle,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still hand back a handle that carries the message; it is closed either
        // way.
        const std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        throw StoreError("cannot open " + path + ": " + message);
    }
    std::shared_ptr<Database> db(new Database(handle, path));
    // Waits up to 5 s for another connection's lock before a step reports SQLITE_BUSY.
    sqlite3_busy_timeout(handle, 5000);
    try {
        db->exec("PRAGMA journal_mode=WAL");
        db->exec("PRAGMA synchronous=NORMAL");
        db->exec("PRAGMA foreign_keys=ON");
        // A first read of the file, because a file that is not a database often fails only here
        // and not at open.
        schemaVersion(*db);
    } catch (const DamagedStoreError &) {
        throw;
    } catch (const StoreError &) {
        const int code = sqlite3_errcode(handle);
        // Only a file that existed before is called damaged; a new file failing this way raises
        // the ordinary error.
        if (existed && (code == SQLITE_NOTADB || code == SQLITE_CORRUPT))
            throw DamagedStoreError(path, sqlite3_errstr(code));
        throw;
    }
    if (existed && pageCheck == PageCheck::run)
        checkPages(handle, path);
    return db;
}

void Database::create(const std::string &path, std::span<const char *const> migrations)
{
    // Made whole under a name of its own and linked into place, so that no process ever finds
    // the store half made; when another process linked its own first, that one is kept.
    std::string temp = path + ".new-XXXXXX";
    // mkstemp fills in the XXXXXX and creates the file, so two processes never share a temporary
    // name.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw StoreError("cannot create " + path + ": " + std::strerror(errno));
    ::close(fd);
    try {
        const std::shared_ptr<Database> db = connect(temp, false, PageCheck::skip);
        // The schema is migrated under the connection's lock, as open does.
        const auto lock = db->lock();
        migrate(*db, migrations);
    } catch (...) {
        removeWithLogs(temp);
        throw;
    }
    // link fails with EEXIST instead of replacing, so the first process to link wins and every
    // later one drops its own copy.
    const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
    // errno is saved before removeWithLogs, whose unlinks may overwrite it.
    const int error = errno;
    // The temporary name is removed in every case; after a successful link the store lives on
    // under path.
    removeWithLogs(temp);
    if (!linked && error != EEXIST)
        throw StoreError("cannot create " + path + ": " + std::strerror(error));
}

std::shared_ptr<Database> Database::open(const std::string &path,
    std::span<const char *const> migrations, IfEmpty ifEmpty, PageCheck pageCheck)
{
    struct stat info
    {
    };
    // Only a missing file is created; any other lstat failure is an error.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            throw StoreError("cannot open " + path + ": " + std::strerror(errno));
        create(path, migrations);
    }
    requireOwnFile(path);
    // When asked, a 0-byte file is refused as damaged instead of being opened and migrated as a
    // new empty store.
    if (ifEmpty == IfEmpty::refuse && isEmptyFile(path))
        throw DamagedStoreError(path, "the file is empty");
    // existed is true even right after create, so the page check runs then too when asked.
    std::shared_ptr<Database> db = connect(path, true, pageCheck);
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
    // The logs follow the file; a rename fails quietly when that log does not exist.
    for (const char *suffix : kLogSuffixes)
        ::rename((path + suffix).c_str(), (aside + suffix).c_str());
    return aside;
}

Database::~Database()
{
    // Every cached statement is finalized first, because SQLite will not close a connection that
    // still has live statements.
    for (auto &[sql, stmt] : _statements)
        sqlite3_finalize(stmt);
    sqlite3_close(_handle);
}

Statement Database::prepare(std::string_view sql)
{
    // The SQL text is the cache key, so each distinct text is prepared once per connection.
    const std::string key(sql);
    auto it = _statements.find(key);
    if (it == _statements.end()) {
        sqlite3_stmt *stmt = nullptr;
        // PERSISTENT tells SQLite that the statement will be kept and reused for a long time.
        if (sqlite3_prepare_v3(
                _handle, key.c_str(), int(key.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr)
            != SQLITE_OK)
            fail("prepare");
        it = _statements.emplace(key, stmt).first;
    }
    // The Statement borrows the cached handle, so the Database must outlive it.
    return Statement(*this, it->second);
}

void Database::exec(const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(_handle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // sqlite3_exec's own message is preferred; it must be released with sqlite3_free.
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
    // The extended code, reduced to its primary code by faultOfSqliteCode.
    return faultOfSqliteCode(sqlite3_extended_errcode(_handle));
}

void Database::setFullDiskForTests(const std::string &dir)
{
    FullDisk &state = fullDisk();
    std::lock_guard lock(state.mutex);
    state.dir = dir;
    // Trailing slashes are trimmed so the prefix test matches "dir/file", and an empty dir turns
    // the full disk off.
    while (state.dir.size() > 1 && state.dir.back() == '/')
        state.dir.pop_back();
    state.set.store(!state.dir.empty());
}

bool Database::fullDiskForTests(const char *path)
{
    FullDisk &state = fullDisk();
    // The relaxed check keeps the common case, with no test full disk set, free of the mutex.
    if (!state.set.load(std::memory_order_relaxed) || !path)
        return false;
    std::lock_guard lock(state.mutex);
    const std::string_view file(path);
    // Only paths strictly inside the folder match: the character after the prefix must be '/'.
    return file.size() > state.dir.size() && file.compare(0, state.dir.size(), state.dir) == 0
        && file[state.dir.size()] == '/';
}

// Finds the descriptor's path through /proc/self/fd; when that link cannot be read, the answer is
// false.
bool Database::fullDiskForTests(int fd)
{
    if (!fullDisk().set.load(std::memory_order_relaxed))
        return false;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    // One byte is kept free for the terminating NUL, which readlink does not write.
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    return fullDiskForTests(target);
}

void Database::rollback() noexcept
{
    // Rolling back also cancels any pending truncation of the log.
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
    // TRUNCATE copies the log into the database and cuts the -wal file to 0 bytes; because this
    // method is noexcept, a failure is only logged.
    const int rc = sqlite3_wal_checkpoint_v2(
        _handle, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    if (rc != SQLITE_OK)
        debugLog("store %s: its log was not emptied: %s", _path.c_str(), sqlite3_errmsg(_handle));
}

} // namespace qmcore
