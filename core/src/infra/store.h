#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace qmcore {

// What went wrong with a store or a file the core writes, as far as it tells the user anything:
// the disk it is on is full, its data is damaged, or another connection holds it for now;
// anything else is other.
enum class StoreFault { other, diskFull, damaged, busy };

// The fault of an SQLite result code (SQLITE_FULL, SQLITE_CORRUPT, ...).
StoreFault faultOfSqliteCode(int code);
// The fault of an errno of a file's write: ENOSPC and EDQUOT are a full disk.
StoreFault faultOfErrno(int error);

class StoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    // path: the file (store) it happened to, "" when not known.
    StoreError(const std::string &what, StoreFault fault, std::string path)
        : std::runtime_error(what), _fault(fault), _path(std::move(path))
    { }
    StoreFault fault() const { return _fault; }
    const std::string &path() const { return _path; }
    // Whether it happened to a file inside dir (a folder's path, without a final '/').
    bool isUnder(const std::string &dir) const;

private:
    StoreFault _fault = StoreFault::other;
    std::string _path;
};

// An existing store file that holds no readable database: empty where data was expected, not
// an SQLite file, or with damaged pages.
class DamagedStoreError : public StoreError
{
public:
    DamagedStoreError(const std::string &path, const std::string &why)
        : StoreError(path + " is damaged: " + why, StoreFault::damaged, path), _why(why)
    { }
    const std::string &why() const { return _why; }

private:
    std::string _why;
};

class Database;

// A prepared statement borrowed from the connection's cache; reset when it goes away.
// Values are always bound, never spliced into the SQL text.
class Statement
{
public:
    Statement(Database &db, sqlite3_stmt *stmt) : _db(db), _stmt(stmt) { }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    Statement &bind(int index, std::string_view text);
    Statement &bind(int index, std::int64_t value);
    Statement &bindBlob(int index, std::span<const unsigned char> bytes);

    // Advances to the next row; false when there is none.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    std::string text(int column) const;
    // The same text without a copy, valid until the next step or reset.
    std::string_view view(int column) const;
    std::int64_t integer(int column) const;
    bool isNull(int column) const;
    // The bytes of a BLOB column, valid until the next step or reset.
    std::span<const unsigned char> blob(int column) const;

private:
    Database &_db;
    sqlite3_stmt *_stmt;
};

// One SQLite connection in WAL mode. Callers hold lock() for the whole of their work on it, so a
// connection is used by one thread at a time.
class Database
{
public:
    // What an existing file of 0 bytes means: a store still being made by another process
    // (create), or one that only this process writes, whose data is then lost (refuse).
    enum class IfEmpty { create, refuse };
    // Whether an existing file's pages are all read as it opens (SQLite's quick check), so that
    // damage in its middle is met then rather than by a later read.
    enum class PageCheck { run, skip };

    // Opens (creating) the file and brings its schema up to date: migrations[i] takes the
    // database from user_version i to i + 1, each in its own write transaction that reads the
    // version again, so processes that open one file at once apply each step once. A new file
    // is made whole before it appears under its name, 0600; an existing one of ours that others
    // may read is made so (with its log). DamagedStoreError when an existing file is no
    // readable database (or empty, see IfEmpty), or one whose pages are damaged (see PageCheck).
    static std::shared_ptr<Database> open(const std::string &path,
        std::span<const char *const> migrations, IfEmpty ifEmpty = IfEmpty::create,
        PageCheck pageCheck = PageCheck::run);

    // Tests only: from now on every write of the core to a file under dir fails as on a full
    // disk (SQLITE_FULL through SQLite, ENOSPC elsewhere); "" ends that.
    static void setFullDiskForTests(const std::string &dir);
    // Whether a write to the file at path (or open as fd) is to fail so.
    static bool fullDiskForTests(const char *path);
    static bool fullDiskForTests(int fd);

    // Moves a store file and its log files aside, to "<path>.damaged-<UTC time>", and answers
    // the new path. Throws StoreError when the file cannot be moved.
    static std::string setAside(const std::string &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    std::unique_lock<std::mutex> lock() { return std::unique_lock<std::mutex>(_mutex); }

    Statement prepare(std::string_view sql);
    void exec(const char *sql);

    // Runs work inside BEGIN IMMEDIATE ... COMMIT; rolls back and rethrows when it throws.
    template<class Work> auto transaction(Work &&work)
    {
        exec("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                exec("COMMIT");
                truncateLogIfAsked();
            } else {
                auto result = work();
                exec("COMMIT");
                truncateLogIfAsked();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    // After a change that takes words or files off the disk: once the transaction it is part of
    // has committed, the write-ahead log is written into the store and cut to nothing, so that
    // no earlier copy of the changed pages stays in it. Called with the lock held, inside
    // transaction().
    void truncateLogAfterCommit() { _truncateLog = true; }

    const std::string &path() const { return _path; }
    [[noreturn]] void fail(const char *what) const;
    // The fault of SQLite's last error on this connection.
    StoreFault lastFault() const;

private:
    Database(sqlite3 *handle, std::string path) : _handle(handle), _path(std::move(path)) { }
    static std::shared_ptr<Database> connect(const std::string &path, bool existed, PageCheck pageCheck);
    static void create(const std::string &path, std::span<const char *const> migrations);
    void rollback() noexcept;
    // The truncating checkpoint truncateLogAfterCommit asked for; a failure is only logged
    // (what committed stays committed).
    void truncateLogIfAsked() noexcept;

    sqlite3 *_handle;
    bool _truncateLog = false;
    std::string _path;
    std::mutex _mutex;
    std::unordered_map<std::string, sqlite3_stmt *> _statements;
};

} // namespace qmcore
