// Group administration: the group's details, invite links and joining through them, join
// requests, administrators, removals and bans, the member list, leaving and disbanding. The
// directory holds the truth (roles, bans, links, requests); every rule is checked there, in the
// transaction that makes the change, and every change reaches the members through the outbox.
// The actor's own side (its copy of the group, its line) follows the directory's commit through
// an OwnChange (group_journal.h), noted with its lines before the directory's transaction.

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "account/session.h"
#include "events/events.h"
#include "infra/params.h"
#include "infra/records.h"
#include "infra/safejson.h"
#include "infra/text.h"
#include "methods/methods.h"
#include "infra/wording.h"
#include "methods/group_journal.h"
#include "methods/group_line_records.h"
#include "methods/groupadmin.h"
#include "methods/memberpages.h"
#include "methods/slowmode.h"
#include "methods/systemlines.h"
#include "net/inbox.h"
#include "net/kinds.h"
#include "net/network.h"
#include "net/outbox.h"

namespace qmcore::groupadmin {

namespace {

// The refusals of group administration (wording::refuse, found by the argument's namespace).
using Rule = wording::Refusal;

// Limits are in bytes of UTF-8 text, not characters; the group identifier, name and target
// identifiers share the same 200-byte ceiling.
constexpr std::size_t kMaxIdBytes = 200;
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxDescriptionBytes = 4096;
constexpr std::size_t kMaxAvatarBytes = 2000;
constexpr std::size_t kMaxLinkJsonBytes = 8192;
// Caps one removal or unban call; targetList refuses a list longer than this before any duplicates
// are dropped, so 1001 entries that hold only 3 distinct ids are still refused.
constexpr std::size_t kMaxTargets = 1000;
// 366 days in seconds (31,622,400), so a full leap year of expiry is accepted by createInviteLink.
constexpr std::int64_t kMaxExpirySeconds = 366LL * 86400;

// Strips only spaces, tabs, carriage returns and newlines at both ends; inner whitespace stays.
// For "  ab \n", first is 2 and the last non-blank is 3, giving the substring "ab"; all-blank
// input gives "", which updateGroupInfo refuses as an empty name.
std::string trimmedText(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Only these two role texts may manage join requests, links, details and removals; any other
// stored role, including an empty one, counts as a plain member.
bool isManagerRole(const std::string &role)
{
    return role == "owner" || role == "admin";
}

// Used by the calls whose parameter is the bare group id rather than an object; an empty or
// overlong id fails the call's parameters before any lock is taken.
std::string plainGroupId(const Call &call)
{
    const std::string id = call.params.text();
    if (id.empty())
        call.params.fail("the group identifier is missing");
    if (id.size() > kMaxIdBytes)
        call.params.fail("the group identifier is too long");
    return id;
}

// nonEmptyText already refuses a missing or empty field, so only the length is checked here.
std::string groupIdField(const Call &call, const Fields &fields)
{
    const std::string id = fields.nonEmptyText("local_group_id");
    if (id.size() > kMaxIdBytes)
        call.params.fail("\"local_group_id\" is too long");
    return id;
}

// Keeps the first occurrence of each id in the caller's order: ["a","b","a"] becomes ["a","b"].
// Any empty or overlong entry fails the whole list, even when it comes after valid ones.
std::vector<std::string> targetList(const Call &call, const Fields &fields)
{
    std::vector<std::string> ids = fields.textList("member_user_ids");
    if (ids.empty())
        call.params.fail("\"member_user_ids\" is empty");
    if (ids.size() > kMaxTargets)
        call.params.fail("\"member_user_ids\" holds too many identifiers");
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    for (std::string &id : ids) {
        if (id.empty() || id.size() > kMaxIdBytes)
            call.params.fail("\"member_user_ids\" holds an empty or overlong identifier");
        if (seen.insert(id).second)
            unique.push_back(std::move(id));
    }
    return unique;
}

// The group as the directory has it; refuses one that is unknown or disbanded.
records::Group activeGroup(Database &net, const std::string &groupId)
{
    // Both refusals raise instead of returning, so a caller that ignores the result uses this only
    // as a check that the group exists and is active.
    std::optional<records::Group> g = net::findGroup(net, groupId);
    if (!g)
        wording::refuse(wording::Refusal::GroupNotFound);
    if (g->status != "active")
        wording::refuse(wording::Refusal::GroupDisbanded);
    return *g;
}

// The caller's role in an active group; refuses a non-member.
std::string memberRole(Database &net, const std::string &groupId, const std::string &userId)
{
    // Called for its refusals alone: a missing or disbanded group is refused before membership is
    // looked at, so a former member of a disbanded group sees GroupDisbanded rather than
    // NotGroupMember.
    activeGroup(net, groupId);
    const std::optional<std::string> role = net::roleIn(net, groupId, userId);
    if (!role)
        wording::refuse(wording::Refusal::NotGroupMember);
    return *role;
}

// Returns the role rather than a flag so removeMember can tell an owner from an admin when admins
// are targeted.
std::string managerRole(Database &net, const std::string &groupId, const std::string &userId)
{
    std::string role = memberRole(net, groupId, userId);
    if (!isManagerRole(role))
        refuse(Rule::NotManager);
    return role;
}

// Goes through memberRole, so a non-member or an inactive group is refused with those reasons
// before OwnerOnly.
void requireOwner(Database &net, const std::string &groupId, const std::string &userId)
{
    if (memberRole(net, groupId, userId) != "owner")
        refuse(Rule::OwnerOnly);
}

// Read inside the caller's transaction, so it reflects rows already deleted there: leaveGroup and
// removeMember call it after their deletes and so skip the people who just left.
std::vector<std::string> memberIds(Database &net, const std::string &groupId)
{
    std::vector<std::string> out;
    Statement rows = net.prepare("SELECT user_id FROM group_members WHERE group_id = ?1");
    rows.bind(1, groupId);
    while (rows.step())
        out.push_back(rows.text(0));
    return out;
}

// Same as memberIds but limited to the two manager roles, in whatever order the table returns.
std::vector<std::string> managerIds(Database &net, const std::string &groupId)
{
    std::vector<std::string> out;
    Statement rows = net.prepare("SELECT user_id FROM group_members WHERE group_id = ?1"
                                 " AND role IN ('owner', 'admin')");
    rows.bind(1, groupId);
    while (rows.step())
        out.push_back(rows.text(0));
    return out;
}

// Tells every member but the ones skipped that the group changed (details or membership).
void tellMembers(const session::Account &account, Database &net, const std::string &groupId,
    const std::set<std::string> &skip = {}, const std::vector<systemlines::Line> &lines = {})
{
    // A group that cannot be found tells nobody and raises nothing; callers reach this only after
    // activeGroup has passed inside the same transaction.
    const std::optional<records::Group> g = net::findGroup(net, groupId);
    if (!g)
        return;
    // The body carries the group's current details, so members learn the new name or member count
    // even when no line is attached.
    Json body {{"group", wireGroup(*g)}};
    if (!lines.empty())
        body["lines"] = systemlines::wire(lines);
    std::vector<std::string> to;
    // The actor is always left out: their own side follows through OwnChange, not through the
    // outbox.
    for (const std::string &id : memberIds(net, groupId))
        if (id != account.identity.userId && !skip.count(id))
            to.push_back(id);
    outbox::postToEachLocked(account, net, to, kinds::kGroupUpdate, body);
}

// The actor is left out as in tellMembers; the kind and body are the caller's, for a new request
// or one that was handled.
void tellManagers(const session::Account &account, Database &net, const std::string &groupId,
    const char *kind, const Json &body)
{
    std::vector<std::string> to;
    for (const std::string &id : managerIds(net, groupId))
        if (id != account.identity.userId)
            to.push_back(id);
    outbox::postToEachLocked(account, net, to, kind, body);
}

// Reads columns 0 to 3 as user id, nickname, avatar and role, so every query given to
// memberRecords or the member-list page must select them in that order; the group nickname is
// always empty here.
Json memberRecord(const Statement &rows)
{
    Json m = Json::object();
    m["user_id"] = rows.text(0);
    m["nickname"] = rows.text(1);
    m["avatar_url"] = rows.text(2);
    m["group_nickname"] = "";
    m["role"] = rows.text(3);
    return m;
}

// The member records of a query over one group (?1 is the group's id).
Json memberRecords(Database &net, const char *sql, const std::string &groupId)
{
    Statement rows = net.prepare(sql);
    rows.bind(1, groupId);
    Json out = Json::array();
    while (rows.step())
        out.push_back(memberRecord(rows));
    return out;
}

// URL-safe alphabet without padding, so the result can sit in a query parameter without escaping.
std::string base64Url(const std::string &bytes)
{
    // The encoded length libsodium reports counts a terminating NUL, so the buffer holds one byte
    // more than the text.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
        '\0');
    sodium_bin2base64(out.data(), out.size(),
        reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
        sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // Drops that terminator (and anything after it) so the returned string holds only the encoded
    // characters.
    out.resize(std::strlen(out.c_str()));
    return out;
}

// A row of group_join_requests; linkId is empty for a request that came without a link, and status
// is one of the texts this file writes: pending, approved, rejected or ignored.
struct JoinRequest
{
    std::int64_t id = 0;
    std::string groupId;
    std::string requester;
    std::string linkId;
    std::string status;
};

// Looks up by the numeric id alone; callers compare the group themselves, so a request of another
// group is refused as not found rather than leaked.
std::optional<JoinRequest> findRequest(Database &net, std::int64_t id)
{
    Statement row = net.prepare("SELECT group_id, requester_id, link_id, status"
                                " FROM group_join_requests WHERE id = ?1");
    row.bind(1, id);
    if (!row.step())
        return std::nullopt;
    return JoinRequest {id, row.text(0), row.text(1), row.text(2), row.text(3)};
}

bool isBanned(Database &net, const std::string &groupId, const std::string &userId)
{
    Statement row = net.prepare("SELECT 1 FROM group_bans WHERE group_id = ?1 AND user_id = ?2");
    row.bind(1, groupId).bind(2, userId);
    return row.step();
}

// A row that conflicts with an existing one is skipped instead of failing, so callers need not
// check membership first; the new member always starts with the role "member".
void addMember(Database &net, const std::string &groupId, const std::string &userId)
{
    net.prepare("INSERT INTO group_members (group_id, user_id, role, join_time)"
                " VALUES (?1, ?2, 'member', ?3) ON CONFLICT DO NOTHING")
        .bind(1, groupId)
        .bind(2, userId)
        .bind(3, nowMs())
        .run();
}

// Counts one use against max_uses; an id with no link row changes nothing.
void countLinkUse(Database &net, const std::string &linkId)
{
    net.prepare("UPDATE group_invite_links SET use_count = use_count + 1 WHERE link_id = ?1")
        .bind(1, linkId)
        .run();
}

// Approves or rejects a pending request of the group; the caller is a manager.
Reply decide(const Call &call, bool approve)
{
    // The group id given by the caller must match the request's own group, both here and again
    // inside the transaction.
    const Fields fields = call.params.object();
    const std::string groupId = groupIdField(call, fields);
    const std::int64_t requestId = fields.integer("request_id");
    const auto account = session::account();
    const std::string &me = account->identity.userId;
    // A request's requester and link never change: the approval's line is made, and noted,
    // before the transaction that checks the request again.
    std::optional<JoinRequest> asked;
    {
        // A short read under the account's lock, outside any transaction, only to build the line
        // that OwnChange must note before the directory's transaction begins.
        const auto lock = account->net->lock();
        asked = findRequest(*account->net, requestId);
    }
    // Refused here, before any note is made, when the request is unknown or belongs to another
    // group.
    if (!asked || asked->groupId != groupId)
        refuse(Rule::RequestNotFound);
    // The newcomer joined through the link the request came by; a request without one is the
    // approving manager's invitation.
    systemlines::Line line = systemlines::newLine(*account,
        asked->linkId.empty() ? systemlines::kMemberInvited : systemlines::kJoinedViaLink);
    line.targets = {asked->requester};
    line.linkId = asked->linkId;
    std::vector<systemlines::Line> lines;
    // On a rejection nothing is noted, and doneLocked is never called, so the destructor forgets
    // the change.
    OwnChange change(
        *account, groupId, approve ? std::vector {line} : std::vector<systemlines::Line>());
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            // Every check is repeated inside the transaction: the caller's role and the request
            // may have changed since the read above.
            managerRole(net, groupId, me);
            const std::optional<JoinRequest> r = findRequest(net, requestId);
            // The requester and link must still be those the line was built from; otherwise the
            // noted line would name the wrong person or link.
            if (!r || r->groupId != groupId || r->requester != asked->requester
                || r->linkId != asked->linkId)
                refuse(Rule::RequestNotFound);
            if (r->status != "pending")
                refuse(Rule::RequestHandled);
            // A ban blocks only an approval; a banned requester can still be rejected.
            if (approve && isBanned(net, groupId, r->requester))
                refuse(Rule::Banned);
            // Rejection and approval both record the deciding manager and the time, so the request
            // can never be decided twice (the pending check above).
            net.prepare("UPDATE group_join_requests SET status = ?2, decided_by = ?3,"
                        " update_time = ?4 WHERE id = ?1")
                .bind(1, requestId)
                .bind(2, approve ? "approved" : "rejected")
                .bind(3, me)
                .bind(4, nowMs())
                .run();
            Json body {{"group_id", groupId}, {"request_id", requestId}};
            if (approve) {
                addMember(net, groupId, r->requester);
                countLinkUse(net, r->linkId);
                // A request with a link counts as joined through it, one without as invited by the
                // approving manager, matching the line's key chosen above.
                membership::record(net, groupId, line.id, r->requester,
                    r->linkId.empty() ? membership::kInvited : membership::kJoined, me);
                lines.push_back(line);
                // The requester is skipped here because the answer posted below carries the same
                // lines to them.
                tellMembers(*account, net, groupId, {r->requester}, lines);
                body["lines"] = systemlines::wire(lines);
            }
            // Sent for a rejection as well; only an approval carries the lines.
            outbox::postLocked(*account, net, r->requester, kinds::kGroupJoinAnswer, body);
            // Other managers learn only that the request was handled, without the lines; they get
            // those through tellMembers.
            body.erase("lines");
            tellManagers(*account, net, groupId, kinds::kGroupJoinProcessed, body);
            if (approve)
                change.doneLocked(net, lines);
        });
    }
    if (approve) {
        // Runs only after the transaction committed; a refusal inside it raises before this point
        // and leaves the change unmarked, to be forgotten.
        change.finish();
        pushGroupChanged(groupId, true);
    }
    // Pushed for both outcomes, after the commit.
    events::pushJson(Event::groupJoinRequestProcessed, Json {{"local_group_id", groupId}});
    return Reply::ok();
}

