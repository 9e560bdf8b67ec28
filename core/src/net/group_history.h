#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/identity.h"

#include "infra/store.h"
#include "net/items.h"

// The server's copy of each group message (group_history in database.h), kept for every member
// of the time so that a member can pull older history; a copy opens with openItem (mailbox.h).
namespace qmcore::net {

// The server's record of one group message.
struct GroupHistoryEntry
{
    std::string groupId;
    std::string serverMessageId;
    std::int64_t serverTs = 0;
    std::string clientMessageId;
};
// Keeps a copy of a group message for one member (sealed and signed as a mailbox item). The
// caller holds net's lock.
void keepInGroupHistory(const Identity &from, Database &net, const GroupHistoryEntry &entry,
    const std::string &recipient, const std::string &kind, std::string_view bodyText);
// Posts a group message to each of the members and keeps the server's copy for them: the body
// sealed once (a shared body, shared_body.h), each member's key sealed once for the mailbox's
// copy and the history's. The members' keys are read first, checked and sealed to on several threads,
// then every row written in order; a member without a valid key gets no copy (one member's
// broken row stops nobody else's). Answers how many were left out. The caller holds net's
// lock.
int postToMembersKeepingInGroupHistory(const Identity &from, Database &net,
    const GroupHistoryEntry &entry, const std::vector<std::string> &recipients,
    const std::string &kind, std::string_view bodyText);
// The recipient's copies of the group's messages older than (beforeTs, beforeClientMessageId)
// by server time, then client message id (without an id: older than beforeTs), newest first.
// The items open with openItem like mailbox items.
std::vector<StoredItem> groupHistoryBefore(Database &net, const std::string &groupId,
    const std::string &recipient, std::int64_t beforeTs,
    const std::optional<std::string> &beforeClientMessageId, int limit);
// Drops the server's copies of a sender's group message (a recall), and its shared body once no
// mailbox holds a copy. The caller holds net's lock.
void forgetInGroupHistory(Database &net, const std::string &groupId, const std::string &sender,
    const std::string &clientMessageId);
// The client message id of a group message the server knows by its server id.
std::optional<std::string> groupHistoryClientId(
    Database &net, const std::string &groupId, const std::string &serverMessageId);

} // namespace qmcore::net
