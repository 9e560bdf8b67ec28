// Slow mode: the owner's interval, the gate every send into a group passes, and the record of
// each member's last send, all in the network directory.

#include "methods/slowmode.h"

#include <array>
#include <set>
#include <string_view>

#include "account/session.h"
#include "events/events.h"
#include "infra/params.h"
#include "infra/text.h"
#include "methods/group_journal.h"
#include "methods/methods.h"
#include "methods/receivers.h"
#include "methods/systemlines.h"
#include "infra/wording.h"
#include "net/kinds.h"
#include "net/network.h"
#include "net/outbox.h"
#include "net/received.h"

namespace qmcore::slowmode {

namespace {

// The groups already checked by the running Batch of this thread, if one runs.
thread_local std::set<std::string> *tBatch = nullptr;

std::optional<std::string> roleOf(Database &net, const std::string &groupId,
    const std::string &userId)
{
    return net::roleIn(net, groupId, userId);
}

} // namespace

void prepareTables(Database &net)
{
    net.exec("CREATE TABLE IF NOT EXISTS group_slow_mode (group_id TEXT PRIMARY KEY NOT NULL,"
             " interval_seconds INTEGER NOT NULL, set_by TEXT NOT NULL,"
             " update_time INTEGER NOT NULL) WITHOUT ROWID;"
             "CREATE TABLE IF NOT EXISTS group_last_sends (group_id TEXT NOT NULL,"
             " user_id TEXT NOT NULL, sent_at INTEGER NOT NULL,"
             " PRIMARY KEY (group_id, user_id)) WITHOUT ROWID;");
}

std::int64_t intervalLocked(Database &net, const std::string &groupId)
{
    prepareTables(net);
    Statement row = net.prepare("SELECT interval_seconds FROM group_slow_mode WHERE group_id = ?1");
    row.bind(1, groupId);
    return row.step() ? row.integer(0) : 0;
}

std::optional<Reply> slowModeRefusal(const session::Account &account, const std::string &groupId)
{
    if (tBatch && tBatch->count(groupId))
        return std::nullopt;
    std::int64_t leftMs = 0;
    {
        Database &net = *account.net;
        const auto lock = net.lock();
        const std::int64_t interval = intervalLocked(net, groupId);
        if (interval >= 1) {
            const std::optional<std::string> role
                = roleOf(net, groupId, account.identity.userId);
            if (role && *role != "owner" && *role != "admin") {
                Statement row = net.prepare(
                    "SELECT sent_at FROM group_last_sends WHERE group_id = ?1 AND user_id = ?2");
                row.bind(1, groupId).bind(2, account.identity.userId);
                if (row.step())
                    leftMs = row.integer(0) + interval * 1000 - nowMs();
            }
        }
    }
    if (leftMs <= 0) {
        if (tBatch)
            tBatch->insert(groupId);
        return std::nullopt;
    }
    // Whole seconds, rounded up: "wait 0 seconds" is never said.
    const std::int64_t seconds = (leftMs + 999) / 1000;
    Reply refusal = Reply::error(kCodeSlowMode, wording::refusal(
        wording::clientLanguage(), wording::Refusal::SlowModeWait, std::to_string(seconds)));
    refusal.data = Json {{"seconds_left", seconds}};
    return refusal;
}

void requireFree(const session::Account &account, const std::string &groupId)
{
    if (const std::optional<Reply> refusal = slowModeRefusal(account, groupId))
        throw MethodError(refusal->code, refusal->message, refusal->data.value_or(Json()));
}

void recordSendLocked(Database &net, const std::string &groupId, const std::string &userId,
    std::int64_t atMs)
{
    // Only a send made under slow mode holds the next one back.
    if (intervalLocked(net, groupId) < 1)
        return;
    net.prepare("INSERT INTO group_last_sends (group_id, user_id, sent_at) VALUES (?1, ?2, ?3)"
                " ON CONFLICT(group_id, user_id) DO UPDATE SET sent_at = excluded.sent_at")
        .bind(1, groupId)
        .bind(2, userId)
        .bind(3, atMs)
        .run();
}

Batch::Batch()
{
    if (!tBatch)
        tBatch = new std::set<std::string>;
}

Batch::~Batch()
{
    delete tBatch;
    tBatch = nullptr;
}

// "chat.setGroupSlowMode": {local_group_id, interval_seconds}; the owner only. The interval is
// kept in the directory, the own copy of the group is updated, and every other member is told.
Reply setGroupSlowMode(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string groupId = fields.nonEmptyText("local_group_id");
    const std::int64_t interval = fields.integer("interval_seconds");
    if (groupId.size() > 200)
        call.params.fail("the group identifier is too long");
    if (interval < 0 || interval > kMaxIntervalSeconds)
        call.params.fail("\"interval_seconds\" must be between 0 and "
            + std::to_string(kMaxIntervalSeconds));
    const auto account = session::account();
    const std::string &me = account->identity.userId;
    systemlines::Line line = systemlines::newLine(*account, systemlines::slowModeKey(interval));
    line.seconds = interval;
    {
        const auto lock = account->db->lock();
        Statement known = account->db->prepare("SELECT 1 FROM groups WHERE local_group_id = ?1");
        known.bind(1, groupId);
        if (!known.step())
            wording::refuse(wording::Refusal::GroupUnknownHere);
    }
    std::vector<std::string> others;
    groupadmin::OwnChange change(*account, groupId, {line});
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        const std::optional<net::DirectoryGroup> listed = net::findGroup(net, groupId);
        if (listed && listed->status == "disbanded")
            wording::refuse(wording::Refusal::GroupDisbanded);
        const std::optional<std::string> role = roleOf(net, groupId, me);
        if (!role)
            wording::refuse(wording::Refusal::NotGroupMember);
        if (*role != "owner")
            wording::refuse(wording::Refusal::SlowModeOwnerOnly);
        prepareTables(net);
        const bool turnedOn = interval >= 1 && intervalLocked(net, groupId) < 1;
        net.transaction([&] {
            // The sends made while slow mode was off do not count once it is on.
            if (turnedOn)
                net.prepare("DELETE FROM group_last_sends WHERE group_id = ?1")
                    .bind(1, groupId)
                    .run();
            net.prepare("INSERT INTO group_slow_mode (group_id, interval_seconds, set_by,"
                        " update_time) VALUES (?1, ?2, ?3, ?4) ON CONFLICT(group_id) DO UPDATE"
                        " SET interval_seconds = excluded.interval_seconds,"
                        " set_by = excluded.set_by, update_time = excluded.update_time")
                .bind(1, groupId)
                .bind(2, interval)
                .bind(3, me)
                .bind(4, nowMs())
                .run();
            Statement members
                = net.prepare("SELECT user_id FROM group_members WHERE group_id = ?1");
            members.bind(1, groupId);
            while (members.step())
                if (members.text(0) != me)
                    others.push_back(members.text(0));
            const Json body {{"group", {{"group_id", groupId}}}, {"interval_seconds", interval},
                {"lines", systemlines::wire({line})}};
            outbox::postToEachLocked(*account, net, others, kinds::kGroupSlowMode, body);
            change.doneLocked(net, {line});
        });
    }
    change.finish();
    events::push(Event::groupLoadFromDB, groupId);
    events::push(Event::conversationUpdate, groupId);
    return Reply::ok();
}

