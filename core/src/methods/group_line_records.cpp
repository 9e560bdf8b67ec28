#include "methods/group_line_records.h"

#include <string_view>

#include "infra/clock.h"
#include "infra/reply.h"
#include "infra/safejson.h"

namespace qmcore::groupadmin {

namespace {

// Made on first use, as the directory's other tables of one family. The record of an older
// shape (without the change's actor role and targets) can judge no line: it goes.
void prepareLineRecords(Database &net)
{
    net.exec("DROP TABLE IF EXISTS group_lines;"
             "CREATE TABLE IF NOT EXISTS group_line_records (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
             " group_id TEXT NOT NULL, line_id TEXT NOT NULL, actor TEXT NOT NULL,"
             " actor_role TEXT NOT NULL, key TEXT NOT NULL, targets TEXT NOT NULL,"
             " link_id TEXT NOT NULL, create_time INTEGER NOT NULL, UNIQUE (group_id, line_id));"
             "CREATE INDEX IF NOT EXISTS group_line_records_time"
             " ON group_line_records(create_time);"
             "CREATE INDEX IF NOT EXISTS group_line_records_key"
             " ON group_line_records(group_id, key);");
}

void prepareMemberChanges(Database &net)
{
    net.exec("CREATE TABLE IF NOT EXISTS group_member_changes (group_id TEXT NOT NULL,"
             " line_id TEXT NOT NULL, user_id TEXT NOT NULL, change TEXT NOT NULL,"
             " by_user TEXT NOT NULL, create_time INTEGER NOT NULL,"
             " PRIMARY KEY (group_id, line_id, user_id)) WITHOUT ROWID;"
             "CREATE INDEX IF NOT EXISTS group_member_changes_user"
             " ON group_member_changes(group_id, user_id);");
}

// A line travels in a mailbox item, which is read within 30 days of its sending (older items
// are refused): its record is kept a day longer, and the membership changes with it.
constexpr std::int64_t kLineRecordKeptMs = 31LL * 24 * 60 * 60 * 1000;

bool endsMembership(std::string_view change)
{
    return change == membership::kRemoved || change == membership::kLeft;
}

// The change of the user's membership under the group's line that the query finds (?1 group,
// ?2 user, ?3 order), or "" when none.
std::string memberChangeWhere(Database &net, const char *condition, const std::string &groupId,
    const std::string &userId, std::int64_t seq)
{
    Statement row = net.prepare(std::string("SELECT c.change FROM group_member_changes c"
                                            " JOIN group_line_records r ON r.group_id = c.group_id"
                                            " AND r.line_id = c.line_id"
                                            " WHERE c.group_id = ?1 AND c.user_id = ?2 AND ")
        + condition);
    row.bind(1, groupId).bind(2, userId).bind(3, seq);
    return row.step() ? row.text(0) : std::string();
}

} // namespace

void recordLinesLocked(Database &net, const std::string &groupId, const std::string &actor,
    const std::vector<systemlines::Line> &lines)
{
    if (lines.empty())
        return;
    prepareLineRecords(net);
    prepareMemberChanges(net);
    std::string role;
    {
        Statement row
            = net.prepare("SELECT role FROM group_members WHERE group_id = ?1 AND user_id = ?2");
        row.bind(1, groupId).bind(2, actor);
        if (row.step())
            role = row.text(0);
    }
    const std::int64_t now = nowMs();
    for (const systemlines::Line &line : lines)
        net.prepare("INSERT INTO group_line_records (group_id, line_id, actor, actor_role, key,"
                    " targets, link_id, create_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
            .bind(1, groupId)
            .bind(2, line.id)
            .bind(3, actor)
            .bind(4, role)
            .bind(5, line.key)
            .bind(6, dumpJson(Json(line.targets)))
            .bind(7, line.linkId)
            .bind(8, now)
            .run();
    net.prepare("DELETE FROM group_line_records WHERE create_time < ?1")
        .bind(1, now - kLineRecordKeptMs)
        .run();
    net.prepare("DELETE FROM group_member_changes WHERE create_time < ?1")
        .bind(1, now - kLineRecordKeptMs)
        .run();
}

std::optional<LineRecord> lineRecord(
    Database &net, const std::string &groupId, const std::string &lineId)
{
    prepareLineRecords(net);
    Statement row = net.prepare("SELECT seq, actor, actor_role, key, targets, link_id"
                                " FROM group_line_records WHERE group_id = ?1 AND line_id = ?2");
    row.bind(1, groupId).bind(2, lineId);
    if (!row.step())
        return std::nullopt;
    LineRecord out;
    out.seq = row.integer(0);
    out.actor = row.text(1);
    out.role = row.text(2);
    out.key = row.text(3);
    out.linkId = row.text(5);
    // A record whose targets do not read as a list of texts holds no line.
    const std::optional<Json> targets = parseBounded(row.text(4), 1 << 20);
    if (!targets || !targets->is_array())
        return std::nullopt;
    for (const Json &id : *targets) {
        if (!id.is_string())
            return std::nullopt;
        out.targets.push_back(id.get<std::string>());
    }
    return out;
}

bool memberAtLine(
    Database &net, const std::string &groupId, const std::string &userId, std::int64_t seq)
{
    prepareLineRecords(net);
    prepareMemberChanges(net);
    // The line's own change of the user: joined by it, or ended by it (the last line taken).
    if (!memberChangeWhere(net, "r.seq = ?3", groupId, userId, seq).empty())
        return true;
    // The user's last change before the line decides.
    const std::string before
        = memberChangeWhere(net, "r.seq < ?3 ORDER BY r.seq DESC LIMIT 1", groupId, userId, seq);
    if (!before.empty())
        return !endsMembership(before);
    // None before it: a member before the record if the first change after it ends the
    // membership, not one if it begins it.
    const std::string after
        = memberChangeWhere(net, "r.seq > ?3 ORDER BY r.seq LIMIT 1", groupId, userId, seq);
    if (!after.empty())
        return endsMembership(after);
    // No change recorded at all: a member throughout, as the directory's members say.
    Statement row
        = net.prepare("SELECT 1 FROM group_members WHERE group_id = ?1 AND user_id = ?2");
    row.bind(1, groupId).bind(2, userId);
    return row.step();
}

std::optional<std::int64_t> disbandedAt(Database &net, const std::string &groupId)
{
    prepareLineRecords(net);
    Statement row = net.prepare(
        "SELECT min(seq) FROM group_line_records WHERE group_id = ?1 AND key = ?2");
    row.bind(1, groupId).bind(2, std::string_view(systemlines::kDisbanded));
    if (!row.step() || row.isNull(0))
        return std::nullopt;
    return row.integer(0);
}

namespace membership {

void record(Database &net, const std::string &groupId, const std::string &lineId,
    const std::string &userId, const char *change, const std::string &by)
{
    prepareMemberChanges(net);
    net.prepare("INSERT INTO group_member_changes (group_id, line_id, user_id, change, by_user,"
                " create_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
        .bind(1, groupId)
        .bind(2, lineId)
        .bind(3, userId)
        .bind(4, std::string_view(change))
        .bind(5, by)
        .bind(6, nowMs())
        .run();
}

bool recorded(Database &net, const std::string &groupId, const std::string &lineId,
    const std::string &userId, const char *change, const std::string &by)
{
    prepareMemberChanges(net);
    Statement row
        = net.prepare("SELECT 1 FROM group_member_changes WHERE group_id = ?1"
                      " AND line_id = ?2 AND user_id = ?3 AND change = ?4 AND by_user = ?5");
    row.bind(1, groupId)
        .bind(2, lineId)
        .bind(3, userId)
        .bind(4, std::string_view(change))
        .bind(5, by);
    return row.step();
}

} // namespace membership

} // namespace qmcore::groupadmin
