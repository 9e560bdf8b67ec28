#pragma once

// Members written straight into the network directory of the local core, so that a group of
// thousands needs no thousands of cores: users with a nickname and no keys (the cores leave
// them out of what they send), joined after the group's own members.

#include <sqlite3.h>

#include <QString>

#include <string>

// Adds count members ("crowd-<n>", "Crowd member <n>") to the group; "" when done, else why not.
inline QString addCrowd(const QString &networkDb, const QString &groupId, int count)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(networkDb.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return QStringLiteral("the network directory does not open");
    }
    sqlite3_busy_timeout(db, 10000);
    QString failed;
    sqlite3_stmt *user = nullptr;
    sqlite3_stmt *member = nullptr;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(db,
               "INSERT OR IGNORE INTO users (user_id, nickname, identity_public_key, prekey_public_key,"
               " prekey_signature) VALUES (?1, ?2, '', '', '')",
               -1, &user, nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v2(db,
               "INSERT INTO group_members (group_id, user_id, role, join_time)"
               " VALUES (?1, ?2, 'member', ?3)",
               -1, &member, nullptr)
            != SQLITE_OK) {
        failed = QString::fromUtf8(sqlite3_errmsg(db));
    }
    const std::string group = groupId.toStdString();
    for (int i = 0; failed.isEmpty() && i < count; ++i) {
        const std::string id = "crowd-" + std::to_string(1000000 + i);
        const std::string nick = "Crowd member " + std::to_string(1000000 + i);
        sqlite3_bind_text(user, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(user, 2, nick.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(member, 1, group.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(member, 2, id.c_str(), -1, SQLITE_TRANSIENT);
        // After the members the cores added, whose times are the clock's.
        sqlite3_bind_int64(member, 3, 4102444800000LL + i);
        if (sqlite3_step(user) != SQLITE_DONE || sqlite3_step(member) != SQLITE_DONE)
            failed = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_reset(user);
        sqlite3_reset(member);
    }
    sqlite3_finalize(user);
    sqlite3_finalize(member);
    if (sqlite3_exec(db, failed.isEmpty() ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr)
            != SQLITE_OK
        && failed.isEmpty())
        failed = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_close(db);
    return failed;
}
