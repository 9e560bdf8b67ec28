/*
 * Refills a newly made account store with the friendships and active group memberships the network
 * directory holds, guarded by a flag row in net_state. markDue sets the flag inside the caller's
 * transaction. fromDirectoryIfDue checks it under db's lock, reads the directory under net's lock,
 * then writes everything and deletes the flag in one db transaction. The locks are taken one after
 * another, never nested, so a failed directory read returns early and keeps the flag for a later
 * open.
 */
#include "account/rebuild.h"

#include <string>
#include <vector>

#include "infra/log.h"
#include "infra/records.h"
#include "account/session.h"

namespace qmcore::rebuild {

namespace {

// Row key in net_state; a value of 1 means the rebuild is still owed.
constexpr const char *kDueKey = "rebuild_from_directory";

bool isDue(Database &db)
{
    Statement query = db.prepare("SELECT value FROM net_state WHERE key = ?1");
    query.bind(1, kDueKey);
    // A missing row and a value of 0 both read as not due.
    return query.step() && query.integer(0) != 0;
}

// What the directory holds for the account: its friends' profiles and its active groups.
struct Held
{
    std::vector<Json> friends;
    std::vector<records::Group> groups;
};

Held heldFor(Database &net, const std::string &me)
{
    Held held;
    // A pair's newest request tells where the friendship stands: accepted, or ended since (a
    // request of either side's after that, still waiting or turned down, is none either).
    std::vector<std::string> friendIds;
    {
        // The window numbers each peer's requests newest first, and only peers whose newest row is
        // accepted count. For example, accepted at time 5 and then pending at time 9 leaves
        // pending as newest, so that peer is dropped.
        Statement rows = net.prepare(
            "SELECT peer FROM (SELECT CASE WHEN from_user = ?1 THEN to_user ELSE from_user END"
            " AS peer, status, row_number() OVER (PARTITION BY CASE WHEN from_user = ?1 THEN"
            " to_user ELSE from_user END ORDER BY update_time DESC) AS newest"
            " FROM friend_requests WHERE (from_user = ?1 OR to_user = ?1) AND from_user <> to_user)"
            " WHERE newest = 1 AND status = 'accepted' ORDER BY peer");
        rows.bind(1, me);
        while (rows.step())
            friendIds.push_back(rows.text(0));
    }
    // A peer the directory has no user entry for is skipped.
    for (const std::string &id : friendIds)
        if (std::optional<Json> user = session::networkSide().findUser(net, id))
            held.friends.push_back(std::move(*user));
    std::vector<std::string> groupIds;
    {
        Statement rows = net.prepare("SELECT m.group_id FROM group_members m JOIN groups g"
                                     " ON g.group_id = m.group_id WHERE m.user_id = ?1"
                                     " AND g.status = 'active' ORDER BY m.group_id");
        rows.bind(1, me);
        while (rows.step())
            groupIds.push_back(rows.text(0));
    }
    for (const std::string &id : groupIds)
        if (std::optional<records::Group> g = session::networkSide().findGroup(net, id))
            held.groups.push_back(std::move(*g));
    return held;
}

} // namespace

void markDue(Database &db)
{
    // An upsert, so marking an already marked store still leaves the value at 1.
    db.prepare("INSERT INTO net_state (key, value) VALUES (?1, 1)"
               " ON CONFLICT(key) DO UPDATE SET value = 1")
        .bind(1, kDueKey)
        .run();
}

void fromDirectoryIfDue(Database &db, Database &net, const std::string &userId)
{
    {
        // Released at the end of this block, before net's lock is taken.
        const auto lock = db.lock();
        if (!isDue(db))
            return;
    }
    Held held;
    try {
        const auto lock = net.lock();
        // held is assigned only after heldFor returns, so a throw partway through leaves nothing
        // to write.
        held = heldFor(net, userId);
    } catch (const std::exception &e) {
        debugLog("account: the directory's friends and groups were not read: %s", e.what());
        return;
    }
    const auto lock = db.lock();
    db.transaction([&] {
        for (const Json &user : held.friends) {
            (void)records::rememberUser(db, user);
            records::setRelationship(db, user.value("user_id", ""), records::Friend);
        }
        // As an invitation leaves a group: with its conversation, reached from the list.
        for (const records::Group &g : held.groups) {
            records::storeGroup(db, g);
            records::touchConversation(db, g.id, "G");
        }
        // Deleted in the same transaction as the writes, so the flag and the restored rows go in
        // together.
        db.prepare("DELETE FROM net_state WHERE key = ?1").bind(1, kDueKey).run();
    });
    debugLog("account: %zu friends and %zu groups taken back from the directory",
        held.friends.size(), held.groups.size());
}

} // namespace qmcore::rebuild