void storeLocalIntervalLocked(Database &db, const std::string &groupId, std::int64_t interval)
{
    db.prepare("UPDATE groups SET slow_mode_interval = ?2 WHERE local_group_id = ?1")
        .bind(1, groupId)
        .bind(2, interval)
        .run();
}

// --- the mailbox ---

// The owner tells of a new slow-mode interval. The interval is read from the directory, which
// holds what the owner set, and counts only when the sender is the owner by the directory.
void receiveSlowMode(inbox::Context &c)
{
    const auto [g, role] = systemlines::noticeGroup(c);
    if (!inbox::knownGroup(c.db, g.id))
        throw inbox::Dropped("the group is not known here");
    // The lines' owner is the one of the change's record; without lines, the sender now.
    if (!systemlines::carriesLines(c.body) && role != "owner")
        throw inbox::Dropped("only the owner sets slow mode");
    std::int64_t interval = 0;
    {
        const auto lock = c.net.lock();
        interval = slowmode::intervalLocked(c.net, g.id);
    }
    slowmode::storeLocalIntervalLocked(c.db, g.id, interval);
    c.out.emplace_back(Event::groupLoadFromDB, g.id);
    c.out.emplace_back(Event::conversationUpdate, g.id);
    systemlines::receive(c, g.id, "G",
        {systemlines::kSlowModeOff, systemlines::kSlowModeSeconds, systemlines::kSlowModeMinutes});
}

} // namespace qmcore::slowmode
