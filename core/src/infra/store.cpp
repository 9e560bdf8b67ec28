#include "infra/store.h"

#include <sqlite3.h>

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

std::shared_ptr<Database> Database::open(
    const std::string &path, std::span<const char *const> migrations)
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
    db->exec("PRAGMA journal_mode=WAL");
    db->exec("PRAGMA synchronous=NORMAL");
    db->exec("PRAGMA foreign_keys=ON");
    std::int64_t version = 0;
    {
        Statement query = db->prepare("PRAGMA user_version");
        if (query.step())
            version = query.integer(0);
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
