// Groups: creation with members, invitations, the user's join applications, the contact
// selector; what the group conversation screen reads: the page information, the members, the
// entry into the group and the pull of older history from the server.

#include <limits>
#include <mutex>
#include <set>
#include <unordered_set>

#include "net/inbox.h"

#include "events/events.h"
#include "methods/group_journal.h"
#include "methods/group_line_records.h"
#include "methods/groupadmin.h"
#include "methods/memberpages.h"
#include "methods/methods.h"
#include "methods/slowmode.h"
#include "methods/systemlines.h"
#include "net/kinds.h"
#include "net/network.h"
#include "net/outbox.h"
#include "infra/jsonout.h"
#include "infra/params.h"
#include "infra/records.h"
#include "account/session.h"
#include "infra/text.h"
#include "infra/wording.h"

namespace qmcore::groups {

namespace {

using records::Group;

// Builds the reply of createGroup from the group just made. A group with no server id answers its
// local id in both id fields, and the short link is always the empty text.
Json groupInfo(const Group &g)
{
    Json out = Json::object();
    out["local_group_id"] = g.id;
    out["server_group_id"] = g.serverId.empty() ? g.id : g.serverId;
    out["name"] = g.name;
    out["description"] = g.description;
    out["avatar"] = g.avatar;
    out["member_count"] = g.memberCount;
    out["status"] = g.status;
    out["slow_mode_interval"] = g.slowModeInterval;
    out["owner_user_id"] = g.owner;
    out["short_link"] = "";
    out["create_time"] = g.createTime;
    return out;
}

// Reads under the account's own lock and releases it on return. An account with no profile row
// gets the empty text, which then goes out as the inviter's nickname.
std::string myNickname(const session::Account &account)
{
    Database &db = *account.db;
    const auto lock = db.lock();
    Statement row = db.prepare("SELECT nickname FROM profile WHERE user_id = ?1");
    row.bind(1, account.identity.userId);
    return row.step() ? row.text(0) : std::string();
}

// Only friends are put into a group. Checked before the directory's transaction: the account's
// lock is never taken inside the network's.
void requireFriends(const session::Account &account, const std::vector<std::string> &ids)
{
    Database &db = *account.db;
    const auto lock = db.lock();
    for (const std::string &id : ids)
        groupadmin::requireFriendToAdd(db, id);
}

} // namespace

// The caller becomes the owner. The invited users are deduplicated, checked as friends and then as
// known users, inserted as members, and sent an invitation. The directory's group, its member
// rows, the outgoing invitations and the owned change are all written in one network transaction.
Reply createGroup(const Call &call)
{
    const Fields fields = call.params.object();
    Group g;
    g.name = fields.text("group_name");
    g.avatar = fields.has("group_avatar") ? fields.text("group_avatar") : "";
    g.description = fields.has("description") ? fields.text("description") : "";
    // An empty name finds no character either, so both an empty name and one of only spaces, tabs
    // and line breaks are refused.
    if (g.name.find_first_not_of(" \t\r\n") == std::string::npos)
        wording::refuse(wording::Refusal::GroupNameEmpty);
    // These limits count bytes, not characters.
    if (g.name.size() > 200 || g.description.size() > 2000 || g.avatar.size() > 2000)
        wording::refuse(wording::Refusal::GroupFieldTooLong);
    const std::vector<std::string> invited = fields.has("invited_members")
        ? fields.textList("invited_members")
        : std::vector<std::string>();
    const auto account = session::account();
    const std::string &me = account->identity.userId;
    std::vector<std::string> members;
    // The caller is seeded as already seen, so the caller's own id among the invitees is dropped.
    // Repeated ids keep only their first place.
    std::unordered_set<std::string> seen {me};
    for (const std::string &id : invited)
        if (seen.insert(id).second)
            members.push_back(id);
    g.id = net::newId("g");
    g.owner = me;
    g.createTime = nowMs();
    // The count includes the owner. For example, invitees ["a", "a", me] leave members ["a"] and a
    // member count of 2.
    g.memberCount = static_cast<std::int64_t>(members.size()) + 1;
    // Both account-side reads happen here, before the network lock is taken below.
    const std::string inviter = myNickname(*account);
    requireFriends(*account, members);
    const systemlines::Line created = systemlines::newLine(*account, systemlines::kGroupCreated);
    // The change is opened with the creation line before the transaction. It is marked with
    // doneLocked inside the transaction while the network lock is held, and finished only after
    // that lock is released. inviteMember keeps the same order.
    groupadmin::OwnChange change(*account, g.id, {created});
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            // Every invitee is looked up before any row is written, so an unknown user is refused
            // before the group exists in the directory.
            for (const std::string &id : members)
                if (!net::findUser(net, id))
                    wording::refuse(wording::Refusal::UserNotFound);
            // Binding ?6 twice makes the update time equal the creation time.
            net.prepare("INSERT INTO groups (group_id, name, description, avatar, owner_user_id,"
                        " create_time, update_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)")
                .bind(1, g.id)
                .bind(2, g.name)
                .bind(3, g.description)
                .bind(4, g.avatar)
                .bind(5, me)
                .bind(6, g.createTime)
                .run();
            // All founding members share createTime as their join time, so the member map orders
            // them by user id.
            auto addMember = [&](const std::string &id, const char *role) {
                net.prepare("INSERT INTO group_members (group_id, user_id, role, join_time)"
                            " VALUES (?1, ?2, ?3, ?4)")
                    .bind(1, g.id)
                    .bind(2, id)
                    .bind(3, role)
                    .bind(4, g.createTime)
                    .run();
            };
            // The owner row is written first, and only it carries the role "owner".
            addMember(me, "owner");
            for (const std::string &id : members)
                addMember(id, "member");
            const Json body {{"group", groupadmin::wireGroup(g)}, {"inviter_nickname", inviter},
                {"lines", systemlines::wire({created})}};
            // Only the invitees receive the invitation; the creator gets none.
            outbox::postToEachLocked(*account, net, members, kinds::kGroupInvite, body);
            change.doneLocked(net, {created});
        });
    }
    change.finish();
    // The events are pushed after finish, once the network lock is released.
    events::push(Event::groupCreated, g.id);
    events::push(Event::conversationUpdate, g.id);
    return Reply::ok(groupInfo(g));
}

