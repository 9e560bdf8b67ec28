#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "infra/store.h"

// The calls this side signalled with each friend, kept in the account store: an offer sent or
// received names its call. A call line a peer's core sends counts only for such a call, once
// each kind, and only from the party that can have made it.
namespace qmcore::calls {

// Notes an offer of the call with peer, sent by this user (outgoing) or received from peer.
// Inside a transaction, db's lock held; a call noted before stays as it was.
void rememberCall(Database &db, const std::string &peer, const std::string &callId, bool outgoing,
    std::int64_t atMs);

// The newest call noted with peer that a line of that type can be of: one this user made for
// "started", one peer made for "declined" and "busy", either for "ended". The caller holds db's
// lock.
std::optional<std::string> latestCallWith(
    Database &db, const std::string &peer, const std::string &lineType);

} // namespace qmcore::calls
