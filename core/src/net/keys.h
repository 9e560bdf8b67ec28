#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include <sodium.h>

#include "infra/store.h"

// The users' keys as the directory holds them, and their checks: the identity key must be the one
// the identifier names (its Base58 form), the pre-key must carry the identity key's signature.
// Rows checked before are kept by their texts, so that a group's thousands of recipients are not
// checked again on every message.
namespace qmcore::net {

// A user's keys, checked.
struct Keys
{
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> sign {};
    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> box {};
};

// A user's row of keys as the directory holds it.
struct KeyRow
{
    std::string identity;
    std::string prekey;
    std::string signature;
};

// How many checked rows (and sealing steps, sealing.cpp) are kept before the cache starts afresh.
inline constexpr std::size_t kMaxCachedKeys = 100000;

std::optional<KeyRow> keyRowOf(Database &net, const std::string &userId);
// The keys of a row, checked (or found checked before). Touches no store: safe on any thread.
std::optional<Keys> checkedKeysOf(const std::string &userId, const KeyRow &k);
// The user's keys read from the directory and checked; nothing when the row is missing or fails.
std::optional<Keys> keysOf(Database &net, const std::string &userId);

// Decodes base64 of exactly N bytes.
template<std::size_t N> bool fromBase64(const std::string &text, std::array<unsigned char, N> &out)
{
    std::size_t length = 0;
    return sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
               nullptr, sodium_base64_VARIANT_ORIGINAL)
        == 0
        && length == N;
}

} // namespace qmcore::net
