// The group notices of the mailbox: invitations, changes, join requests and their answers,
// removals, leaving and disbanding. What a notice tells is read back from the directory.

#include "account/session.h"
#include "infra/records.h"
#include "infra/text.h"
#include "infra/wording.h"
#include "methods/groupadmin.h"
#include "methods/receivers.h"
#include "methods/systemlines.h"
#include "net/network.h"
#include "net/received.h"

namespace qmcore::groupadmin {

namespace {

// --- group administration: each item is only a notice; what it tells is read back from the
// directory, so a peer cannot claim a decision that was not made there. A notice with lines is
// judged by them, each by the directory's record of its change, so that it counts whatever
// happened since; one without (an older core's) by the directory as it is now ---

std::string noticeGroupId(inbox::Context &c)
{
    const std::string groupId = inbox::cappedText(c.body, "group_id", 200);
    if (groupId.empty())
        throw inbox::Dropped("the item names no group");
    return groupId;
}

bool isManager(const std::optional<std::string> &role)
{
    return role && (*role == "owner" || *role == "admin");
}

std::optional<net::DirectoryGroup> directoryGroup(inbox::Context &c, const std::string &groupId)
{
    const auto lock = c.net.lock();
    return net::findGroup(c.net, groupId);
}

struct RequestRow
{
    std::string groupId;
    std::string requester;
    std::string status;
    std::string decidedBy;
};

RequestRow requestRow(inbox::Context &c, const std::string &groupId)
{
    const std::int64_t id = inbox::integer(c.body, "request_id");
    const auto lock = c.net.lock();
    Statement row = c.net.prepare("SELECT group_id, requester_id, status, decided_by"
                                  " FROM group_join_requests WHERE id = ?1");
    row.bind(1, id);
    if (!row.step() || row.text(0) != groupId)
        throw inbox::Dropped("the join request is not in the directory");
    return {row.text(0), row.text(1), row.text(2), row.text(3)};
}

// The notice tells of the group's name, description or avatar only (every line is of those).
bool changesOnlyDetails(const Json &body)
{
    const auto lines = body.find("lines");
    if (lines == body.end() || !lines->is_array() || lines->empty())
        return false;
    for (const Json &line : *lines) {
        const std::string key = line.is_object() ? inbox::text(line, "key") : std::string();
        if (key != systemlines::kNameChanged && key != systemlines::kDescriptionUpdated
            && key != systemlines::kAvatarChanged)
            return false;
    }
    return true;
}

} // namespace

// An invitation counts from a member of the group who may add this user: a friend, not blocked.
void receiveGroupInvite(inbox::Context &c)
{
    if (const auto why = whyInvitationDropped(c.db, c.item.sender))
        throw inbox::Dropped(*why);
    const auto [g, role] = systemlines::noticeGroup(c);
    records::storeGroup(c.db, g);
    records::touchConversation(c.db, g.id, "G");
    // Shown to the user: the inviter by the name known here, else the one they gave; without a
    // name the client names the group itself.
    Json payload = Json::object();
    if (!g.name.empty())
        payload["group_name"] = g.name;
    payload["inviter_nickname"] = wording::displayName(
        c.db, c.item.sender, clipUtf8(inbox::text(c.body, "inviter_nickname"), 200));
    payload["local_group_id"] = g.id;
    c.out.emplace_back(Event::groupInviteReceived, dumpJson(payload));
    c.out.emplace_back(Event::conversationUpdate, g.id);
    systemlines::receive(c, g.id, "G", {systemlines::kGroupCreated, systemlines::kMemberInvited});
}

// A member tells of a change of membership; a change of the group's name, description or
// avatar counts only from its owner or an administrator.
void receiveGroupUpdate(inbox::Context &c)
{
    const auto [g, role] = systemlines::noticeGroup(c);
    if (!inbox::knownGroup(c.db, g.id))
        throw inbox::Dropped("the group is not known here");
    const Json &told = c.body["group"];
    const bool changesInfo = inbox::text(told, "name") != g.name
        || inbox::text(told, "description") != g.description
        || inbox::text(told, "avatar") != g.avatar;
    if (!systemlines::carriesLines(c.body) && changesInfo && role != "owner" && role != "admin")
        throw inbox::Dropped("only the owner or an administrator changes the group");
    records::storeGroup(c.db, g);
    c.out.emplace_back(Event::groupLoadFromDB, g.id);
    // A change of the details alone leaves the members as they were: their screens read nothing.
    if (!changesOnlyDetails(c.body))
        c.out.emplace_back(Event::groupMemberLoadFromDB, g.id);
    c.out.emplace_back(Event::conversationUpdate, g.id);
    systemlines::receive(c, g.id, "G",
        {systemlines::kMemberInvited, systemlines::kJoinedViaLink, systemlines::kMembersRemoved,
            systemlines::kAdminPromoted, systemlines::kAdminRevoked, systemlines::kNameChanged,
            systemlines::kDescriptionUpdated, systemlines::kAvatarChanged});
}

// An applicant asks the managers: the request must be the sender's and still pending.
void receiveJoinRequest(inbox::Context &c)
{
    const std::string groupId = noticeGroupId(c);
    const RequestRow r = requestRow(c, groupId);
    if (r.requester != c.item.sender || r.status != "pending")
        throw inbox::Dropped("the join request is not the sender's pending one");
    {
        const auto lock = c.net.lock();
        if (!isManager(net::roleIn(c.net, groupId, c.account.identity.userId)))
            throw inbox::Dropped("this user does not manage the group");
    }
    Json payload = Json::object();
    payload["local_group_id"] = groupId;
    payload["requester_id"] = r.requester;
    c.out.emplace_back(Event::groupJoinRequest, dumpJson(payload));
}

// A manager answered this user's request. The directory's rows are anyone's to write: only a
// request this account sent itself and still holds as pending in its own store is answered.
void receiveJoinAnswer(inbox::Context &c)
{
    const std::string groupId = noticeGroupId(c);
    {
        Statement own = c.db.prepare("SELECT 1 FROM group_applications"
                                     " WHERE local_group_id = ?1 AND status = 'pending'");
        own.bind(1, groupId);
        if (!own.step())
            throw inbox::Dropped("this user has no pending request to join the group");
    }
    const RequestRow r = requestRow(c, groupId);
    if (r.requester != c.account.identity.userId || r.decidedBy != c.item.sender
        || (r.status != "approved" && r.status != "rejected"))
        throw inbox::Dropped("the join request was not decided by the sender");
    const bool approved = r.status == "approved";
    // An approval's lines are judged below; a rejection has none.
    const bool judgedByLines = approved && systemlines::carriesLines(c.body);
    if (!judgedByLines) {
        const auto lock = c.net.lock();
        if (!isManager(net::roleIn(c.net, groupId, c.item.sender)))
            throw inbox::Dropped("the sender does not manage the group");
    }
    const std::optional<net::DirectoryGroup> g = directoryGroup(c, groupId);
    if (!g)
        throw inbox::Dropped("the group is not in the directory");
    if (approved) {
        if (!judgedByLines) {
            const auto lock = c.net.lock();
            if (!net::roleIn(c.net, groupId, c.account.identity.userId))
                throw inbox::Dropped("this user is not a member of the group");
        }
        records::storeGroup(c.db, *g);
        records::touchConversation(c.db, groupId, "G");
    }
    c.db.prepare("INSERT INTO group_applications (local_group_id, server_group_id, group_name,"
                 " status, message, create_time, update_time) VALUES (?1, ?1, ?2, ?3, '', ?4, ?4)"
                 " ON CONFLICT(local_group_id) DO UPDATE SET group_name = excluded.group_name,"
                 " status = excluded.status, update_time = excluded.update_time")
        .bind(1, groupId)
        .bind(2, g->name)
        .bind(3, r.status)
        .bind(4, nowMs())
        .run();
    Json payload = Json::object();
    payload["local_group_id"] = groupId;
    payload["group_name"] = g->name;
    c.out.emplace_back(approved ? Event::groupJoinApproved : Event::groupJoinRejected, dumpJson(payload));
    if (approved) {
        c.out.emplace_back(Event::groupLoadFromDB, groupId);
        c.out.emplace_back(Event::groupMemberLoadFromDB, groupId);
        c.out.emplace_back(Event::conversationUpdate, groupId);
        systemlines::receive(
            c, groupId, "G", {systemlines::kJoinedViaLink, systemlines::kMemberInvited});
    }
}

// Another manager handled a request of a group this user manages.
void receiveJoinProcessed(inbox::Context &c)
{
    const std::string groupId = noticeGroupId(c);
    const RequestRow r = requestRow(c, groupId);
    if (r.decidedBy != c.item.sender || r.status == "pending")
        throw inbox::Dropped("the join request was not handled by the sender");
    {
        const auto lock = c.net.lock();
        if (!isManager(net::roleIn(c.net, groupId, c.account.identity.userId)))
            throw inbox::Dropped("this user does not manage the group");
    }
    Json payload = Json::object();
    payload["local_group_id"] = groupId;
    c.out.emplace_back(Event::groupJoinRequestProcessed, dumpJson(payload));
}

// A manager removed this user; the directory must agree (with lines: its record of the removal).
void receiveRemoved(inbox::Context &c)
{
    const std::string groupId = noticeGroupId(c);
    if (!systemlines::carriesLines(c.body)) {
        const auto lock = c.net.lock();
        if (!isManager(net::roleIn(c.net, groupId, c.item.sender)))
            throw inbox::Dropped("the sender does not manage the group");
        if (net::roleIn(c.net, groupId, c.account.identity.userId))
            throw inbox::Dropped("this user is still a member");
    }
    if (!inbox::knownGroup(c.db, groupId))
        throw inbox::Dropped("the group is not known here");
    if (const std::optional<net::DirectoryGroup> g = directoryGroup(c, groupId))
        records::storeGroup(c.db, *g);
    c.out.emplace_back(Event::groupLoadFromDB, groupId);
    c.out.emplace_back(Event::groupMemberLoadFromDB, groupId);
    c.out.emplace_back(Event::conversationUpdate, groupId);
    systemlines::receive(c, groupId, "G", {systemlines::kMembersRemoved});
}

// A member left: the sender is gone from the directory's members, this user is still there
// (with lines: the directory's record of the leaving).
void receiveLeft(inbox::Context &c)
{
    const std::string groupId = noticeGroupId(c);
    if (!systemlines::carriesLines(c.body)) {
        const auto lock = c.net.lock();
        if (net::roleIn(c.net, groupId, c.item.sender))
            throw inbox::Dropped("the sender is still a member");
        if (!net::roleIn(c.net, groupId, c.account.identity.userId))
            throw inbox::Dropped("this user is not a member of the group");
    }
    const std::optional<net::DirectoryGroup> g = directoryGroup(c, groupId);
    if (!g || !inbox::knownGroup(c.db, groupId))
        throw inbox::Dropped("the group is not known here");
    records::storeGroup(c.db, *g);
    c.out.emplace_back(Event::groupLoadFromDB, groupId);
    c.out.emplace_back(Event::groupMemberLoadFromDB, groupId);
    c.out.emplace_back(Event::conversationUpdate, groupId);
    systemlines::receive(c, groupId, "G", {systemlines::kMemberLeft});
}

// The owner disbanded the group.
void receiveDisbanded(inbox::Context &c)
{
    const std::string groupId = noticeGroupId(c);
    const std::optional<net::DirectoryGroup> g = directoryGroup(c, groupId);
    if (!g || g->status != "disbanded" || g->owner != c.item.sender)
        throw inbox::Dropped("the directory does not show the group disbanded by its owner");
    if (!inbox::knownGroup(c.db, groupId))
        throw inbox::Dropped("the group is not known here");
    records::storeGroup(c.db, *g);
    c.out.emplace_back(Event::groupLoadFromDB, groupId);
    c.out.emplace_back(Event::conversationUpdate, groupId);
    systemlines::receive(c, groupId, "G", {systemlines::kDisbanded});
}

} // namespace qmcore::groupadmin