Reply changeAdmin(const Call &call, bool promote)
{
    const Fields fields = call.params.object();
    const std::string groupId = groupIdField(call, fields);
    // The target must be a current member; the checks below run in the transaction, in this order:
    // owner caller, target a member, target not the owner, then the role to change.
    const std::string target = fields.nonEmptyText("target_user_id");
    if (target.size() > kMaxIdBytes)
        call.params.fail("\"target_user_id\" is too long");
    const auto account = session::account();
    const std::string &me = account->identity.userId;
    systemlines::Line line = systemlines::newLine(
        *account, promote ? systemlines::kAdminPromoted : systemlines::kAdminRevoked);
    line.targets = {target};
    // The line is noted before the transaction with its single target; unlike removals, it never
    // narrows.
    OwnChange change(*account, groupId, {line});
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            requireOwner(net, groupId, me);
            const std::optional<std::string> role = net::roleIn(net, groupId, target);
            if (!role)
                refuse(Rule::TargetNotMember);
            // The owner's role can be neither raised nor lowered through this call.
            if (*role == "owner")
                refuse(Rule::OwnerOnly);
            if (promote && *role == "admin")
                refuse(Rule::AlreadyAdmin);
            if (!promote && *role != "admin")
                refuse(Rule::NotAdmin);
            // Promotion writes "admin"; revocation always returns the member to "member", never to
            // another role.
            net.prepare("UPDATE group_members SET role = ?3 WHERE group_id = ?1 AND user_id = ?2")
                .bind(1, groupId)
                .bind(2, target)
                .bind(3, promote ? "admin" : "member")
                .run();
            // Every member but the actor, including the target, receives the line.
            tellMembers(*account, net, groupId, {}, {line});
            change.doneLocked(net, {line});
        });
    }
    change.finish();
    pushGroupChanged(groupId, true);
    return Reply::ok();
}

} // namespace

