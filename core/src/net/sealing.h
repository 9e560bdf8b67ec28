#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sodium.h>

#include "account/identity.h"

#include "infra/store.h"
#include "net/items.h"
#include "net/keys.h"

// An item's body is its JSON text sealed to the recipient and authenticated to the sender:
// crypto_box (X25519, XSalsa20-Poly1305) from the sender's pre-key to the recipient's, a fresh
// nonce in front. Each pre-key counts only with its signature by the user's identity key, and an
// identity key only when its Base58 form is the user's identifier (keys.h). The signature is the
// sender's Ed25519 signature of
//   "qm-item-2" "\n" sender "\n" recipient "\n" kind "\n" item_id "\n" sent_at "\n" body
// so that an item cannot be sent to another recipient, changed, or passed off as a new one: the
// receiver keeps the item identifiers it has seen and refuses items far from its clock.
namespace qmcore::net {

// What a post throws when the recipient's row in the directory has no valid key: nothing can
// be sealed to them.
struct NoValidKey : std::runtime_error
{
    NoValidKey() : std::runtime_error("the recipient has no valid key in the network directory") { }
};

// Throws MethodError(CodeTooLarge) for a body over kMaxItemBytes.
void requireItemSize(std::string_view bodyText);

// The sender's Ed25519 signature of a text, in base64.
std::string signText(const Identity &from, const std::string &message);

// Seals bytes from the sender's pre-key to the recipient's under a fresh nonce: out (of
// crypto_box_NONCEBYTES + crypto_box_MACBYTES + bytes.size() bytes) takes the nonce, then the box.
// Touches no store: safe on any thread.
void boxTo(const Identity &from, const Keys &to, std::span<const unsigned char> bytes,
    std::span<unsigned char> out);

// The body sealed to the recipient and the signature over the item. Throws as requireItemSize,
// and NoValidKey when the recipient has no valid key in the directory.
Sealed seal(const Identity &from, Database &net, const std::string &recipient,
    const std::string &kind, std::string_view bodyText, const std::string &itemId,
    std::int64_t sentAt);

// The sender's keys when the item's signature over message verifies with them; else nothing,
// with why.
std::optional<Keys> signerOf(
    Database &net, const StoredItem &item, const std::string &message, std::string &why);

// The secret key of mine that a copy was sealed to, by its pre-key's base64; null (with why)
// when it is malformed or a pre-key this account no longer has.
const unsigned char *mySecretFor(const Identity &me, const std::string &prekeyText, std::string &why);

// Checks the signature of an item sealed to me alone and opens its body; the body's text, or
// nothing with the reason in why. Items of a shared body open with openShared (shared_body.h).
std::optional<std::string> openSealed(
    const Identity &me, Database &net, const StoredItem &item, std::string &why);

} // namespace qmcore::net
