#include "infra/store.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qmcore {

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

// Creates the file 0600 when it is missing; answers whether it existed. An existing file must
// be a regular file of this user; if others may read it, it and its logs become 0600.
bool prepareFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    if (errno != EEXIST)
        throw StoreError("cannot create " + path + ": " + std::strerror(errno));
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
    return true;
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

} // namespace

std::shared_ptr<Database> Database::open(
    const std::string &path, std::span<const char *const> migrations, IfEmpty ifEmpty)
{
    const bool existed = prepareFile(path);
    if (existed && ifEmpty == IfEmpty::refuse && isEmptyFile(path))
        throw DamagedStoreError(path, "the file is empty");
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
    std::int64_t version = 0;
    try {
        db->exec("PRAGMA journal_mode=WAL");
        db->exec("PRAGMA synchronous=NORMAL");
        db->exec("PRAGMA foreign_keys=ON");
        Statement query = db->prepare("PRAGMA user_version");
        if (query.step())
            version = query.integer(0);
    } catch (const StoreError &) {
        const int code = sqlite3_errcode(handle);
        if (existed && (code == SQLITE_NOTADB || code == SQLITE_CORRUPT))
            throw DamagedStoreError(path, sqlite3_errstr(code));
        throw;
    }
    if (version > std::int64_t(migrations.size()))
        throw StoreError(
            path + " was written by a newer core (schema " + std::to_string(version) + ")");
    for (std::size_t next = std::size_t(version); next < migrations.size(); ++next) {
        db->transaction([&] {
            db->exec(migrations[next]);
            db->exec(("PRAGMA user_version=" + std::to_string(next + 1)).c_str());
        });
    }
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
        throw StoreError("storage error: " + message);
    }
}

void Database::fail(const char *what) const
{
    throw StoreError(std::string("storage error (") + what + "): " + sqlite3_errmsg(_handle));
}

void Database::rollback() noexcept
{
    sqlite3_exec(_handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace qmcore