// The shape the members receive in group updates; member_count is the record's own count, not
// recounted here.
Json wireGroup(const records::Group &g)
{
    return Json {{"group_id", g.id}, {"name", g.name}, {"description", g.description},
        {"avatar", g.avatar}, {"owner_user_id", g.owner}, {"member_count", g.memberCount},
        {"create_time", g.createTime}};
}

// Checked in the account's own store (db), not the directory: a blocked user gets UserBlocked, any
// other non-friend OnlyFriendsAdded.
void requireFriendToAdd(Database &db, const std::string &userId)
{
    const int relationship = records::relationshipOf(db, userId);
    if (relationship == records::Blocked)
        wording::refuse(wording::Refusal::UserBlocked);
    if (relationship != records::Friend)
        refuse(Rule::OnlyFriendsAdded);
}

// Returns a reason text when an incoming invitation should be dropped, in the same order of checks
// as requireFriendToAdd, and nothing when the sender is a friend.
std::optional<std::string> whyInvitationDropped(Database &db, const std::string &sender)
{
    const int relationship = records::relationshipOf(db, sender);
    if (relationship == records::Blocked)
        return "the inviter is blocked here";
    if (relationship != records::Friend)
        return "the inviter is not a friend";
    return std::nullopt;
}


Reply updateGroupInfo(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string groupId = groupIdField(call, fields);
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> avatar;
    // Each detail is optional; only the name is trimmed and must be non-empty, while an empty
    // description or avatar is accepted and clears it.
    if (fields.has("group_name")) {
        name = trimmedText(fields.text("group_name"));
        if (name->empty())
            wording::refuse(wording::Refusal::GroupNameEmpty);
        if (name->size() > kMaxNameBytes)
            wording::refuse(wording::Refusal::GroupFieldTooLong);
    }
    if (fields.has("description")) {
        description = fields.text("description");
        if (description->size() > kMaxDescriptionBytes)
            wording::refuse(wording::Refusal::GroupFieldTooLong);
    }
    if (fields.has("avatar_url")) {
        avatar = fields.text("avatar_url");
        if (avatar->size() > kMaxAvatarBytes)
            wording::refuse(wording::Refusal::GroupFieldTooLong);
    }
    // At least one detail must be present, though it may equal the current value; such a call then
    // writes but leaves no line.
    if (!name && !description && !avatar)
        refuse(Rule::NothingToChange);
    const auto account = session::account();
    // A line for each detail given, noted; the change leaves those of the details that differ.
    systemlines::Line renamed = systemlines::newLine(*account, systemlines::kNameChanged);
    renamed.value = name.value_or(std::string());
    const systemlines::Line described
        = systemlines::newLine(*account, systemlines::kDescriptionUpdated);
    const systemlines::Line pictured = systemlines::newLine(*account, systemlines::kAvatarChanged);
    std::vector<systemlines::Line> candidates;
    if (name)
        candidates.push_back(renamed);
    if (description)
        candidates.push_back(described);
    if (avatar)
        candidates.push_back(pictured);
    std::vector<systemlines::Line> lines;
    // Noted with every candidate; doneLocked later names only the lines for details that really
    // changed, a subset of those noted.
    OwnChange change(*account, groupId, candidates);
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            managerRole(net, groupId, account->identity.userId);
            // Compared with the directory's values inside the transaction, so two managers
            // renaming at once leave a line only for the one that changed the stored name.
            const records::Group before = activeGroup(net, groupId);
            if (name && *name != before.name)
                lines.push_back(renamed);
            if (description && *description != before.description)
                lines.push_back(described);
            if (avatar && *avatar != before.avatar)
                lines.push_back(pictured);
            // One timestamp for all columns written in this call.
            const std::int64_t now = nowMs();
            // Writes each given detail even when unchanged, moving update_time forward; the column
            // names come only from the three literals below, never from input.
            const auto set = [&](const char *column, const std::optional<std::string> &value) {
                if (!value)
                    return;
                net.prepare(std::string("UPDATE groups SET ") + column
                    + " = ?2, update_time = ?3 WHERE group_id = ?1")
                    .bind(1, groupId)
                    .bind(2, *value)
                    .bind(3, now)
                    .run();
            };
            set("name", name);
            set("description", description);
            set("avatar", avatar);
            // With no changed detail the lines are empty and members still receive the current
            // group.
            tellMembers(*account, net, groupId, {}, lines);
            change.doneLocked(net, lines);
        });
    }
    change.finish();
    // false: the details changed, not the membership.
    pushGroupChanged(groupId, false);
    return Reply::ok();
}

