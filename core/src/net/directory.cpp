/*
 * Reads and writes the users, groups and memberships of the shared network directory, each with
 * one SQL statement on the Database the caller passes in. publishUser inserts or updates a user's
 * public profile. findUser, findGroup and roleIn look a row up by its key and answer nothing when
 * none matches; a found user or group row is turned into a record by the records helpers.
 */
#include "net/directory.h"

namespace qmcore::net {

// A second publish of the same user_id replaces every column except identity_public_key and
// create_time, which keep their first values. Each field is read with at(), so a missing key
// throws before the statement runs.
void publishUser(Database &net, const Json &user)
{
    net.prepare("INSERT INTO users (user_id, nickname, avatar_url, address, info, short_link,"
                " identity_public_key, prekey_public_key, prekey_signature, create_time,"
                " update_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
                " ON CONFLICT(user_id) DO UPDATE SET nickname = excluded.nickname,"
                " avatar_url = excluded.avatar_url, address = excluded.address,"
                " info = excluded.info, short_link = excluded.short_link,"
                " prekey_public_key = excluded.prekey_public_key,"
                " prekey_signature = excluded.prekey_signature,"
                " update_time = excluded.update_time")
        .bind(1, user.at("user_id").get<std::string>())
        .bind(2, user.at("nickname").get<std::string>())
        .bind(3, user.at("avatar_url").get<std::string>())
        .bind(4, user.at("address").get<std::string>())
        .bind(5, user.at("info").get<std::string>())
        .bind(6, user.at("short_link").get<std::string>())
        .bind(7, user.at("identity_public_key").get<std::string>())
        .bind(8, user.at("prekey_public_key").get<std::string>())
        .bind(9, user.at("prekey_signature").get<std::string>())
        .bind(10, user.at("create_time").get<std::int64_t>())
        .bind(11, user.at("update_time").get<std::int64_t>())
        .run();
}

std::optional<Json> findUser(Database &net, const std::string &userId)
{
    // The columns follow records::kUserColumns, the layout that userOfRow reads.
    Statement query = net.prepare(
        std::string("SELECT ") + records::kUserColumns + " FROM users WHERE user_id = ?1");
    query.bind(1, userId);
    // user_id is the primary key, so at most one row can match.
    if (!query.step())
        return std::nullopt;
    return records::userOfRow(query);
}

std::optional<records::Group> findGroup(Database &net, const std::string &groupId)
{
    // The columns of records::kGroupColumns: the directory knows one identifier, counts the
    // members and keeps no slow-mode interval with the group.
    Statement row = net.prepare("SELECT group_id, group_id, name, description, avatar,"
                                " owner_user_id, status, (SELECT count(*) FROM group_members m"
                                " WHERE m.group_id = g.group_id), 0, create_time"
                                " FROM groups g WHERE group_id = ?1");
    row.bind(1, groupId);
    if (!row.step())
        return std::nullopt;
    return records::groupOfRow(row);
}

std::optional<std::string> roleIn(
    Database &net, const std::string &groupId, const std::string &userId)
{
    Statement row
        = net.prepare("SELECT role FROM group_members WHERE group_id = ?1 AND user_id = ?2");
    // The key is the pair (group_id, user_id), so a user has at most one role per group.
    row.bind(1, groupId).bind(2, userId);
    // Nothing means the user is no member of the group; a member added without a role reads
    // 'member', the column's default.
    if (!row.step())
        return std::nullopt;
    return row.text(0);
}

} // namespace qmcore::net
