#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sodium.h>

#include "account/identity.h"

#include "infra/store.h"
#include "net/sealing.h"

// A message to a group's members is sealed once instead of to each: its body under a fresh key
// (crypto_secretbox) in group_bodies, and each member's copy holds only that key, sealed to the
// member with crypto_box from the sender's pre-key: "g:<seq>.<recipient pre-key>.<sealed key>".
// The copies in the mailbox share one item identifier, those in the history another; for each
// the sender signs once
//   "qm-item-3" "\n" sender "\n" group "\n" kind "\n" item_id "\n" sent_at "\n"
//   sender pre-key "\n" sealed body
// and the seal of the key binds each copy to its recipient (and to the sender's pre-key that the
// signature names).
namespace qmcore::net {

// A shared body's form in a member's copy: "g:<seq>.<recipient pre-key>.<nonce, sealed key,
// tag>"; the prefix is outside base64's alphabet, so no copy of the other forms starts so.
inline constexpr std::string_view kSharedPrefix = "g:";
// The key of a shared body as sealed to one member.
inline constexpr std::size_t kSealedKeyBytes
    = crypto_box_NONCEBYTES + crypto_box_MACBYTES + crypto_secretbox_KEYBYTES;

// A stored shared body: what each member's copy starts with ("g:<seq>."), the identifiers of the
// mailbox's and the history's copies and their time.
struct SharedBody
{
    std::string prefix;
    std::string mailboxItemId;
    std::string historyItemId;
    std::int64_t sentAt = 0;
};

// Seals bodyText under key (fresh, the caller's to seal to each member and wipe) and stores it
// with the sender's signatures for both sets of copies. The caller holds net's lock and has
// checked the body's size (requireItemSize).
SharedBody storeSharedBody(const Identity &from, Database &net, const std::string &groupId,
    const std::string &clientMessageId, const std::string &kind, std::string_view bodyText,
    const std::array<unsigned char, crypto_secretbox_KEYBYTES> &key);

// A member's copy of a shared body: the body the sender signed for this copy's identifier,
// opened with the key sealed to me; nothing with the reason in why.
std::optional<std::string> openShared(
    const Identity &me, Database &net, const StoredItem &item, std::string &why);

// The history lets go of a sender's group message (a recall): its shared body goes once no
// mailbox holds a copy (delivered, a copy is followed by the recall). The caller holds net's
// lock.
void releaseSharedBody(Database &net, const std::string &groupId, const std::string &sender,
    const std::string &clientMessageId);
// Drops the shared bodies of recalled messages whose last mailbox copy has gone. The caller
// holds net's lock.
void forgetDeliveredBodies(Database &net);

} // namespace qmcore::net