Reply createInviteLink(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string groupId = groupIdField(call, fields);
    const std::string type = fields.text("link_type");
    // "open" admits on use; "approval" makes a pending request that a manager decides.
    if (type != "open" && type != "approval")
        call.params.fail("\"link_type\" must be \"open\" or \"approval\"");
    const std::int64_t expiry = fields.integer("expiry_seconds");
    // Seconds from now; 0 means the link never expires and is stored as expire_time 0, which
    // applyToJoinGroup reads as no expiry.
    if (expiry < 0 || expiry > kMaxExpirySeconds)
        call.params.fail("\"expiry_seconds\" must be 0 (no expiry) up to a year");
    const std::int64_t maxUses = fields.optionalInteger("max_uses").value_or(0);
    // 0 means no limit; the upper bound keeps the count in a plain integer range.
    if (maxUses < 0 || maxUses > 1000000)
        call.params.fail("\"max_uses\" must be 0 (no limit) up to 1000000");
    const auto account = session::account();
    // The id is made before the transaction, so a refusal inside it only discards an unused id.
    const std::string linkId = net::newId("l");
    const std::int64_t now = nowMs();
    // Milliseconds, like nowMs: an expiry of 3600 seconds gives now + 3,600,000.
    const std::int64_t expireTime = expiry == 0 ? 0 : now + expiry * 1000;
    records::Group g;
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        // The caller must be a manager of an active group; the group's name and avatar are read in
        // the same transaction for the invitation.
        net.transaction([&] {
            managerRole(net, groupId, account->identity.userId);
            g = activeGroup(net, groupId);
            net.prepare("INSERT INTO group_invite_links (link_id, group_id, link_type, created_by,"
                        " expire_time, max_uses, use_count, create_time)"
                        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, ?7)")
                .bind(1, linkId)
                .bind(2, groupId)
                .bind(3, type)
                .bind(4, account->identity.userId)
                .bind(5, expireTime)
                .bind(6, maxUses)
                .bind(7, now)
                .run();
        });
    }
    // The invitation repeats the name, avatar and expiry for display only: applyToJoinGroup reads
    // back just link_id and server_group_id and takes everything else from the directory.
    Json invitation = Json::object();
    invitation["link_id"] = linkId;
    invitation["server_group_id"] = groupId;
    invitation["link_type"] = type;
    invitation["group_name"] = g.name;
    invitation["group_avatar"] = g.avatar;
    invitation["expire_time"] = expireTime;
    // The whole invitation JSON, base64url-encoded, is the p parameter of the join URI returned as
    // text.
    return Reply::ok(Json("quillMere://join?p=" + base64Url(dumpJson(invitation))));
}

