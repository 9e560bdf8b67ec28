#include "methods/group_journal.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "account/session.h"
#include "events/events.h"
#include "infra/failpoint.h"
#include "infra/log.h"
#include "infra/safejson.h"
#include "methods/group_line_records.h"
#include "methods/groupadmin.h"
#include "methods/slowmode.h"
#include "net/inbox.h"
#include "net/network.h"

namespace qmcore::groupadmin {

namespace {

// The account store's note of changes under way, with the lines each may leave, made on first
// use. The caller holds db's lock.
void prepareOwnChanges(Database &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS own_group_changes (change_id TEXT PRIMARY KEY NOT NULL,"
            " group_id TEXT NOT NULL, create_time INTEGER NOT NULL,"
            " lines TEXT NOT NULL DEFAULT '[]') WITHOUT ROWID;");
    // A note of an older shape has no lines: its change left none of its own here.
    Statement column = db.prepare(
        "SELECT 1 FROM pragma_table_info('own_group_changes') WHERE name = 'lines'");
    if (!column.step())
        db.exec("ALTER TABLE own_group_changes ADD COLUMN lines TEXT NOT NULL DEFAULT '[]';");
}

// The directory's mark of a change made. Its "lines" column is of an older shape: nothing reads
// it, the lines come from the note. The caller holds net's lock.
void prepareDoneChanges(Database &net)
{
    net.exec("CREATE TABLE IF NOT EXISTS group_changes_done (change_id TEXT PRIMARY KEY NOT NULL,"
             " actor TEXT NOT NULL, group_id TEXT NOT NULL, lines TEXT NOT NULL,"
             " create_time INTEGER NOT NULL) WITHOUT ROWID;");
}

// The changes under way in this process: a start's finishing work leaves them to their calls.
struct UnderWay
{
    std::mutex mutex;
    std::set<std::string> ids;
};

UnderWay &underWay()
{
    static auto *state = new UnderWay;
    return *state;
}

void stopIfAt(const char *point)
{
    failpoint::reached(point);
}

// This device's copy of the group, brought to the directory's (its slow-mode interval too);
// inserted when new here.
void refreshLocal(const session::Account &account, const std::string &groupId)
{
    std::optional<records::Group> g;
    std::int64_t interval = 0;
    {
        Database &net = *account.net;
        const auto lock = net.lock();
        g = net::findGroup(net, groupId);
        if (g)
            interval = slowmode::intervalLocked(net, groupId);
    }
    if (!g)
        return;
    Database &db = *account.db;
    const auto lock = db.lock();
    db.transaction([&] {
        records::storeGroup(db, *g);
        slowmode::storeLocalIntervalLocked(db, groupId, interval);
        records::touchConversation(db, g->id, "G");
    });
}

void forgetOwnChange(const session::Account &account, const std::string &id)
{
    Database &db = *account.db;
    const auto lock = db.lock();
    prepareOwnChanges(db);
    db.transaction([&] {
        db.prepare("DELETE FROM own_group_changes WHERE change_id = ?1").bind(1, id).run();
    });
}

void forgetDone(const session::Account &account, const std::string &id)
{
    Database &net = *account.net;
    const auto lock = net.lock();
    prepareDoneChanges(net);
    net.transaction([&] {
        net.prepare("DELETE FROM group_changes_done WHERE change_id = ?1 AND actor = ?2")
            .bind(1, id)
            .bind(2, account.identity.userId)
            .run();
    });
}

// The own side of a change the directory took: the group's copy, the lines, the application of
// a join through a link; then the change is forgotten on both sides.
void applyOwnSide(const session::Account &account, const std::string &id,
    const std::string &groupId, const std::vector<systemlines::Line> &lines)
{
    refreshLocal(account, groupId);
    for (const systemlines::Line &line : lines)
        systemlines::storeOwn(account, groupId, "G", line);
    for (const systemlines::Line &line : lines) {
        if (line.key != systemlines::kJoinedViaLink || !line.targets.empty())
            continue;
        std::optional<records::Group> g;
        {
            const auto lock = account.net->lock();
            g = net::findGroup(*account.net, groupId);
        }
        if (g)
            setApplication(account, *g, "approved");
    }
    forgetOwnChange(account, id);
    forgetDone(account, id);
}

// The noted lines that the directory records from this user as noted: the key and the link as
// noted, the targets those of the noted that the record names (a removal names only those who
// were members). The caller holds net's lock.
std::vector<systemlines::Line> linesMade(Database &net, const std::string &me,
    const std::string &groupId, const std::vector<systemlines::Line> &noted)
{
    std::vector<systemlines::Line> out;
    for (const systemlines::Line &line : noted) {
        const std::optional<LineRecord> record = lineRecord(net, groupId, line.id);
        if (!record || record->actor != me || record->key != line.key
            || record->linkId != line.linkId)
            continue;
        const bool named = std::all_of(record->targets.begin(), record->targets.end(),
            [&](const std::string &id) {
                return std::find(line.targets.begin(), line.targets.end(), id)
                    != line.targets.end();
            });
        if (!named)
            continue;
        systemlines::Line made = line;
        made.targets = record->targets;
        out.push_back(std::move(made));
    }
    return out;
}

} // namespace

void setApplication(
    const session::Account &account, const records::Group &g, const std::string &status)
{
    Database &db = *account.db;
    const auto lock = db.lock();
    const std::int64_t now = nowMs();
    db.transaction([&] {
        db.prepare("INSERT INTO group_applications (local_group_id, server_group_id, group_name,"
                   " status, message, create_time, update_time) VALUES (?1, ?1, ?2, ?3, '', ?4, ?4)"
                   " ON CONFLICT(local_group_id) DO UPDATE SET group_name = excluded.group_name,"
                   " status = excluded.status, create_time = excluded.create_time,"
                   " update_time = excluded.update_time")
            .bind(1, g.id)
            .bind(2, g.name)
            .bind(3, status)
            .bind(4, now)
            .run();
    });
}

void pushGroupChanged(const std::string &groupId, bool members)
{
    events::push(Event::groupLoadFromDB, groupId);
    if (members)
        events::push(Event::groupMemberLoadFromDB, groupId);
    events::push(Event::conversationUpdate, groupId);
}

OwnChange::OwnChange(
    const session::Account &account, std::string groupId, std::vector<systemlines::Line> lines)
    : _account(account), _id(net::newId("c")), _groupId(std::move(groupId)),
      _noted(std::move(lines))
{
    {
        std::lock_guard guard(underWay().mutex);
        underWay().ids.insert(_id);
    }
    Database &db = *account.db;
    const auto lock = db.lock();
    prepareOwnChanges(db);
    db.transaction([&] {
        db.prepare("INSERT INTO own_group_changes (change_id, group_id, create_time, lines)"
                   " VALUES (?1, ?2, ?3, ?4)")
            .bind(1, _id)
            .bind(2, _groupId)
            .bind(3, nowMs())
            .bind(4, dumpJson(systemlines::wire(_noted)))
            .run();
    });
}

OwnChange::~OwnChange()
{
    try {
        if (!_done)
            forgetOwnChange(_account, _id);
    } catch (const std::exception &e) {
        debugLog("groups: a change's note was not forgotten: %s", e.what());
    }
    std::lock_guard guard(underWay().mutex);
    underWay().ids.erase(_id);
}

void OwnChange::doneLocked(Database &net, const std::vector<systemlines::Line> &lines)
{
    for (const systemlines::Line &line : lines) {
        const bool noted = std::any_of(_noted.begin(), _noted.end(),
            [&](const systemlines::Line &n) { return n.id == line.id && n.key == line.key; });
        if (!noted)
            throw std::logic_error("a group change's line was not noted before it");
    }
    recordLinesLocked(net, _groupId, _account.identity.userId, lines);
    prepareDoneChanges(net);
    net.prepare("INSERT INTO group_changes_done (change_id, actor, group_id, lines, create_time)"
                " VALUES (?1, ?2, ?3, '[]', ?4)")
        .bind(1, _id)
        .bind(2, _account.identity.userId)
        .bind(3, _groupId)
        .bind(4, nowMs())
        .run();
    _lines = lines;
    _done = true;
}

void OwnChange::finish()
{
    if (!_done)
        return;
    stopIfAt("group-directory-committed");
    applyOwnSide(_account, _id, _groupId, _lines);
}

void finishUnfinished(const session::Account &account)
{
    struct Noted
    {
        std::string id;
        std::string groupId;
        std::string lines;
    };
    std::vector<Noted> noted;
    {
        Database &db = *account.db;
        const auto lock = db.lock();
        prepareOwnChanges(db);
        Statement rows = db.prepare("SELECT change_id, group_id, lines FROM own_group_changes"
                                    " ORDER BY create_time, change_id");
        while (rows.step())
            noted.push_back({rows.text(0), rows.text(1), rows.text(2)});
    }
    const std::string &me = account.identity.userId;
    for (const Noted &n : noted) {
        {
            std::lock_guard guard(underWay().mutex);
            if (underWay().ids.count(n.id))
                continue;
        }
        const std::optional<Json> parsed = parseBounded(n.lines, 1 << 20);
        const std::vector<systemlines::Line> lines
            = parsed ? systemlines::ownFromWire(account, *parsed) : std::vector<systemlines::Line>();
        bool done = false;
        std::vector<systemlines::Line> made;
        {
            Database &net = *account.net;
            const auto lock = net.lock();
            prepareDoneChanges(net);
            Statement row = net.prepare("SELECT 1 FROM group_changes_done WHERE change_id = ?1"
                                        " AND actor = ?2 AND group_id = ?3");
            row.bind(1, n.id).bind(2, me).bind(3, n.groupId);
            done = row.step();
            if (done)
                made = linesMade(net, me, n.groupId, lines);
        }
        if (!done) {
            // The directory never took it: nothing happened.
            forgetOwnChange(account, n.id);
            continue;
        }
        applyOwnSide(account, n.id, n.groupId, made);
        pushGroupChanged(n.groupId, true);
    }
    // Marks whose note here went (a stop between forgetting the two) go too.
    Database &net = *account.net;
    const auto lock = net.lock();
    prepareDoneChanges(net);
    std::vector<std::string> marks;
    {
        Statement rows = net.prepare("SELECT change_id FROM group_changes_done WHERE actor = ?1");
        rows.bind(1, me);
        while (rows.step())
            marks.push_back(rows.text(0));
    }
    std::lock_guard guard(underWay().mutex);
    net.transaction([&] {
        for (const std::string &id : marks)
            if (!underWay().ids.count(id))
                net.prepare("DELETE FROM group_changes_done WHERE change_id = ?1 AND actor = ?2")
                    .bind(1, id)
                    .bind(2, me)
                    .run();
    });
}

namespace {

// The changes a stopped core left are finished when the account is next followed.
[[maybe_unused]] const bool kResumeWorkAdded = [] {
    inbox::addResumeWork(finishUnfinished);
    return true;
}();

} // namespace

} // namespace qmcore::groupadmin
