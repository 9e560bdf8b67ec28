/*
 * Seals item bodies with crypto_box between pre-keys, signs items with Ed25519, and verifies and
 * opens them on receipt. seal checks the size, fetches the recipient's keys from the directory and
 * passes them to sealTo, which boxes through boxTo and signs the finished body text. openSealed
 * rebuilds the same signed text from the stored item, verifies it with signerOf, then finds the
 * matching secret pre-key with mySecretFor. X25519 shared keys are cached for the whole process
 * under a mutex, keyed by the pair of public pre-keys.
 */
#include "net/sealing.h"

#include <array>
#include <map>
#include <mutex>
#include <vector>

#include "infra/reply.h"

namespace qmcore::net {

namespace {

std::string signedText(const std::string &sender, const std::string &recipient,
    const std::string &kind, const std::string &itemId, std::int64_t sentAt,
    std::string_view body)
{
    std::string text;
    // The 40 spare bytes cover the label, the six newlines and up to 20 digits of the time.
    text.reserve(sender.size() + recipient.size() + kind.size() + itemId.size() + body.size() + 40);
    // For sender A, recipient B, kind k, id 7, time 1000 and body X, the text is
    // "qm-item-2\nA\nB\nk\n7\n1000\nX".
    text.append("qm-item-2\n").append(sender).append("\n").append(recipient).append("\n");
    text.append(kind).append("\n").append(itemId).append("\n").append(std::to_string(sentAt));
    text.append("\n").append(body);
    return text;
}

// The shared keys of crypto_box (the X25519 step) between one of this process's pre-keys and a
// recipient's, kept while both stay: sealing to a group's members costs one step each, once.
struct SharedKeys
{
    // Both the lookup and the insert in sharedKeyOf take this mutex.
    std::mutex mutex;
    // Keyed by the sender's public pre-key bytes followed by the recipient's box key bytes.
    std::map<std::string, std::array<unsigned char, crypto_box_BEFORENMBYTES>> byPair;
    ~SharedKeys()
    {
        // Wipes every cached key when the process-wide state is destroyed.
        for (auto &[pair, key] : byPair)
            sodium_memzero(key.data(), key.size());
    }
};

SharedKeys &sharedKeys()
{
    // A function-local static, built once on first use and destroyed at exit, when its destructor
    // wipes the keys.
    static SharedKeys state;
    return state;
}

// Returns a copy, which callers wipe. If two threads miss the cache at once, both compute the same
// key; emplace keeps the first entry and leaves the map unchanged on the second.
std::array<unsigned char, crypto_box_BEFORENMBYTES> sharedKeyOf(const Identity &from, const Keys &to)
{
    std::string pair(reinterpret_cast<const char *>(from.prekeyPublicKey.data()),
        from.prekeyPublicKey.size());
    pair.append(reinterpret_cast<const char *>(to.box.data()), to.box.size());
    SharedKeys &cache = sharedKeys();
    {
        std::lock_guard lock(cache.mutex);
        if (const auto it = cache.byPair.find(pair); it != cache.byPair.end())
            return it->second;
    }
    // Worked out outside the lock: the threads sealing to a group's members do so side by side.
    std::array<unsigned char, crypto_box_BEFORENMBYTES> key {};
    if (crypto_box_beforenm(key.data(), to.box.data(), from.prekeySecretKey.data()) != 0)
        throw std::runtime_error("the item cannot be sealed");
    std::lock_guard lock(cache.mutex);
    // At the limit, the whole map is wiped and emptied instead of trimmed, so its size never
    // exceeds kMaxCachedKeys.
    if (cache.byPair.size() >= kMaxCachedKeys) {
        for (auto &[p, k] : cache.byPair)
            sodium_memzero(k.data(), k.size());
        cache.byPair.clear();
    }
    cache.byPair.emplace(pair, key);
    return key;
}

// The sender's signature over an item (see sealing.h), in base64.
std::string signItem(const Identity &from, const std::string &recipient, const std::string &kind,
    const std::string &itemId, std::int64_t sentAt, std::string_view body)
{
    // The signed text names from.userId as sender, so the signature is tied to this identity.
    return signText(from, signedText(from.userId, recipient, kind, itemId, sentAt, body));
}

Keys recipientKeys(Database &net, const std::string &recipient)
{
    // With no usable key in the directory, nothing can be sealed, so the post fails with
    // NoValidKey.
    const std::optional<Keys> keys = keysOf(net, recipient);
    if (!keys)
        throw NoValidKey();
    return *keys;
}

// The body sealed to the recipient's keys and the signature over the item. Touches no store:
// safe on any thread.
Sealed sealTo(const Identity &from, const Keys &keys, const std::string &recipient,
    const std::string &kind, std::string_view bodyText, const std::string &itemId,
    std::int64_t sentAt)
{
    // Sized for nonce, tag and body: a 100-byte body takes 24 + 16 + 100 = 140 bytes.
    std::vector<unsigned char> sealed(
        crypto_box_NONCEBYTES + crypto_box_MACBYTES + bodyText.size());
    boxTo(from, keys,
        {reinterpret_cast<const unsigned char *>(bodyText.data()), bodyText.size()}, sealed);
    Sealed out;
    // The pre-keys it was sealed with travel with it (under the sender's signature), so that it
    // still opens after either side has rotated its pre-key.
    out.body = base64(from.prekeyPublicKey) + "." + base64(keys.box) + "." + base64(sealed);
    // The check applies to the final text, both base64 pre-keys included. The plain body was
    // already bounded by requireItemSize, so going over is treated as a logic error.
    if (out.body.size() > kMaxSealedItemBytes)
        throw std::logic_error("a sealed item is larger than receivers read");
    // The signature covers the body as sent, pre-keys included, so replacing either pre-key breaks
    // verification.
    out.signature = signItem(from, recipient, kind, itemId, sentAt, out.body);
    return out;
}

} // namespace

void boxTo(const Identity &from, const Keys &to, std::span<const unsigned char> bytes,
    std::span<unsigned char> out)
{
    // The random nonce fills the front of out and then serves as the box's nonce, so it travels
    // with the ciphertext. out must hold nonce, tag and bytes.
    randombytes_buf(out.data(), crypto_box_NONCEBYTES);
    std::array<unsigned char, crypto_box_BEFORENMBYTES> shared = sharedKeyOf(from, to);
    const int failed = crypto_box_easy_afternm(
        out.data() + crypto_box_NONCEBYTES, bytes.data(), bytes.size(), out.data(), shared.data());
    // The copy of the shared key is wiped before the result is checked, so it is wiped even when
    // sealing throws.
    sodium_memzero(shared.data(), shared.size());
    if (failed != 0)
        throw std::runtime_error("the item cannot be sealed");
}

std::string signText(const Identity &from, const std::string &message)
{
    std::array<unsigned char, crypto_sign_BYTES> signature {};
    // The signature length output is not needed, since a detached Ed25519 signature is always
    // crypto_sign_BYTES.
    crypto_sign_detached(signature.data(), nullptr,
        reinterpret_cast<const unsigned char *>(message.data()), message.size(),
        from.signSecretKey.data());
    return base64(signature);
}

void requireItemSize(std::string_view bodyText)
{
    // The limit in the message is in whole KiB, rounded down by integer division.
    if (bodyText.size() > kMaxItemBytes)
        throw MethodError(CodeTooLarge,
            "the item is too large to send (at most " + std::to_string(kMaxItemBytes / 1024)
                + " KiB)");
}

Sealed seal(const Identity &from, Database &net, const std::string &recipient,
    const std::string &kind, std::string_view bodyText, const std::string &itemId,
    std::int64_t sentAt)
{
    // The size is checked before the directory is read, so an oversized body fails without a
    // lookup.
    requireItemSize(bodyText);
    const Keys keys = recipientKeys(net, recipient);
    return sealTo(from, keys, recipient, kind, bodyText, itemId, sentAt);
}

std::optional<Keys> signerOf(
    Database &net, const StoredItem &item, const std::string &message, std::string &why)
{
    // The keys come from the directory by item.sender, so the signature is checked only against
    // the sender the item claims.
    std::optional<Keys> keys = keysOf(net, item.sender);
    if (!keys) {
        why = "the sender has no valid key";
        return std::nullopt;
    }
    std::array<unsigned char, crypto_sign_BYTES> signature {};
    // A signature that does not decode and one that does not verify give the same reason.
    if (!fromBase64(item.signature, signature)
        || crypto_sign_verify_detached(signature.data(),
               reinterpret_cast<const unsigned char *>(message.data()), message.size(),
               keys->sign.data())
            != 0) {
        why = "the signature does not verify";
        return std::nullopt;
    }
    return keys;
}

const unsigned char *mySecretFor(const Identity &me, const std::string &prekeyText, std::string &why)
{
    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> prekey {};
    if (!fromBase64(prekeyText, prekey)) {
        why = "the body is malformed";
        return nullptr;
    }
    // Only the current pre-key and, when hasPreviousPrekey is set, the one before it are matched.
    // The returned pointer refers into me and lives as long as me.
    if (prekey == me.prekeyPublicKey)
        return me.prekeySecretKey.data();
    if (me.hasPreviousPrekey && prekey == me.previousPrekeyPublicKey)
        return me.previousPrekeySecretKey.data();
    why = "it is sealed to a pre-key this account no longer has";
    return nullptr;
}

std::optional<std::string> openSealed(
    const Identity &me, Database &net, const StoredItem &item, std::string &why)
{
    const std::optional<Keys> keys = signerOf(net, item,
        signedText(item.sender, me.userId, item.kind, item.itemId, item.sentAt, item.body), why);
    if (!keys)
        return std::nullopt;
    // "<sender pre-key>.<recipient pre-key>.<sealed>", or only the sealed part (made before
    // pre-keys rotated: the sender's current pre-key and mine).
    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> senderPrekey = keys->box;
    const unsigned char *mySecret = me.prekeySecretKey.data();
    std::string_view sealedText = item.body;
    // The original base64 alphabet has no dot, so the first dot marks the end of the sender's
    // pre-key.
    if (const std::size_t first = sealedText.find('.'); first != std::string_view::npos) {
        const std::size_t second = sealedText.find('.', first + 1);
        // A body with a single dot is malformed, for example "A.B".
        if (second == std::string_view::npos
            || !fromBase64(std::string(sealedText.substr(0, first)), senderPrekey)) {
            why = "the body is malformed";
            return std::nullopt;
        }
        mySecret = mySecretFor(
            me, std::string(sealedText.substr(first + 1, second - first - 1)), why);
        if (!mySecret)
            return std::nullopt;
        sealedText = sealedText.substr(second + 1);
    }
    // The base64 text's length is always at least its decoded length, so the buffer cannot be too
    // small.
    std::vector<unsigned char> sealed(sealedText.size());
    std::size_t length = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), sealedText.data(), sealedText.size(),
            nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || length < crypto_box_NONCEBYTES + crypto_box_MACBYTES) {
        why = "the body is malformed";
        return std::nullopt;
    }
    // The plain text is the decoded length less nonce and tag: 140 bytes give 100.
    std::string text(length - crypto_box_NONCEBYTES - crypto_box_MACBYTES, '\0');
    // The nonce is the first 24 bytes, and the box follows it.
    if (crypto_box_open_easy(reinterpret_cast<unsigned char *>(text.data()),
            sealed.data() + crypto_box_NONCEBYTES, length - crypto_box_NONCEBYTES, sealed.data(),
            senderPrekey.data(), mySecret)
        != 0) {
        why = "the body does not open";
        return std::nullopt;
    }
    return text;
}

} // namespace qmcore::net