Reply applyToJoinGroup(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string linkJson = fields.text("link_json");
    // The invitation comes from outside (a link or a code): only its identifiers count, and
    // everything else is taken from the directory.
    const std::optional<Json> parsed = parseBounded(linkJson, kMaxLinkJsonBytes);
    if (!parsed || !parsed->is_object())
        refuse(Rule::LinkInvalid);
    // A missing key or a non-string value yields "", which the checks below refuse like an empty
    // id.
    const auto textOf = [&](const char *key) {
        const auto it = parsed->find(key);
        return it != parsed->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string linkId = textOf("link_id");
    const std::string groupId = textOf("server_group_id");
    if (linkId.empty() || groupId.empty() || linkId.size() > kMaxIdBytes
        || groupId.size() > kMaxIdBytes)
        refuse(Rule::LinkInvalid);
    const auto account = session::account();
    const std::string &me = account->identity.userId;
    bool joined = false;
    records::Group g;
    // The joining user is the actor, so the line has no targets, only the link it came through.
    systemlines::Line line = systemlines::newLine(*account, systemlines::kJoinedViaLink);
    line.linkId = linkId;
    // Noted before knowing the link's type; for an approval link the change is never marked done
    // and is forgotten when this object goes.
    OwnChange change(*account, groupId, {line});
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            Statement link = net.prepare("SELECT group_id, link_type, expire_time, max_uses,"
                                         " use_count FROM group_invite_links WHERE link_id = ?1");
            link.bind(1, linkId);
            // The link must exist and belong to the group the invitation names, so a link id
            // cannot be paired with another group.
            if (!link.step() || link.text(0) != groupId)
                refuse(Rule::LinkInvalid);
            const std::string type = link.text(1);
            const std::int64_t expireTime = link.integer(2);
            const std::int64_t maxUses = link.integer(3);
            const std::int64_t uses = link.integer(4);
            g = activeGroup(net, groupId);
            // Checks run in this order: active group, expiry, use limit, ban, existing membership,
            // existing pending request; the first failing one decides the refusal.
            if (expireTime > 0 && nowMs() > expireTime)
                refuse(Rule::LinkExpired);
            // uses counts admissions already made; with max_uses 5 and 5 uses the next applicant
            // is refused.
            if (maxUses > 0 && uses >= maxUses)
                refuse(Rule::LinkUsedUp);
            if (isBanned(net, groupId, me))
                refuse(Rule::Banned);
            if (net::roleIn(net, groupId, me))
                wording::refuse(wording::Refusal::AlreadyGroupMember);
            Statement pending = net.prepare("SELECT 1 FROM group_join_requests WHERE group_id = ?1"
                                            " AND requester_id = ?2 AND status = 'pending'");
            pending.bind(1, groupId).bind(2, me);
            if (pending.step())
                refuse(Rule::AlreadyApplied);
            const std::int64_t now = nowMs();
            // An open link admits at once and leaves an already approved request with an empty
            // decided_by, so the join appears in the request history.
            if (type == "open") {
                addMember(net, groupId, me);
                countLinkUse(net, linkId);
                net.prepare("INSERT INTO group_join_requests (group_id, requester_id, link_id,"
                            " status, decided_by, request_time, update_time)"
                            " VALUES (?1, ?2, ?3, 'approved', '', ?4, ?4)")
                    .bind(1, groupId)
                    .bind(2, me)
                    .bind(3, linkId)
                    .bind(4, now)
                    .run();
                membership::record(net, groupId, line.id, me, membership::kJoined, me);
                // Re-read after the insert so the member count sent out includes the newcomer.
                g = activeGroup(net, groupId);
                // One item tells every member, whatever the group's size.
                outbox::postToGroupLocked(*account, net, groupId, kinds::kGroupUpdate,
                    Json {{"group", wireGroup(g)}, {"lines", systemlines::wire({line})}});
                change.doneLocked(net, {line});
                joined = true;
            } else {
                // An approval link leaves only a pending request; the id comes back from the
                // insert itself.
                Statement added = net.prepare(
                    "INSERT INTO group_join_requests (group_id, requester_id, link_id, status,"
                    " decided_by, request_time, update_time)"
                    " VALUES (?1, ?2, ?3, 'pending', '', ?4, ?4) RETURNING id");
                added.bind(1, groupId).bind(2, me).bind(3, linkId).bind(4, now);
                // The first step yields the returned row; its id is read before the statement is
                // stepped further.
                added.step();
                const std::int64_t requestId = added.integer(0);
                // Steps the statement until it reports no more rows, so it is finished before it
                // goes.
                while (added.step()) { }
                // Only managers other than the applicant are told; nothing is posted to members
                // until a manager approves.
                tellManagers(*account, net, groupId, kinds::kGroupJoinRequest,
                    Json {{"group_id", groupId}, {"request_id", requestId}});
            }
        });
    }
    // A join's application is the change's own side.
    if (joined)
        change.finish();
    else
        setApplication(*account, g, "pending");
    // Only a direct join pushes the joined and group-changed events; a pending application relies
    // on setApplication's record.
    if (joined) {
        events::pushJson(Event::groupJoinedViaLink,
            Json {{"local_group_id", groupId}, {"group_name", g.name}});
        pushGroupChanged(groupId, true);
    }
    return Reply::ok(Json {{"local_group_id", groupId}, {"status", joined ? "joined" : "pending"}});
}