// Adds one friend of the caller to an active group that the caller belongs to. The invitee gets an
// invitation, and every other existing member gets a group update carrying the same system line.
Reply inviteMember(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string groupId = fields.nonEmptyText("local_group_id");
    const std::string invitee = fields.nonEmptyText("invitee_user_id");
    const auto account = session::account();
    const std::string &me = account->identity.userId;
    // The nickname and the friend check read the account database before the network lock is
    // taken.
    const std::string inviter = myNickname(*account);
    requireFriends(*account, {invitee});
    systemlines::Line invited = systemlines::newLine(*account, systemlines::kMemberInvited);
    // The line names the invitee as its target, so every copy sent below carries it.
    invited.targets = {invitee};
    const Json lines = systemlines::wire({invited});
    groupadmin::OwnChange change(*account, groupId, {invited});
    Group g;
    std::vector<std::string> others;
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            const std::optional<Group> listed = net::findGroup(net, groupId);
            // A group that is missing from the directory and one whose status is anything other
            // than "active" are refused alike.
            if (!listed || listed->status != "active")
                wording::refuse(wording::Refusal::GroupNotFound);
            g = *listed;
            // One pass over the member rows finds whether the caller is a member, refuses an
            // invitee who already is one, and collects everyone else as the receivers of the
            // update.
            bool member = false;
            Statement list = net.prepare("SELECT user_id FROM group_members WHERE group_id = ?1");
            list.bind(1, groupId);
            while (list.step()) {
                const std::string id = list.text(0);
                if (id == me)
                    member = true;
                else if (id == invitee)
                    wording::refuse(wording::Refusal::AlreadyGroupMember);
                else
                    others.push_back(id);
            }
            // This runs after the loop, so an invitee who is already a member is refused even when
            // the caller is not a member.
            if (!member)
                wording::refuse(wording::Refusal::NotGroupMember);
            if (!net::findUser(net, invitee))
                wording::refuse(wording::Refusal::UserNotFound);

            // The join time is the current time. The invitee therefore sorts after the founding
            // members in the member map.
            net.prepare("INSERT INTO group_members (group_id, user_id, role, join_time)"
                        " VALUES (?1, ?2, 'member', ?3)")
                .bind(1, groupId)
                .bind(2, invitee)
                .bind(3, nowMs())
                .run();
            // The membership entry records the caller as the one who invited, under the id of the
            // system line.
            groupadmin::membership::record(
                net, groupId, invited.id, invitee, groupadmin::membership::kInvited, me);
            // The count is taken from the rows just read, not from the directory's stored count.
            // Others plus the caller plus the invitee: for example, with members {me, a, b},
            // others holds 2 ids and the count is 4.
            g.memberCount = static_cast<std::int64_t>(others.size()) + 2;
            outbox::postLocked(*account, net, invitee, kinds::kGroupInvite,
                Json {{"group", groupadmin::wireGroup(g)}, {"inviter_nickname", inviter},
                    {"lines", lines}});
            // The other members receive the group with its new count, but no inviter nickname.
            const Json update {{"group", groupadmin::wireGroup(g)}, {"lines", lines}};
            outbox::postToEachLocked(*account, net, others, kinds::kGroupUpdate, update);
            change.doneLocked(net, {invited});
        });
    }
    change.finish();
    // The inviter's own screens follow, as the other members' do on the group update.
    events::push(Event::groupLoadFromDB, groupId);
    events::push(Event::groupMemberLoadFromDB, groupId);
    events::push(Event::conversationUpdate, groupId);
    return Reply::ok();
}

