#pragma once

#include <cstdint>
#include <string>

#include "infra/store.h"
#include "methods/methods.h"

// The calls this side signalled with each friend, kept in the account store: an offer sent, or
// one received that rang here, names its call; the answer, sent or received, marks it answered.
// A call line counts only for such a call, from the party that can have made it: the caller's
// start once, and one outcome (declined, busy or ended) in all, whichever side wrote it first.
namespace qmcore::calls {

// Notes an offer of the call with peer, sent by this user (outgoing) or received from peer that
// rang. Inside a transaction, db's lock held; a call noted before stays as it was (false).
bool rememberCall(Database &db, const std::string &peer, const std::string &callId, bool outgoing,
    std::int64_t atMs);

// Takes back a call just noted whose offer could not be sent. Inside a transaction, db's lock
// held.
void forgetCall(Database &db, const std::string &peer, const std::string &callId);

// What a signal from peer that the inbox let through tells of its call: an offer that rang (it
// pushed callIncoming) is noted, an answer marks this user's call with peer answered now. Inside
// the inbox's transaction, db's lock held.
void noteReceivedSignal(
    Database &db, const std::string &peer, const Json &body, const Signalled &events);

} // namespace qmcore::calls