// Manager-only; the read runs under the lock without a transaction.
Reply getPendingJoinRequests(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string groupId = groupIdField(call, fields);
    const auto account = session::account();
    Database &net = *account->net;
    const auto lock = net.lock();
    managerRole(net, groupId, account->identity.userId);
    // LEFT JOINs keep requests whose link or user is unknown, with "" for the link type or
    // nickname; ties in request time fall back to the id.
    Statement rows = net.prepare(
        "SELECT r.id, r.requester_id, r.request_time, COALESCE(l.link_type, ''),"
        " COALESCE(u.nickname, '') FROM group_join_requests r"
        " LEFT JOIN group_invite_links l ON l.link_id = r.link_id"
        " LEFT JOIN users u ON u.user_id = r.requester_id"
        " WHERE r.group_id = ?1 AND r.status = 'pending' ORDER BY r.request_time, r.id");
    rows.bind(1, groupId);
    Json out = Json::array();
    while (rows.step()) {
        Json r = Json::object();
        r["id"] = rows.integer(0);
        r["local_group_id"] = groupId;
        r["requester_id"] = rows.text(1);
        r["request_time"] = rows.integer(2);
        r["link_type"] = rows.text(3);
        r["nickname"] = rows.text(4);
        out.push_back(std::move(r));
    }
    return Reply::ok(std::move(out));
}

Reply approveJoinRequest(const Call &call)
{
    return decide(call, true);
}

Reply rejectJoinRequest(const Call &call)
{
    return decide(call, false);
}

// Marks a pending request ignored without telling the requester; only the other managers learn it
// was handled.
Reply ignoreJoinRequest(const Call &call)
{
    const Fields fields = call.params.object();
    const std::int64_t requestId = fields.integer("request_id");
    const auto account = session::account();
    std::string groupId;
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            // The group is taken from the request itself, so the caller gives only its id; an
            // unknown request is refused before any role check.
            const std::optional<JoinRequest> r = findRequest(net, requestId);
            if (!r)
                refuse(Rule::RequestNotFound);
            managerRole(net, r->groupId, account->identity.userId);
            if (r->status != "pending")
                refuse(Rule::RequestHandled);
            groupId = r->groupId;
            net.prepare("UPDATE group_join_requests SET status = 'ignored', decided_by = ?2,"
                        " update_time = ?3 WHERE id = ?1")
                .bind(1, requestId)
                .bind(2, account->identity.userId)
                .bind(3, nowMs())
                .run();
            tellManagers(*account, net, groupId, kinds::kGroupJoinProcessed,
                Json {{"group_id", groupId}, {"request_id", requestId}});
        });
    }
    events::pushJson(Event::groupJoinRequestProcessed, Json {{"local_group_id", groupId}});
    return Reply::ok();
}

Reply promoteToAdmin(const Call &call)
{
    return changeAdmin(call, true);
}

Reply revokeAdmin(const Call &call)
{
    // This core seals every item to each recipient's own key: there is no shared group key to
    // rotate, so taking the role away is the whole change.
    return changeAdmin(call, false);
}