// Lists the caller's join applications, most recently updated first, with ties ordered by local
// id. Reading is done under the account's lock.
Reply getMyGroupApplications(const Call &call)
{
    // The call takes no parameters.
    call.params.requireEmpty();
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    Statement rows = db.prepare("SELECT local_group_id, server_group_id, group_name, status,"
                                " message, create_time, update_time FROM group_applications"
                                " ORDER BY update_time DESC, local_group_id");
    Json out = Json::array();
    while (rows.step()) {
        Json a = Json::object();
        a["local_group_id"] = rows.text(0);
        a["server_group_id"] = rows.text(1);
        a["group_name"] = rows.text(2);
        a["status"] = rows.text(3);
        a["message"] = rows.text(4);
        a["create_time"] = rows.integer(5);
        a["update_time"] = rows.integer(6);
        // request_time repeats the creation time.
        a["request_time"] = rows.integer(5);
        out.push_back(std::move(a));
    }
    return Reply::ok(std::move(out));
}

namespace {

// Deletes each named application in one account transaction. When strict, the first id that
// matches no row is refused; otherwise an id with no row is passed over, as is a repeated id whose
// row is already gone.
Reply deleteApplications(const std::vector<std::string> &ids, bool strict)
{
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    db.transaction([&] {
        for (const std::string &id : ids) {
            Statement query = db.prepare(
                "DELETE FROM group_applications WHERE local_group_id = ?1 RETURNING 1");
            query.bind(1, id);
            // RETURNING 1 makes the first step report whether a row was deleted.
            if (!query.step() && strict)
                wording::refuse(wording::Refusal::GroupApplicationNotFound);
            // The remaining returned rows are drained so the statement runs to its end before the
            // next id is handled.
            while (query.step()) { }
        }
    });
    return Reply::ok();
}

} // namespace

// A single id is strict: deleting an unknown application is refused.
Reply deleteMyGroupApplication(const Call &call)
{
    return deleteApplications({call.params.object().nonEmptyText("local_group_id")}, true);
}

// A batch is lenient, and an empty list deletes nothing and still succeeds.
Reply batchDeleteMyGroupApplications(const Call &call)
{
    return deleteApplications(call.params.object().textList("local_group_ids"), false);
}

