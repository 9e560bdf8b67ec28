#pragma once

// The polls of group conversations as the network directory keeps them (the service's record of
// each poll and its votes), and the copy each member's store shows in the poll message's content.

#include <optional>
#include <string>

#include "infra/reply.h"
#include "infra/store.h"
#include "net/outbox.h"

namespace qmcore::polls {

// Creates the directory's poll tables when missing. The caller holds net's lock.
void prepareTables(Database &net);

// What the outbox runs inside the posting transaction of a poll message: the poll is registered
// with the directory (once; a resend finds it there) under the item's client message id.
// content is the message's content text.
outbox::Attach registration(
    const std::string &groupId, const std::string &senderId, const std::string &content);

// The content of a poll message as this user's store keeps it: the poll the sender wrote, with the
// directory's counts, this user's votes and the state. Throws std::runtime_error when the content
// is not a poll or the directory has no such poll in that group. The caller holds net's lock.
std::string withCurrentState(Database &net, const std::string &me, const std::string &groupId,
    const std::string &senderId, const std::string &pollId, const std::string &content);

// A stored poll message's content (message as records read it) at the directory's state now;
// nullopt when that is what it holds. Takes net's lock.
std::optional<std::string> changedContent(Database &net, const std::string &me, const Json &message);

// Where a call's poll message is, by its sender (?1) and its identifier (?2): what follows the
// columns of its SELECT.
inline constexpr const char *kPollMessageFrom = " FROM messages WHERE sender_id = ?1"
                                                " AND client_message_id = ?2 AND content_type = 'poll'"
                                                " AND chat_type = 'G'";

} // namespace qmcore::polls
