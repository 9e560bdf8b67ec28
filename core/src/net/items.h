#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "infra/store.h"

// An item as the network database stores it (the mailbox, the group history, the group-wide
// items) and as its readers take it out: bounded in size before anything is loaded.
namespace qmcore::net {

// The largest body of an item before sealing; larger ones are neither posted nor read. A message
// at the outbox's caps (content and metadata, escaped as JSON) fits.
inline constexpr std::size_t kMaxItemBytes = 512 * 1024;
// The same as the mailbox holds it: "<sender pre-key>.<recipient pre-key>.<nonce, sealed body,
// tag>", each part in padded base64. What a sender may post is exactly what a receiver reads.
constexpr std::size_t base64Chars(std::size_t bytes)
{
    return (bytes + 2) / 3 * 4;
}
inline constexpr std::size_t kMaxSealedItemBytes = 2 * (base64Chars(crypto_box_PUBLICKEYBYTES) + 1)
    + base64Chars(crypto_box_NONCEBYTES + kMaxItemBytes + crypto_box_MACBYTES);

// An item as the mailbox holds it; body is empty (and tooLarge set) when it was over
// kMaxSealedItemBytes or not stored as bytes, and then never loaded.
struct StoredItem
{
    std::int64_t seq = 0;
    std::string sender;
    std::string kind;
    std::string itemId;
    std::int64_t sentAt = 0;
    std::string body;
    std::string signature;
    bool tooLarge = false;
    // A group-wide item: the group it went to (empty for a mailbox item).
    std::string groupId;
};

// A sealed body and the signature over its item, as a row stores them.
struct Sealed
{
    std::string body;
    std::string signature;
};

inline std::span<const unsigned char> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const unsigned char *>(text.data()), text.size()};
}

// The sealed body as a reader selects it: the bytes when the column holds a BLOB of at most
// kMaxSealedItemBytes (bound to the statement's parameter of that number), else NULL, measured
// without the value being loaded.
std::string boundedBody(int parameter);
// The body of that column, "" when it is NULL.
std::string bodyOf(const Statement &row, int column);
// An item's sender, kind, item id, sent_at, body (as boundedBody selects it) and signature, in
// that order from the row's column first (its seq and group are the caller's).
StoredItem readItem(const Statement &row, int first);

} // namespace qmcore::net