// Builds three lists for a contact picker: recent one-to-one contacts, all friends, and, only on
// request, the active groups. All three are read under one hold of the account's lock.
Reply getContactSelectData(const Call &call)
{
    const Fields fields = call.params.object();
    // When "include_groups" is absent, it counts as false.
    const bool includeGroups = fields.has("include_groups") && fields.boolean("include_groups");
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    Json recent = Json::array();
    {
        // Recent contacts come from the 20 most recently updated non-group conversations that are
        // not deleted. They are not limited to friends: any relationship other than 2 is kept.
        Statement rows = db.prepare(
            "SELECT p.user_id, p.nickname, p.avatar_url, p.remark FROM conversations c"
            " JOIN people p ON p.user_id = c.chat_id WHERE c.conversation_type <> 'G'"
            " AND c.is_deleted = 0 AND p.relationship <> 2 ORDER BY c.update_time DESC LIMIT 20");
        while (rows.step())
            recent.push_back(records::simpleInfoOf(rows));
    }
    Json friends = Json::array();
    {
        // Friends are sorted by remark, or by nickname when the remark is empty, ignoring case,
        // with the user id breaking ties. For example, remark "" with nickname "bob" sorts as
        // "bob".
        Statement rows = db.prepare(std::string("SELECT ") + records::kSimpleColumns
            + " FROM people WHERE relationship = 1"
              " ORDER BY COALESCE(NULLIF(remark, ''), nickname) COLLATE NOCASE, user_id");
        while (rows.step())
            friends.push_back(records::simpleInfoOf(rows));
    }
    Json groups = Json::array();
    if (includeGroups) {
        // Groups come from the account's local table, and only active ones are listed, sorted by
        // name ignoring case.
        Statement rows = db.prepare(std::string("SELECT ") + records::kGroupColumns
            + " FROM groups WHERE status = 'active' ORDER BY name COLLATE NOCASE");
        while (rows.step()) {
            const Group group = records::groupOfRow(rows);
            Json g = Json::object();
            g["server_group_id"] = group.serverId;
            g["local_group_id"] = group.id;
            g["name"] = group.name;
            g["avatar"] = group.avatar;
            g["description"] = group.description;
            g["member_count"] = group.memberCount;
            g["owner_user_id"] = group.owner;
            groups.push_back(std::move(g));
        }
    }
    Json out = Json::object();
    out["recent_contacts"] = std::move(recent);
    out["all_friends"] = std::move(friends);
    out["groups"] = std::move(groups);
    return Reply::ok(std::move(out));
}

namespace {

// These calls pass the group id as the whole parameter, a plain text. An empty id or one longer
// than 200 bytes fails the parameters.
std::string groupIdOf(const Call &call)
{
    const std::string id = call.params.text();
    if (id.empty())
        call.params.fail("the group identifier is missing");
    if (id.size() > 200)
        call.params.fail("the group identifier is too long");
    return id;
}

// The local copy of a group this account knows; refuses an unknown one.
Group localGroup(const session::Account &account, const std::string &groupId)
{
    Database &db = *account.db;
    const auto lock = db.lock();
    std::optional<Group> g = records::groupOf(db, groupId);
    if (!g)
        wording::refuse(wording::Refusal::GroupUnknownHere);
    return std::move(*g);
}

// This user's role in the group by the directory; refuses a non-member.
std::string requireMember(const session::Account &account, const std::string &groupId)
{
    // Both values are read under one hold of the network lock. The refusals come after the lock is
    // released.
    std::optional<std::string> role;
    bool disbanded = false;
    {
        Database &net = *account.net;
        const auto lock = net.lock();
        role = net::roleIn(net, groupId, account.identity.userId);
        // The status alone: the whole group counts its members, which a large group's every
        // page of members would pay for.
        Statement status = net.prepare("SELECT status FROM groups WHERE group_id = ?1");
        status.bind(1, groupId);
        // A group absent from the directory is not counted as disbanded; its role alone then
        // decides.
        disbanded = status.step() && status.text(0) == "disbanded";
    }
    // Disbanding is checked first, so a disbanded group is refused as disbanded even to a former
    // member.
    if (disbanded)
        wording::refuse(wording::Refusal::GroupDisbanded);
    if (!role)
        wording::refuse(wording::Refusal::NotGroupMember);
    return *role;
}

// The groups entered and not left; the last one entered is the current one.
struct Subscriptions
{
    // Guards both fields below. Every reader and writer here holds it.
    std::mutex mutex;
    std::set<std::string> groups;
    // The empty text means no group is current.
    std::string current;
};

Subscriptions &subscriptions()
{
    // The state is allocated once and never deleted, so it stays usable through static
    // destruction.
    static auto *state = new Subscriptions;
    return *state;
}

} // namespace

