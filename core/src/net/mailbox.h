#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/identity.h"

#include "infra/reply.h"
#include "infra/store.h"
#include "net/sealing.h"

namespace qmcore::session {
struct Account;
}

// The mailboxes of the network database: each user's items, sealed to them and signed by their
// senders (sealing.h), read by the user's core in the order they were posted (inbox.cpp).
namespace qmcore::net {

// Posts one item into a user's mailbox, sealed to them and signed by the account. The caller
// holds net's lock. Throws MethodError(CodeTooLarge) for a body over kMaxItemBytes and
// NoValidKey when the recipient has no valid key in the directory.
void post(const session::Account &from, Database &net, const std::string &recipient,
    const std::string &kind, const Json &body);
// The same with the body's text, item identifier and time given: for tests and tools that
// write items as a hostile peer would.
void postText(const Identity &from, Database &net, const std::string &recipient,
    const std::string &kind, std::string_view bodyText, const std::string &itemId,
    std::int64_t sentAt);
// Writes one item already sealed (a copy of a shared body, shared_body.h, has no signature of
// its own). The caller holds net's lock.
void insertMailbox(const Identity &from, Database &net, const std::string &recipient,
    const std::string &kind, const std::string &itemId, std::int64_t sentAt, const Sealed &sealed);

// Checks the item's signature and opens its body for the recipient, in either form (sealed to
// the recipient alone, or a copy of a shared body); the body's text, or nothing with the reason
// in why.
std::optional<std::string> openItem(
    const Identity &me, Database &net, const StoredItem &item, std::string &why);

} // namespace qmcore::net