Reply removeMember(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string groupId = groupIdField(call, fields);
    const std::vector<std::string> targets = targetList(call, fields);
    // An absent flag means no ban.
    const bool ban = fields.has("permanent_ban") && fields.boolean("permanent_ban");
    const auto account = session::account();
    const std::string &me = account->identity.userId;
    std::int64_t removed = 0;
    systemlines::Line line = systemlines::newLine(*account, systemlines::kMembersRemoved);
    // Noted with every target asked for; the line names those of them who were members.
    line.targets = targets;
    OwnChange change(*account, groupId, {line});
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            const std::string myRole = managerRole(net, groupId, me);
            std::vector<std::string> members;
            // Every target is checked before anything changes: one refusal keeps them all.
            for (const std::string &id : targets) {
                // The caller cannot remove themselves, the owner is never removable, and only the
                // owner may remove an admin.
                if (id == me)
                    refuse(Rule::SelfNotRemovable);
                const std::optional<std::string> role = net::roleIn(net, groupId, id);
                if (role && *role == "owner")
                    refuse(Rule::OwnerNotRemovable);
                if (role && *role == "admin" && myRole != "owner")
                    refuse(Rule::AdminRemovesAdmin);
                // A non-member target is allowed only with a ban, which bans them without a
                // removal; without one the whole call is refused.
                if (role)
                    members.push_back(id);
                else if (!ban)
                    refuse(Rule::TargetNotMember);
            }
            const std::int64_t now = nowMs();
            // Each removal is recorded under the line's id, so memberAtLine can later place it in
            // order.
            for (const std::string &id : members) {
                net.prepare("DELETE FROM group_members WHERE group_id = ?1 AND user_id = ?2")
                    .bind(1, groupId)
                    .bind(2, id)
                    .run();
                membership::record(net, groupId, line.id, id, membership::kRemoved, me);
                ++removed;
            }
            // Bans cover every target, members or not; a ban that already exists is left as it is.
            if (ban)
                for (const std::string &id : targets)
                    net.prepare("INSERT INTO group_bans (group_id, user_id, banned_by, create_time)"
                                " VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING")
                        .bind(1, groupId)
                        .bind(2, id)
                        .bind(3, me)
                        .bind(4, now)
                        .run();
            // A ban of non-members alone removes nobody: no line.
            line.targets = members;
            std::vector<systemlines::Line> lines;
            // For targets [a, b] where only a is a member and the ban is set, a is removed, both
            // are banned, the line names a, and the reply is 1.
            if (!members.empty())
                lines.push_back(line);
            Json body {{"group_id", groupId}, {"permanent_ban", ban}};
            if (!lines.empty())
                body["lines"] = systemlines::wire(lines);
            // The removed members are told through their own kind, with the line; tellMembers then
            // reaches only those still in the group.
            outbox::postToEachLocked(*account, net, members, kinds::kGroupRemoved, body);
            tellMembers(*account, net, groupId, {}, lines);
            change.doneLocked(net, lines);
        });
    }
    change.finish();
    pushGroupChanged(groupId, true);
    // The count of members removed, not of bans written.
    return Reply::ok(Json(removed));
}

// Lists every ban of the group for a manager, oldest first; the role column is always "member", as
// banned users hold no role.
Reply getBannedGroupMembers(const Call &call)
{
    const std::string groupId = plainGroupId(call);
    const auto account = session::account();
    Database &net = *account->net;
    const auto lock = net.lock();
    managerRole(net, groupId, account->identity.userId);
    return Reply::ok(memberRecords(net,
        "SELECT b.user_id, COALESCE(u.nickname, ''), COALESCE(u.avatar_url, ''), 'member'"
        " FROM group_bans b LEFT JOIN users u ON u.user_id = b.user_id"
        " WHERE b.group_id = ?1 ORDER BY b.create_time, b.user_id",
        groupId));
}

// No line and no message follow a lifted ban; a target that was not banned simply adds nothing.
Reply unblockGroupMembers(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string groupId = groupIdField(call, fields);
    const std::vector<std::string> targets = targetList(call, fields);
    const auto account = session::account();
    std::int64_t lifted = 0;
    Database &net = *account->net;
    const auto lock = net.lock();
    net.transaction([&] {
        managerRole(net, groupId, account->identity.userId);
        for (const std::string &id : targets) {
            Statement gone = net.prepare(
                "DELETE FROM group_bans WHERE group_id = ?1 AND user_id = ?2 RETURNING 1");
            gone.bind(1, groupId).bind(2, id);
            // RETURNING yields one row per deleted ban, so lifted counts only the bans that
            // existed.
            while (gone.step())
                ++lifted;
        }
    });
    return Reply::ok(Json(lifted));
}

// The object {local_group_id, offset, limit} answers a page that fits one event-socket frame
// whatever the names and avatars are: {members, next_offset (absent after the last page),
// total}. The plain identifier answers the whole list, for a synchronous caller.
Reply getGroupMemberList(const Call &call)
{
    std::string groupId;
    memberpages::Request request;
    // A parameter object asks for a page and its offset and limit are checked; the plain id keeps
    // the default request.
    if (memberpages::asksForPage(call.params)) {
        const Fields fields = call.params.object();
        groupId = groupIdField(call, fields);
        request = memberpages::pageOf(fields);
        memberpages::checkPage(call.params, request);
    } else {
        groupId = plainGroupId(call);
    }
    const auto [paged, offset, limit] = request;
    const auto account = session::account();
    Database &net = *account->net;
    const auto lock = net.lock();
    // Any member may read the list; a non-member or an inactive group is refused.
    memberRole(net, groupId, account->identity.userId);
    // Owner first, then admins, then everyone else, each by join time and then user id, so pages
    // stay stable between calls.
    Statement rows = net.prepare(
        "SELECT m.user_id, COALESCE(u.nickname, ''), COALESCE(u.avatar_url, ''), m.role"
        " FROM group_members m LEFT JOIN users u ON u.user_id = m.user_id"
        " WHERE m.group_id = ?1"
        " ORDER BY CASE m.role WHEN 'owner' THEN 0 WHEN 'admin' THEN 1 ELSE 2 END,"
        " m.join_time, m.user_id LIMIT ?2 OFFSET ?3");
    rows.bind(1, groupId).bind(2, limit).bind(3, offset);
    memberpages::Page page = memberpages::collect(rows, '[', ']', paged, offset,
        [](const Statement &row) { return dumpJson(memberRecord(row)); });
    if (!paged)
        return Reply::okText(std::move(page.members));
    return Reply::okText(
        memberpages::answer(page, offset, limit, memberpages::total(net, groupId)));
}