// Answers from the local copy of the group, which must exist, but does not require membership. A
// user who is not in the group gets the role "member" with the status "left".
Reply getGroupPageInfo(const Call &call)
{
    const std::string groupId = groupIdOf(call);
    const auto account = session::account();
    // The name, description, avatar, owner and creation time come from this local copy.
    const Group g = localGroup(*account, groupId);
    std::optional<std::string> role;
    std::optional<Group> listed;
    std::int64_t slowModeInterval = g.slowModeInterval;
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        role = net::roleIn(net, groupId, account->identity.userId);
        listed = net::findGroup(net, groupId);
        // The directory holds the interval the owner set last.
        if (listed)
            slowModeInterval = slowmode::intervalLocked(net, groupId);
    }
    Json info = Json::object();
    info["local_group_id"] = g.id;
    info["server_group_id"] = g.serverId;
    info["name"] = g.name;
    info["description"] = g.description;
    info["avatar"] = g.avatar;
    // The member count and status prefer the directory when it lists the group, and fall back to
    // the local copy otherwise.
    info["member_count"] = listed ? listed->memberCount : g.memberCount;
    info["status"] = listed ? listed->status : g.status;
    info["slow_mode_interval"] = slowModeInterval;
    info["owner_user_id"] = g.owner;
    info["create_time"] = g.createTime;
    Json mine = Json::object();
    mine["role"] = role.value_or("member");
    mine["status"] = role ? "joined" : "left";
    Json out = Json::object();
    out["group_info"] = std::move(info);
    out["my_member_info"] = std::move(mine);
    // The pending request count is read after the network lock is released.
    out["pending_request_count"] = groupadmin::pendingRequestCount(*account, groupId);
    return Reply::ok(std::move(out));
}

// Requires the local copy and membership, then refreshes the local copy from the directory when
// one of its compared fields differs. It finally records the group as entered and current.
Reply enterGroup(const Call &call)
{
    const std::string groupId = groupIdOf(call);
    const auto account = session::account();
    const Group local = localGroup(*account, groupId);
    requireMember(*account, groupId);
    // Entering brings the group's details up to date from the directory.
    std::optional<Group> listed;
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        listed = net::findGroup(net, groupId);
    }
    bool changed = false;
    // Only the name, description, avatar, member count, owner and status are compared. A
    // difference in any other field alone does not rewrite the copy.
    if (listed
        && (listed->name != local.name || listed->description != local.description
            || listed->avatar != local.avatar || listed->memberCount != local.memberCount
            || listed->owner != local.owner || listed->status != local.status)) {
        Database &db = *account->db;
        const auto lock = db.lock();
        // The whole directory record replaces the local one in a single transaction.
        db.transaction([&] { records::storeGroup(db, *listed); });
        changed = true;
    }
    {
        // Subscriptions are updated whether or not the copy changed. Entering a group again just
        // makes it current again.
        Subscriptions &s = subscriptions();
        std::lock_guard lock(s.mutex);
        s.groups.insert(groupId);
        s.current = groupId;
    }
    // The events are pushed after the subscription mutex is released, and only when the local copy
    // was rewritten.
    if (changed) {
        events::push(Event::groupLoadFromDB, groupId);
        events::push(Event::conversationUpdate, groupId);
    }
    return Reply::ok();
}

