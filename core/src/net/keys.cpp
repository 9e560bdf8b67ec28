#include "net/keys.h"

#include <map>
#include <mutex>

#include "account/identity.h"

namespace qmcore::net {

namespace {

// Keys checked before, by the texts they were read from: a group's thousands of recipients
// are not checked again on every message. A changed row is checked afresh.
struct CheckedKeys
{
    std::mutex mutex;
    std::map<std::string, Keys> byRow;
};

CheckedKeys &checkedKeys()
{
    static auto *state = new CheckedKeys;
    return *state;
}

} // namespace

std::optional<KeyRow> keyRowOf(Database &net, const std::string &userId)
{
    Statement query = net.prepare("SELECT identity_public_key, prekey_public_key, prekey_signature"
                                  " FROM users WHERE user_id = ?1");
    query.bind(1, userId);
    if (!query.step())
        return std::nullopt;
    return KeyRow {query.text(0), query.text(1), query.text(2)};
}

// The keys of a row, checked (or found checked before). Touches no store: safe on any thread.
std::optional<Keys> checkedKeysOf(const std::string &userId, const KeyRow &k)
{
    const std::string row = userId + "\n" + k.identity + "\n" + k.prekey + "\n" + k.signature;
    {
        CheckedKeys &cache = checkedKeys();
        std::lock_guard lock(cache.mutex);
        if (const auto it = cache.byRow.find(row); it != cache.byRow.end())
            return it->second;
    }
    Keys keys;
    std::array<unsigned char, crypto_sign_BYTES> signature {};
    if (!fromBase64(k.identity, keys.sign) || !fromBase64(k.prekey, keys.box)
        || !fromBase64(k.signature, signature))
        return std::nullopt;
    if (base58(keys.sign) != userId
        || crypto_sign_verify_detached(
               signature.data(), keys.box.data(), keys.box.size(), keys.sign.data())
            != 0)
        return std::nullopt;
    CheckedKeys &cache = checkedKeys();
    std::lock_guard lock(cache.mutex);
    if (cache.byRow.size() >= kMaxCachedKeys)
        cache.byRow.clear();
    cache.byRow.emplace(row, keys);
    return keys;
}

std::optional<Keys> keysOf(Database &net, const std::string &userId)
{
    const std::optional<KeyRow> row = keyRowOf(net, userId);
    if (!row)
        return std::nullopt;
    return checkedKeysOf(userId, *row);
}

} // namespace qmcore::net