// Takes no parameters; lists only active groups the caller belongs to, newest first.
Reply getMyGroups(const Call &call)
{
    call.params.requireEmpty();
    const auto account = session::account();
    Database &net = *account->net;
    const auto lock = net.lock();
    // The member count is computed from the membership rows, not read from a stored field.
    Statement rows = net.prepare(
        "SELECT g.group_id, g.name, g.avatar, g.description, g.owner_user_id,"
        " (SELECT count(*) FROM group_members c WHERE c.group_id = g.group_id)"
        " FROM group_members m JOIN groups g ON g.group_id = m.group_id"
        " WHERE m.user_id = ?1 AND g.status = 'active' ORDER BY g.create_time DESC, g.group_id");
    rows.bind(1, account->identity.userId);
    Json out = Json::array();
    while (rows.step()) {
        Json g = Json::object();
        // The directory's id serves as both the server and the local id.
        g["server_group_id"] = rows.text(0);
        g["local_group_id"] = rows.text(0);
        g["name"] = rows.text(1);
        g["avatar"] = rows.text(2);
        g["description"] = rows.text(3);
        g["owner_user_id"] = rows.text(4);
        g["member_count"] = rows.integer(5);
        out.push_back(std::move(g));
    }
    return Reply::ok(std::move(out));
}

// The owner must disband rather than leave; any other member leaves by deleting their own row.
Reply leaveGroup(const Call &call)
{
    const std::string groupId = plainGroupId(call);
    const auto account = session::account();
    const std::string &me = account->identity.userId;
    const systemlines::Line line = systemlines::newLine(*account, systemlines::kMemberLeft);
    OwnChange change(*account, groupId, {line});
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            if (memberRole(net, groupId, me) == "owner")
                refuse(Rule::OwnerCannotLeave);
            net.prepare("DELETE FROM group_members WHERE group_id = ?1 AND user_id = ?2")
                .bind(1, groupId)
                .bind(2, me)
                .run();
            membership::record(net, groupId, line.id, me, membership::kLeft, me);
            const Json body {{"group_id", groupId}, {"lines", systemlines::wire({line})}};
            // The leaver's row is already gone, so memberIds yields only the members who remain.
            outbox::postToEachLocked(*account, net, memberIds(net, groupId), kinds::kGroupLeft, body);
            change.doneLocked(net, {line});
        });
    }
    change.finish();
    pushGroupChanged(groupId, true);
    return Reply::ok();
}

// Owner-only; the group is marked disbanded rather than deleted, and its member rows stay.
Reply dismissGroup(const Call &call)
{
    const std::string groupId = plainGroupId(call);
    const auto account = session::account();
    const systemlines::Line line = systemlines::newLine(*account, systemlines::kDisbanded);
    OwnChange change(*account, groupId, {line});
    {
        Database &net = *account->net;
        const auto lock = net.lock();
        net.transaction([&] {
            requireOwner(net, groupId, account->identity.userId);
            net.prepare("UPDATE groups SET status = 'disbanded', update_time = ?2"
                        " WHERE group_id = ?1")
                .bind(1, groupId)
                .bind(2, nowMs())
                .run();
            // Pending requests can no longer be decided once the group is inactive, so they are
            // closed as ignored.
            net.prepare("UPDATE group_join_requests SET status = 'ignored'"
                        " WHERE group_id = ?1 AND status = 'pending'")
                .bind(1, groupId)
                .run();
            const Json body {{"group_id", groupId}, {"lines", systemlines::wire({line})}};
            std::vector<std::string> to;
            // Everyone but the owner is told; the owner's side follows through the change.
            for (const std::string &id : memberIds(net, groupId))
                if (id != account->identity.userId)
                    to.push_back(id);
            outbox::postToEachLocked(*account, net, to, kinds::kGroupDisbanded, body);
            change.doneLocked(net, {line});
        });
    }
    change.finish();
    pushGroupChanged(groupId, true);
    return Reply::ok();
}

// Answers 0 instead of refusing when the account is not a manager or not a member; the group's
// status is not checked.
std::int64_t pendingRequestCount(const session::Account &account, const std::string &groupId)
{
    Database &net = *account.net;
    const auto lock = net.lock();
    const std::optional<std::string> role
        = net::roleIn(net, groupId, account.identity.userId);
    if (!role || !isManagerRole(*role))
        return 0;
    Statement row = net.prepare("SELECT count(*) FROM group_join_requests"
                                " WHERE group_id = ?1 AND status = 'pending'");
    row.bind(1, groupId);
    return row.step() ? row.integer(0) : 0;
}

} // namespace qmcore::groupadmin