// Never refuses an unknown group. Erasing a group that was not entered changes nothing and still
// succeeds.
Reply unsubscribeGroup(const Call &call)
{
    // "" leaves the current group; an identifier leaves that group only.
    const std::string named = call.params.text();
    if (named.size() > 200)
        call.params.fail("the group identifier is too long");
    Subscriptions &s = subscriptions();
    std::lock_guard lock(s.mutex);
    // enterGroup never inserts an empty id, so leaving with no current group changes nothing.
    const std::string groupId = named.empty() ? s.current : named;
    s.groups.erase(groupId);
    if (s.current == groupId)
        s.current.clear();
    return Reply::ok();
}

namespace {

// One entry of the member map, as "<user id>":{...}.
std::string mapEntry(const Statement &rows)
{
    std::string out;
    appendJsonString(out, rows.view(0));
    out += ":{\"user_id\":";
    appendJsonString(out, rows.view(0));
    out += ",\"nickname\":";
    appendJsonString(out, rows.view(1));
    out += ",\"avatar_url\":";
    appendJsonString(out, rows.view(2));
    out += ",\"group_nickname\":\"\",\"role\":";
    appendJsonString(out, rows.view(3));
    out += '}';
    return out;
}

} // namespace

// The plain group identifier answers the whole map: on the synchronous lane any size goes, on
// the asynchronous one a map larger than a frame is answered with an error that says so. The
// object {local_group_id, offset, limit} answers a page that always fits a frame: {members (the
// map's part), next_offset (where the next page starts; absent after the last), total}.
Reply getGroupJoinedMemberMap(const Call &call)
{
    std::string groupId;
    memberpages::Request request;
    // The shape of the parameters chooses between the paged form and the plain-id form.
    if (memberpages::asksForPage(call.params)) {
        const Fields fields = call.params.object();
        groupId = fields.nonEmptyText("local_group_id");
        request = memberpages::pageOf(fields);
        if (groupId.size() > 200)
            call.params.fail("the group identifier is too long");
        memberpages::checkPage(call.params, request);
    } else {
        groupId = groupIdOf(call);
    }
    const auto [paged, offset, limit] = request;
    const auto account = session::account();
    // The local copy is read only to refuse a group unknown here; its value is discarded.
    localGroup(*account, groupId);
    requireMember(*account, groupId);
    // Written out as it is read: the map of a large group is long.
    memberpages::Page page;
    std::int64_t total = 0;
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        // The map's order is the members' joining; a page finds where it starts in the index
        // alone, so that each page reads only its own members.
        net.exec("CREATE INDEX IF NOT EXISTS group_members_joined"
                 " ON group_members(group_id, join_time, user_id)");
        // The offset is turned into the key (join time, user id) of the member at that position,
        // and the page selects from that key on. For example, offset 100 takes the 101st member's
        // key. With offset 0 the key stays at the smallest time and the empty id, which starts the
        // page at the first member.
        std::int64_t fromTime = std::numeric_limits<std::int64_t>::min();
        std::string fromUser;
        if (offset > 0) {
            Statement start = net.prepare("SELECT join_time, user_id FROM group_members"
                                          " INDEXED BY group_members_joined WHERE group_id = ?1"
                                          " ORDER BY join_time, user_id LIMIT 1 OFFSET ?2");
            start.bind(1, groupId).bind(2, offset);
            if (start.step()) {
                fromTime = start.integer(0);
                fromUser = start.text(1);
            } else {
                // An offset past the last member moves the start to the largest time, which leaves
                // out every member who joined before it.
                fromTime = std::numeric_limits<std::int64_t>::max();
            }
        }
        Statement rows = net.prepare(
            "SELECT m.user_id, COALESCE(u.nickname, ''), COALESCE(u.avatar_url, ''), m.role"
            " FROM group_members m INDEXED BY group_members_joined"
            " LEFT JOIN users u ON u.user_id = m.user_id"
            " WHERE m.group_id = ?1 AND (m.join_time > ?3 OR (m.join_time = ?3 AND m.user_id >= ?4))"
            " ORDER BY m.join_time, m.user_id LIMIT ?2");
        rows.bind(1, groupId)
            .bind(2, limit)
            .bind(3, fromTime)
            .bind(4, fromUser);
        page = memberpages::collect(rows, '{', '}', paged, offset, mapEntry);
        // The whole-map form returns the map by itself, without the total, and skips the count.
        if (!paged)
            return Reply::okText(std::move(page.members));
        // The total is counted only for a page, while the lock is still held.
        total = memberpages::total(net, groupId);
    }
    return Reply::okText(memberpages::answer(page, offset, limit, total));
}

