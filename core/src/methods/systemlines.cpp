/*
 * Turns group events and accepted friend requests into "system" messages, both for lines the
 * signed-in user writes (newLine, wire, storeOwn) and for lines that arrive inside another
 * member's notice (receive). A received line goes through lineFrom, which checks its shape and
 * takes its actor from the item's sender, and then receiveOne, which checks a group line with
 * checkGroupLine against the directory's record of that exact change. payloadOf then builds the
 * template arguments with names as this side knows them, and messageOf and lineMessage turn them
 * into a message whose sender and client message id are the line's own. The db lock is held around
 * payloadOf, and nameOf takes the directory's lock inside it, so the order is db then net. Any
 * broken rule throws inbox::Dropped.
 */
#include "methods/systemlines.h"

#include <string_view>

#include "account/session.h"
#include "events/events.h"
#include "infra/records.h"
#include "infra/text.h"
#include "infra/wording.h"
#include "methods/group_line_records.h"
#include "net/network.h"
#include "net/outbox.h"
#include "net/received.h"

namespace qmcore::systemlines {

namespace {

// Bounds on a received line: at most 1000 targets, and each target id, the link id and the new
// name at most 200 bytes.
constexpr std::size_t kMaxTargets = 1000;
constexpr std::size_t kMaxIdBytes = 200;
constexpr std::size_t kMaxValueBytes = 200;
// A change of details (name, description and avatar at once) leaves one line each.
constexpr std::size_t kMaxLinesPerNotice = 8;

// The name a user goes by on this side: the own nickname, the remark or nickname of a known
// person, else the directory's nickname, else the shortened identifier. The caller holds db's
// lock; the directory's is taken here.
std::string nameOf(const session::Account &account, Database &db, Database &net,
    const std::string &userId)
{
    // For the signed-in user, a non-empty profile nickname wins; an empty or missing one falls
    // through to the same lookups as for anyone else.
    if (userId == account.identity.userId) {
        if (const std::optional<Json> profile = records::profileOf(db, userId)) {
            const std::string nickname = profile->value("nickname", "");
            if (!nickname.empty())
                return nickname;
        }
    }
    // Any row in people for the id counts as known, and the name then comes from
    // wording::displayName alone, without asking the directory.
    Statement known = db.prepare("SELECT 1 FROM people WHERE user_id = ?1");
    known.bind(1, userId);
    if (known.step())
        return wording::displayName(db, userId);
    std::optional<Json> listed;
    {
        // The directory's lock covers only this lookup; the caller already holds db's, which keeps
        // the order db then net.
        const auto lock = net.lock();
        listed = net::findUser(net, userId);
    }
    const std::string nickname = listed ? listed->value("nickname", "") : std::string();
    // A directory nickname is clipped to 200 bytes of UTF-8; a user with no directory nickname
    // shows as the shortened id.
    return nickname.empty() ? wording::shortId(userId) : clipUtf8(nickname, 200);
}

Json userArg(const std::string &userId, const std::string &name)
{
    Json arg = Json::object();
    arg["type"] = "user";
    arg["text"] = name;
    arg["meta"] = Json {{"user_id", userId}};
    return arg;
}

// The removed members: their names inline, and one a line in the dialog a tap opens.
Json removedArg(const std::vector<std::string> &names)
{
    // inline_ joins names with ", " and is clipped for the line's text, while lines joins them
    // with newlines, unclipped, for the dialog: names A and B give "A, B" and "A\nB".
    std::string inline_;
    std::string lines;
    for (const std::string &name : names) {
        inline_ += (inline_.empty() ? "" : ", ") + name;
        lines += (lines.empty() ? "" : "\n") + name;
    }
    Json arg = Json::object();
    arg["type"] = "toast";
    arg["text"] = clipUtf8(inline_, 200);
    arg["meta"] = Json {{"toast",
        {{"title_l10n_key", "msgToastRemovedMembersTitle"}, {"content_text", lines}}}};
    return arg;
}

// The link's owner by the directory; refuses a link that is not the group's.
std::string linkOwnerOf(Database &net, const std::string &groupId, const std::string &linkId)
{
    // Matching on both link and group means a link id from another group throws Dropped instead of
    // lending that link's owner as a name.
    const auto lock = net.lock();
    Statement row
        = net.prepare("SELECT created_by FROM group_invite_links WHERE link_id = ?1 AND group_id = ?2");
    row.bind(1, linkId).bind(2, groupId);
    if (!row.step())
        throw inbox::Dropped("the line names a link that is not the group's");
    return row.text(0);
}

// The payload of a line as this side shows it. The caller holds db's lock.
Json payloadOf(const session::Account &account, Database &db, Database &net, const Line &line,
    const std::string &linkOwner)
{
    const std::string_view key = line.key;
    // A join that a manager approved names the newcomer first; every other line, its actor.
    const std::string &first
        = key == kJoinedViaLink && !line.targets.empty() ? line.targets.front() : line.actor;
    Json args = Json::array();
    args.push_back(userArg(first, nameOf(account, db, net, first)));
    // Called only for keys that use it, so names are looked up only when needed; a line with no
    // targets yields a user argument with an empty id and name.
    const auto firstTarget = [&] {
        const std::string id = line.targets.empty() ? std::string() : line.targets.front();
        return userArg(id, id.empty() ? std::string() : nameOf(account, db, net, id));
    };
    if (key == kNameChanged) {
        args.push_back(textArg(line.value));
    } else if (key == kSlowModeSeconds) {
        args.push_back(textArg(std::to_string(line.seconds)));
    } else if (key == kSlowModeMinutes) {
        // Integer division: slowModeKey picks this key only for whole minutes, so 300 seconds
        // shows as 5.
        args.push_back(textArg(std::to_string(line.seconds / 60)));
    } else if (key == kMembersRemoved) {
        std::vector<std::string> names;
        for (const std::string &id : line.targets)
            names.push_back(nameOf(account, db, net, id));
        args.push_back(removedArg(names));
    } else if (key == kAdminPromoted || key == kAdminRevoked || key == kMemberInvited
        || key == kFriendAccepted) {
        args.push_back(firstTarget());
    } else if (key == kJoinedViaLink) {
        args.push_back(userArg(linkOwner, nameOf(account, db, net, linkOwner)));
    }
    // receiveOne reads payload["args"][0]["text"] as the notification title, which is the name of
    // the first user pushed above.
    return wording::linePayload(line.key, std::move(args));
}

records::NewMessage messageOf(const std::string &chatId, const std::string &chatType,
    const Line &line, const Json &payload)
{
    // The line's id becomes the client message id and its actor the sender, so every member who
    // stores the same event stores the same pair.
    records::NewMessage message;
    message.chatId = chatId;
    message.chatType = chatType;
    message.senderId = line.actor;
    message.clientMessageId = line.id;
    message.timestamp = line.time;
    return lineMessage(std::move(message), payload);
}

bool isManagerRoleOf(const std::string &role)
{
    return role == "owner" || role == "admin";
}

// The rule of a received group line, judged by the directory's record of its change: the line
// is the one recorded (its group, actor, key, targets and link), its actor could make it in the
// role it had then, this user was a member at it, it came no later than the group's disbanding,
// and the membership changes it names are recorded under it. What happened since counts not.
void checkGroupLine(inbox::Context &c, const std::string &groupId, const Line &line)
{
    const std::string_view key = line.key;
    // Every directory read below runs under this one lock, so the group, the line's record and the
    // membership rows are read as one state.
    const auto lock = c.net.lock();
    const std::optional<records::Group> g = net::findGroup(c.net, groupId);
    if (!g)
        throw inbox::Dropped("the line's group is not in the directory");
    const std::optional<groupadmin::LineRecord> record
        = groupadmin::lineRecord(c.net, groupId, line.id);
    // The record is found by the line's id within the group; the actor and key must match it, so a
    // sender cannot reuse another's line id or relabel its key.
    if (!record || record->actor != line.actor || record->key != line.key)
        throw inbox::Dropped("the directory holds no such line");
    if (record->targets != line.targets || record->linkId != line.linkId)
        throw inbox::Dropped("the line names others than the directory's");
    const bool ownerOnly = key == kGroupCreated || key == kDisbanded || key == kAdminPromoted
        || key == kAdminRevoked || key == kSlowModeOff || key == kSlowModeSeconds
        || key == kSlowModeMinutes;
    // Owner-only keys pass only when the group's owner, as the directory has it now, is the actor
    // and the record also gave the actor the owner role.
    if (ownerOnly && (g->owner != line.actor || record->role != "owner"))
        throw inbox::Dropped("only the owner makes that change");
    const bool managers = key == kNameChanged || key == kDescriptionUpdated
        || key == kAvatarChanged || key == kMembersRemoved;
    // Details and removals need the recorded role to be owner or admin; invitations and leaving
    // have no role test here.
    if (managers && !isManagerRoleOf(record->role))
        throw inbox::Dropped("only the owner or an administrator makes that change");
    // Membership is asked at the record's seq, not now, so a user who has since left still accepts
    // the lines from their time in the group.
    if (!groupadmin::memberAtLine(c.net, groupId, c.account.identity.userId, record->seq))
        throw inbox::Dropped("this user was not a member of the group at the change");
    // A line whose seq is greater than the disbanding's is dropped; at an equal seq it passes.
    if (const std::optional<std::int64_t> disbanded = groupadmin::disbandedAt(c.net, groupId);
        disbanded && record->seq > *disbanded)
        throw inbox::Dropped("the line came after the group was disbanded");
    namespace membership = groupadmin::membership;
    // The invited were invited by the actor under this line.
    if (key == kMemberInvited) {
        // Every target needs a kInvited row under this line id with the actor as its author; one
        // missing target drops the whole item.
        for (const std::string &id : line.targets)
            if (!membership::recorded(
                    c.net, groupId, line.id, id, membership::kInvited, line.actor))
                throw inbox::Dropped("the directory shows no such invitation");
    }
    // The one who left did so under this line.
    if (key == kMemberLeft
        && !membership::recorded(c.net, groupId, line.id, line.actor, membership::kLeft, line.actor))
        throw inbox::Dropped("the directory shows no such leaving");
    // The removed were removed by the actor under this line.
    if (key == kMembersRemoved) {
        for (const std::string &id : line.targets)
            if (!membership::recorded(
                    c.net, groupId, line.id, id, membership::kRemoved, line.actor))
                throw inbox::Dropped("the directory shows no such removal");
    }
    if (key == kJoinedViaLink) {
        // A join by link names a newcomer who joined under this line: the actor itself through
        // an open link, or the one whose request the actor approved as a manager.
        const std::string &newcomer = line.targets.empty() ? line.actor : line.targets.front();
        // Besides the membership row, the newcomer needs an 'approved' request on this very link.
        if (!membership::recorded(
                c.net, groupId, line.id, newcomer, membership::kJoined, line.actor))
            throw inbox::Dropped("the directory shows no such join");
        Statement joined = c.net.prepare(
            "SELECT 1 FROM group_join_requests WHERE group_id = ?1 AND requester_id = ?2"
            " AND link_id = ?3 AND status = 'approved' AND decided_by = ?4");
        // The decider bound is the actor only when the line names a newcomer; an open-link join
        // binds an empty value instead.
        joined.bind(1, groupId)
            .bind(2, newcomer)
            .bind(3, line.linkId)
            .bind(4, line.targets.empty() ? std::string() : line.actor);
        if (!joined.step())
            throw inbox::Dropped(line.targets.empty()
                    ? "the directory shows no join through that link"
                    : "the directory shows no such approval");
        // This role test runs after the request lookup, so an approval by a non-manager is dropped
        // even when its row exists.
        if (!line.targets.empty() && !isManagerRoleOf(record->role))
            throw inbox::Dropped("only the owner or an administrator approves a join");
    }
}

Line lineFrom(inbox::Context &c, const Json &wired, const std::set<std::string> &allowed)
{
    if (!wired.is_object())
        throw inbox::Dropped("the line is not an object");
    Line line;
    line.id = inbox::cappedText(wired, "id", 64);
    line.key = inbox::cappedText(wired, "key", 64);
    // An empty id or a key outside allowed drops the item, so each kind of notice admits only its
    // own templates.
    if (line.id.empty() || !allowed.count(line.key))
        throw inbox::Dropped("the line is not one of this notice");
    // The actor is never read from the wire; it is the item's sender, so a line cannot claim
    // someone else as its actor.
    line.actor = c.item.sender;
    line.time = records::trustedTime(inbox::integer(wired, "time"), c.item.sentAt);
    if (const auto it = wired.find("targets"); it != wired.end()) {
        // A non-list, more than 1000 entries, or any target that is not a string, is empty or is
        // over 200 bytes drops the whole item, not only that target.
        if (!it->is_array() || it->size() > kMaxTargets)
            throw inbox::Dropped("the line's targets are not a bounded list");
        for (const Json &id : *it) {
            if (!id.is_string() || id.get<std::string>().empty()
                || id.get<std::string>().size() > kMaxIdBytes)
                throw inbox::Dropped("the line names a target badly");
            line.targets.push_back(id.get<std::string>());
        }
    }
    line.value = inbox::cappedText(wired, "value", kMaxValueBytes);
    line.seconds = inbox::integer(wired, "seconds");
    line.linkId = inbox::cappedText(wired, "link_id", kMaxIdBytes);
    const std::string_view key = line.key;
    const bool needsTarget = key == kMembersRemoved || key == kAdminPromoted
        || key == kAdminRevoked || key == kMemberInvited || key == kFriendAccepted;
    if (needsTarget && line.targets.empty())
        throw inbox::Dropped("the line names nobody it is about");
    // Slow-mode keys need at least 1 second; the off key accepts any value.
    if ((key == kSlowModeSeconds || key == kSlowModeMinutes) && line.seconds < 1)
        throw inbox::Dropped("the line's interval is not one");
    if (key == kJoinedViaLink && line.linkId.empty())
        throw inbox::Dropped("the line names no link");
    // An approved join names at most one newcomer; with none, the actor joined through an open
    // link.
    if (key == kJoinedViaLink && line.targets.size() > 1)
        throw inbox::Dropped("an approved join names one newcomer");
    return line;
}

void receiveOne(inbox::Context &c, const std::string &chatId, const std::string &chatType,
    const Line &line)
{
    std::string linkOwner;
    // Only group chats ("G") are checked against the directory; other chats get only the
    // friend-acceptance test below.
    if (chatType == "G") {
        checkGroupLine(c, chatId, line);
        if (line.key == kJoinedViaLink)
            linkOwner = linkOwnerOf(c.net, chatId, line.linkId);
    } else if (line.key == kFriendAccepted
        && line.targets.front() != c.account.identity.userId) {
        throw inbox::Dropped("the acceptance is of another user's request");
    }
    const Json payload = payloadOf(c.account, c.db, c.net, line, linkOwner);
    const std::optional<Json> stored
        = records::storeMessage(c.db, messageOf(chatId, chatType, line, payload), true);
    // When storeMessage returns nothing, no events or notification go out and c.stored is left as
    // it was.
    if (!stored)
        return;
    c.stored = true;
    c.out.emplace_back(Event::chatMessageNew, dumpJson(Json::array({*stored})));
    c.out.emplace_back(Event::conversationUpdate, chatId);
    // The title is the first argument's name (the actor, or the newcomer of an approved join) and
    // the body is the line worded in the client's language.
    inbox::pushNotification(c, payload["args"][0]["text"].get<std::string>(),
        wording::systemLine(c.language, payload), chatId, chatType);
}

Json wireOne(const Line &line)
{
    // Fields at an empty or zero value are left out, and the actor is never written, because a
    // receiver takes it from the item's sender.
    Json out = Json::object();
    out["id"] = line.id;
    out["key"] = line.key;
    out["time"] = line.time;
    if (!line.targets.empty())
        out["targets"] = line.targets;
    if (!line.value.empty())
        out["value"] = line.value;
    if (line.seconds != 0)
        out["seconds"] = line.seconds;
    if (!line.linkId.empty())
        out["link_id"] = line.linkId;
    return out;
}

} // namespace

Line newLine(const session::Account &account, const char *key)
{
    Line line;
    // A fresh id: the same id goes out in the notice and is stored on this side, which ties every
    // copy to one event.
    line.id = outbox::newClientMessageId();
    line.key = key;
    line.time = nowMs();
    line.actor = account.identity.userId;
    return line;
}

const char *slowModeKey(std::int64_t seconds)
{
    if (seconds <= 0)
        return kSlowModeOff;
    // For example, 120 gives the minutes key, 90 the seconds key, and 0 or any negative value the
    // off key.
    return seconds % 60 == 0 ? kSlowModeMinutes : kSlowModeSeconds;
}

Json textArg(const std::string &text)
{
    return Json {{"type", "text"}, {"text", text}};
}

records::NewMessage lineMessage(records::NewMessage message, const Json &payload)
{
    Json content = Json::object();
    content["text"] = "";
    content["system_message_payload"] = payload;
    message.content = dumpJson(content);
    message.contentType = "system";
    message.metadata = "{}";
    message.status = "sent";
    return message;
}

Json wire(const std::vector<Line> &lines)
{
    Json out = Json::array();
    for (const Line &line : lines)
        out.push_back(wireOne(line));
    return out;
}

std::vector<Line> ownFromWire(const session::Account &account, const Json &wired)
{
    // Unlike lineFrom this applies no caps or rules: non-objects and entries without an id or key
    // are skipped, non-string targets are ignored, and the actor is the signed-in user.
    std::vector<Line> out;
    if (!wired.is_array())
        return out;
    for (const Json &w : wired) {
        if (!w.is_object())
            continue;
        Line line;
        line.id = inbox::text(w, "id");
        line.key = inbox::text(w, "key");
        if (line.id.empty() || line.key.empty())
            continue;
        line.actor = account.identity.userId;
        line.time = inbox::integer(w, "time");
        if (const auto it = w.find("targets"); it != w.end() && it->is_array())
            for (const Json &id : *it)
                if (id.is_string())
                    line.targets.push_back(id.get<std::string>());
        line.value = inbox::text(w, "value");
        line.seconds = inbox::integer(w, "seconds");
        line.linkId = inbox::text(w, "link_id");
        out.push_back(std::move(line));
    }
    return out;
}

void storeOwn(const session::Account &account, const std::string &chatId,
    const std::string &chatType, const Line &line)
{
    std::string linkOwner;
    // The link's owner is looked up by link id alone, and an unknown link leaves it empty rather
    // than failing.
    if (!line.linkId.empty()) {
        // This lock is released before db's is taken; nameOf then takes it again inside db's,
        // keeping the order db then net.
        const auto lock = account.net->lock();
        Statement row = account.net->prepare(
            "SELECT created_by FROM group_invite_links WHERE link_id = ?1");
        row.bind(1, line.linkId);
        if (row.step())
            linkOwner = row.text(0);
    }
    std::optional<Json> stored;
    {
        Database &db = *account.db;
        const auto lock = db.lock();
        const Json payload = payloadOf(account, db, *account.net, line, linkOwner);
        // Stored with false in place of receiveOne's true, and no notification is pushed for one's
        // own line.
        stored = db.transaction(
            [&] { return records::storeMessage(db, messageOf(chatId, chatType, line, payload), false); });
    }
    if (!stored)
        return;
    events::push(Event::chatMessageNew, dumpJson(Json::array({*stored})));
    events::push(Event::conversationUpdate, chatId);
}

bool carriesLines(const Json &body)
{
    const auto it = body.find("lines");
    return it != body.end() && it->is_array() && !it->empty();
}

std::pair<records::Group, std::string> noticeGroup(inbox::Context &c)
{
    // A notice without lines falls back to inbox::groupOf and its rules.
    if (!carriesLines(c.body))
        return inbox::groupOf(c);
    const auto group = c.body.find("group");
    if (group == c.body.end() || !group->is_object())
        throw inbox::Dropped("the item names no group");
    // The id is clipped to 200 bytes; an empty one or a group missing from the directory drops the
    // item.
    const std::string groupId = inbox::cappedText(*group, "group_id", 200);
    if (groupId.empty())
        throw inbox::Dropped("the item names no group");
    const auto lock = c.net.lock();
    const std::optional<net::DirectoryGroup> listed = net::findGroup(c.net, groupId);
    if (!listed)
        throw inbox::Dropped("the group is not in the directory");
    // The sender's role is read now and is empty for a non-member, since each line is judged later
    // by its own record.
    return {*listed, net::roleIn(c.net, groupId, c.item.sender).value_or(std::string())};
}

void receive(inbox::Context &c, const std::string &chatId, const std::string &chatType,
    const std::set<std::string> &allowed)
{
    const auto it = c.body.find("lines");
    // An absent or null "lines" stores nothing; any other non-list, or a list of more than 8,
    // drops the item.
    if (it == c.body.end() || it->is_null())
        return;
    if (!it->is_array() || it->size() > kMaxLinesPerNotice)
        throw inbox::Dropped("the lines are not a bounded list");
    // Lines are parsed and handled one at a time, so a bad later line throws after the earlier
    // lines of the same notice have already gone through receiveOne.
    for (const Json &wired : *it)
        receiveOne(c, chatId, chatType, lineFrom(c, wired, allowed));
}

} // namespace qmcore::systemlines
