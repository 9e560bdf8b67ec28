#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "infra/records.h"
#include "infra/reply.h"
#include "infra/store.h"

namespace qmcore::session {
struct Account;
}
namespace qmcore::inbox {
struct Context;
}

// The lines a group event or an accepted friend request leaves in a conversation: a message of
// content type "system" whose content carries the payload the client renders (the template's
// key, its arguments, and the English line for a client without the template). The one who acts
// writes the line on their side and sends it with the event's notice; every member who sees the
// event stores the same line (the same sender and client message id: once per event), with the
// names as they are known on that side.
namespace qmcore::systemlines {

// The template keys.
inline constexpr const char *kGroupCreated = "msgGroupCreated";
inline constexpr const char *kMemberLeft = "msgGroupMemberLeft";
inline constexpr const char *kDisbanded = "msgGroupDisbanded";
inline constexpr const char *kAvatarChanged = "msgGroupAvatarChanged";
inline constexpr const char *kDescriptionUpdated = "msgGroupDescriptionUpdated";
inline constexpr const char *kNameChanged = "msgGroupNameChanged";
inline constexpr const char *kSlowModeOff = "msgSlowModeDisabled";
inline constexpr const char *kSlowModeSeconds = "msgSlowModeEnabledSeconds";
inline constexpr const char *kSlowModeMinutes = "msgSlowModeEnabledMinutes";
inline constexpr const char *kMembersRemoved = "msgMembersRemoved";
inline constexpr const char *kAdminPromoted = "msgAdminPromoted";
inline constexpr const char *kAdminRevoked = "msgAdminRevoked";
inline constexpr const char *kMemberInvited = "msgMemberInvited";
inline constexpr const char *kJoinedViaLink = "msgMemberJoinedViaLink";
inline constexpr const char *kFriendAccepted = "msgFriendRequestAccepted";

// One event as its notice carries it ("line").
struct Line
{
    std::string id;  // the line's client message id, minted by the one who acts
    std::string key; // the template
    std::int64_t time = 0;
    std::string actor;
    // Whom it is about: the invited, removed, promoted or revoked members; the requester whose
    // friend request was accepted; the newcomer whose request to join a manager approved.
    std::vector<std::string> targets;
    // The new group name.
    std::string value;
    // The slow-mode interval, in seconds.
    std::int64_t seconds = 0;
    // A join by link: the link (its owner is read from the directory).
    std::string linkId;
};

// A new line of an event of the signed-in user, at this moment.
Line newLine(const session::Account &account, const char *key);
// The slow-mode key of an interval: off at 0, whole minutes as minutes, else seconds.
const char *slowModeKey(std::int64_t seconds);

// The lines as a notice carries them (its "lines").
Json wire(const std::vector<Line> &lines);
// This user's own lines back from what wire made of them in the account's own note of a change
// (a line of another form is left out).
std::vector<Line> ownFromWire(const session::Account &account, const Json &wired);

// A text argument of a line's payload.
Json textArg(const std::string &text);
// The message of a line in its conversation: message's chat, sender, client message id and time,
// with the payload as its content ({"text": "", "system_message_payload"}), content type
// "system", metadata "{}" and status "sent".
records::NewMessage lineMessage(records::NewMessage message, const Json &payload);

// Stores the signed-in user's own line in the conversation and pushes it (chatMessageNew,
// conversationUpdate). Takes the account's lock, and the directory's inside it for names.
void storeOwn(const session::Account &account, const std::string &chatId,
    const std::string &chatType, const Line &line);

// Whether a received notice carries lines (its "lines", a list that is not empty). A group
// notice with lines is judged by them, each by the directory's record of its change (receive);
// one without (an older core's) by the group as the directory has it now.
bool carriesLines(const Json &body);
// The group a group notice names in its "group", as the directory has it now, with the
// sender's role in it now ("" for none). A notice with lines is taken for any group of the
// directory, its lines to decide; one without counts only from a member to a member of the
// active group (inbox::groupOf).
std::pair<records::Group, std::string> noticeGroup(inbox::Context &c);

// The lines a received notice carries (its "lines"), each of a key in allowed: read and checked
// (the actor is the item's sender; the key's rule against the directory), stored in the
// conversation, and their events added to the item's. A notice without lines (an older core's)
// stores nothing; a line that breaks a rule drops the item.
void receive(inbox::Context &c, const std::string &chatId, const std::string &chatType,
    const std::set<std::string> &allowed);

} // namespace qmcore::systemlines