namespace {

// Declared noreturn, so its callers go on as if the refusal cannot return.
[[noreturn]] void tooManyMemberIds(const Params &params)
{
    params.fail("\"user_ids\" holds more than " + std::to_string(memberpages::kMaxPage)
        + " identifiers");
}

} // namespace

// A bound on the raw request text, checked before the JSON is parsed.
void boundMembersByIds(const Params &params)
{
    // No request of kMaxPage identifiers of 200 bytes, each escaped in full, is longer.
    constexpr std::size_t kLongestId = 200 * 6 + 3;
    constexpr std::size_t kLongestRequest = std::size_t(memberpages::kMaxPage) * kLongestId + 8192;
    if (params.raw().size() > kLongestRequest)
        tooManyMemberIds(params);
}

// The joined members among the named users, keyed by user id as the member map is, with the
// group's member count: what a screen that shows some members' names and the count reads,
// whatever the group's size. Users who are not members are left out.
Reply getGroupMembersByIds(const Call &call)
{
    // Refused by its size before it is read.
    boundMembersByIds(call.params);
    const Fields fields = call.params.object();
    const std::string groupId = fields.nonEmptyText("local_group_id");
    if (groupId.size() > 200)
        call.params.fail("the group identifier is too long");
    // The list itself is checked again once parsed: its count and each id's length.
    const std::vector<std::string> ids = fields.textList("user_ids");
    if (std::int64_t(ids.size()) > memberpages::kMaxPage)
        tooManyMemberIds(call.params);
    for (const std::string &id : ids)
        if (id.size() > 200)
            call.params.fail("an identifier of \"user_ids\" is too long");
    const auto account = session::account();
    localGroup(*account, groupId);
    requireMember(*account, groupId);
    std::string members = "{";
    std::int64_t total = 0;
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        // Ids are handled in the order given. A repeated id and a user who is not a member are
        // skipped, so each member appears once.
        std::unordered_set<std::string> seen;
        for (const std::string &id : ids) {
            if (!seen.insert(id).second)
                continue;
            Statement row = net.prepare(
                "SELECT m.user_id, COALESCE(u.nickname, ''), COALESCE(u.avatar_url, ''), m.role"
                " FROM group_members m LEFT JOIN users u ON u.user_id = m.user_id"
                " WHERE m.group_id = ?1 AND m.user_id = ?2");
            row.bind(1, groupId).bind(2, id);
            if (!row.step())
                continue;
            // The text starts as "{", so a size above 1 means an entry is already written and a
            // comma is needed.
            if (members.size() > 1)
                members += ',';
            members += mapEntry(row);
        }
        // The total counts the whole group, not the members found here.
        total = memberpages::total(net, groupId);
    }
    members += '}';
    return Reply::okText("{\"members\":" + members + ",\"total\":" + std::to_string(total) + "}");
}

