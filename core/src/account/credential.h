#pragma once

#include <cstdint>
#include <string>

#include "account/identity.h"

// A message's credential: its sender's Ed25519 signature over what identifies and makes the
// message, made by the sender's core as it sends it and kept with the message on both sides.
// The signed text is
//   "qm-message-1" then, each as <byte length> ":" <bytes> "\n": sender, chat type, conversation
//   (a private message's recipient, a group's identifier), client message id, content type,
//   time (decimal milliseconds), content
// so that no field can borrow bytes from its neighbour. A poll's live state (counts, the
// reader's own votes, open or closed, its creator as the directory says) is kept current by
// the cores, never by its sender: it is left out of the signed content.
//
// The key that checks a signature is the sender's identifier itself (Base58 of the public key):
// nothing from the network directory is needed, or trusted, to check one.
namespace qmcore::credential {

struct Fields
{
    std::string senderId;
    std::string chatType;     // "P" or "G"
    std::string conversation; // the recipient of a private message, else the group
    std::string clientMessageId;
    std::string contentType;
    std::int64_t timestamp = 0;
    std::string content;
};

// The conversation as a signature names it, from a stored message's chat (this account's view:
// a private chat is named after the peer) and sender.
std::string conversationOf(const std::string &me, const std::string &chatType,
    const std::string &chatId, const std::string &senderId);

// The signature of the fields by the identity (base64, 88 characters).
std::string sign(const Identity &signer, const Fields &fields);

// Whether signature (base64) is the signature of the fields by their sender's key.
bool verify(const Fields &fields, const std::string &signature);

// The fingerprint of the key a user identifier names, as the detail sheet shows it: its 32
// bytes in upper-case hex, four digits a group, four groups a line; "" when the identifier
// names no key.
std::string fingerprint(const std::string &userId);

} // namespace qmcore::credential
