#pragma once

// SQL run straight on a database file of a core or of the local server (network.db), for what
// no call of the core sets up.

#include <sqlite3.h>

#include <QtGlobal>

#include <string>

// Runs the statements of sql on the database file at path; false, with SQLite's reason in a
// warning, when they did not all run.
inline bool execSql(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    int rc = sqlite3_open(path.c_str(), &db);
    char *error = nullptr;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    }
    if (rc != SQLITE_OK)
        qWarning("%s: %s", path.c_str(), error ? error : db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_free(error);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// The first column of the first row of a query on a database file, as text; "" without a row.
inline std::string sqlText(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    std::string out;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
            out = reinterpret_cast<const char *>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return out;
}

// A text as an SQL literal.
inline std::string sqlQuoted(const std::string &text)
{
    std::string out = "'";
    for (const char c : text)
        out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// The server's SQL for n more members of the group, each a user with a name and an avatar
// address as long as people give them, joined one after another.
inline std::string crowdSql(const std::string &groupId, int n)
{
    std::string sql = "BEGIN;";
    for (int i = 0; i < n; ++i) {
        const std::string id = "u" + std::to_string(100000 + i) + std::string(38, 'x');
        sql += "INSERT INTO users (user_id, nickname, avatar_url, identity_public_key) VALUES ('" + id
            + "', 'Member number " + std::to_string(i) + "', 'https://avatars.example/" + id
            + ".png', '');INSERT INTO group_members (group_id, user_id, role, join_time) VALUES ('"
            + groupId + "', '" + id + "', 'member', " + std::to_string(i + 10) + ");";
    }
    return sql + "COMMIT;";
}
