#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/identity.h"

#include "infra/reply.h"
#include "infra/store.h"
#include "net/items.h"

namespace qmcore::net {

// Group-wide items: one notice to all of a group's members, whose cost does not grow with the
// group (a join through a link tells every member by one item). Not sealed: such an item
// carries only what the directory holds in the clear (who is in which group); it is signed by
// its sender over "qm-group-item-1" "\n" sender "\n" group "\n" kind "\n" item_id "\n"
// sent_at "\n" body, and read by each member's core after its mailbox. The caller holds net's
// lock.
void postToGroup(const Identity &from, Database &net, const std::string &groupId,
    const std::string &kind, const Json &body);
// The group-wide items of the groups userId is a member of, posted since the member joined, and
// of the groups userId was removed from or left, posted before that; after the item numbered
// after, not userId's own; at most limit, in the order they were posted.
std::vector<StoredItem> groupItemsAfter(
    Database &net, const std::string &userId, std::int64_t after, int limit);
// Checks a group-wide item's signature by its sender; its body, or nothing with the reason.
std::optional<std::string> openGroupItem(Database &net, const StoredItem &item, std::string &why);

} // namespace qmcore::net