// Pages through the members with an optional search, ordered owner first, then admins, then the
// rest. Within each role, members sort by nickname ignoring case, then by user id. Unlike the
// member map, this uses OFFSET.
Reply getGroupMembersPaged(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string groupId = fields.nonEmptyText("local_group_id");
    const std::int64_t offset = fields.integer("offset");
    const std::int64_t limit = fields.integer("limit");
    const std::string query = fields.has("query") ? fields.text("query") : "";
    if (offset < 0 || limit < 1 || limit > 1000)
        call.params.fail("\"limit\" must be 1..1000 and \"offset\" >= 0");
    if (query.size() > 200)
        call.params.fail("\"query\" is too long");
    const auto account = session::account();
    localGroup(*account, groupId);
    requireMember(*account, groupId);
    // The query matches a part of the nickname or of the user id, as typed: LIKE's wildcards in
    // it are escaped, and it is bound, never spliced.
    std::string pattern = "%";
    // For example, the query 50%_a becomes the pattern %50\%\_a%, which matches those characters
    // literally anywhere in the text.
    for (char c : query) {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    Json out = Json::array();
    Database &net = *account->net;
    // The lock is taken at function scope, so it is held until the reply is built.
    const auto lock = net.lock();
    Statement rows = net.prepare(
        "SELECT m.user_id, COALESCE(u.nickname, ''), COALESCE(u.avatar_url, ''), m.role"
        " FROM group_members m LEFT JOIN users u ON u.user_id = m.user_id"
        " WHERE m.group_id = ?1 AND (?2 = '' OR COALESCE(u.nickname, '') LIKE ?3 ESCAPE '\\'"
        " OR m.user_id LIKE ?3 ESCAPE '\\')"
        " ORDER BY CASE m.role WHEN 'owner' THEN 0 WHEN 'admin' THEN 1 ELSE 2 END,"
        " COALESCE(u.nickname, '') COLLATE NOCASE, m.user_id LIMIT ?4 OFFSET ?5");
    rows.bind(1, groupId).bind(2, query).bind(3, pattern).bind(4, limit).bind(5, offset);
    while (rows.step()) {
        Json member = Json::object();
        member["user_id"] = rows.text(0);
        member["nickname"] = rows.text(1);
        member["avatar_url"] = rows.text(2);
        member["group_nickname"] = "";
        member["role"] = rows.text(3);
        out.push_back(std::move(member));
    }
    return Reply::ok(std::move(out));
}

// Pulls a page of group history older than a cursor from the directory into the local store. The
// limit defaults to 50 and must lie in 1..200, and the caller must be a member.
Reply pullGroupMessagesBefore(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string groupId = fields.nonEmptyText("local_group_id");
    const std::int64_t beforeTs = fields.integer("before_server_ts");
    const std::string beforeUuid = fields.has("before_uuid") ? fields.text("before_uuid") : "";
    const std::int64_t limit = fields.optionalInteger("limit").value_or(50);
    if (limit < 1 || limit > 200)
        call.params.fail("\"limit\" must be between 1 and 200");
    const auto account = session::account();
    localGroup(*account, groupId);
    requireMember(*account, groupId);
    // The cursor is the oldest loaded message; with its client message id the pull takes what
    // the next older page reads (older by time, then client message id), without it only what
    // is older by time.
    std::optional<std::string> cursorId;
    if (!beforeUuid.empty()) {
        Database &db = *account->db;
        const auto lock = db.lock();
        // The cursor message is first looked up in the local store by its server id and time.
        Statement row = db.prepare("SELECT client_message_id FROM messages WHERE chat_id = ?1"
                                   " AND server_message_id = ?2 AND timestamp = ?3");
        row.bind(1, groupId).bind(2, beforeUuid).bind(3, beforeTs);
        if (row.step())
            cursorId = row.text(0);
    }
    std::vector<net::StoredItem> items;
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        // The directory is asked for the client message id only when a server id was given and the
        // local store had no match.
        if (!beforeUuid.empty() && !cursorId)
            cursorId = net::groupHistoryClientId(net, groupId, beforeUuid);
        items = net::groupHistoryBefore(
            net, groupId, account->identity.userId, beforeTs, cursorId, int(limit));
    }
    // Only what is stored now counts: copies this device has are not pulled again.
    return Reply::ok(Json(inbox::storePast(*account, groupId, items)));
}

} // namespace qmcore::groups
