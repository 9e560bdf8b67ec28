/*
 * Creates, rotates, writes and reads a user's identity: an Ed25519 signing key pair, whose public
 * key in Base58 is the user identifier, and an X25519 pre-key pair signed by that key. Creation
 * and rotation all end in finishIdentity, which draws a fresh pre-key, signs it and sets the
 * identifier. identityText writes the identity as JSON; readIdentity reads such a text back only
 * after checking each secret key against its public key, the pre-key signature and the identifier.
 * Both wipe the secret members of their JSON tree.
 */
#include "account/identity.h"

#include <stdexcept>
#include <vector>

#include "infra/reply.h"
#include "infra/text.h"

namespace qmcore {

namespace {

// The members of the identity text that hold secret keys; wiped after use.
constexpr const char *kSecretMembers[]
    = {"sign_secret_key", "prekey_secret_key", "previous_prekey_secret_key"};

constexpr std::string_view kBase58Alphabet
    = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

void ensureSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

// Decodes base64 of exactly out.size() bytes.
bool decodeBase64(const std::string &text, std::span<unsigned char> out)
{
    std::size_t length = 0;
    // A result longer than out makes the call fail and a shorter one fails the length check, so
    // only an exact size passes.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
            nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return false;
    return length == out.size();
}

// Thrown by the member readers and caught only in readIdentity, which turns it into its why text.
struct Refusal
{
    std::string reason;
};

const Json &member(const Json &object, const char *key)
{
    const auto it = object.find(key);
    // A member set to null counts as missing.
    if (it == object.end() || it->is_null())
        throw Refusal {std::string("missing ") + key};
    return *it;
}

std::string textMember(const Json &object, const char *key)
{
    const Json &value = member(object, key);
    if (!value.is_string())
        throw Refusal {std::string(key) + " is not a text"};
    return value.get<std::string>();
}

void keyMember(const Json &object, const char *key, std::span<unsigned char> out)
{
    std::string text = textMember(object, key);
    const bool ok = decodeBase64(text, out);
    // The text still holds key material, so it is wiped before any refusal is thrown.
    wipe(text);
    if (!ok)
        throw Refusal {
            std::string(key) + " is not base64 of " + std::to_string(out.size()) + " bytes"};
}

} // namespace

std::string base58(std::span<const unsigned char> bytes)
{
    std::size_t zeros = 0;
    // Leading zero bytes become leading '1's, the rule keyOf reads back.
    while (zeros < bytes.size() && bytes[zeros] == 0)
        ++zeros;
    // Digits in base 58, least significant first.
    std::vector<unsigned char> digits;
    // A byte needs about 1.37 Base58 digits (log 256 / log 58).
    digits.reserve(bytes.size() * 138 / 100 + 1);
    for (std::size_t i = zeros; i < bytes.size(); ++i) {
        unsigned carry = bytes[i];
        for (unsigned char &digit : digits) {
            // digits = digits * 256 + byte; carry stays below 58 * 256 + 256. For bytes 00 01 the
            // zero gives "1" and the 1 gives "2": "12".
            carry += unsigned(digit) << 8;
            digit = static_cast<unsigned char>(carry % 58);
            carry /= 58;
        }
        while (carry > 0) {
            digits.push_back(static_cast<unsigned char>(carry % 58));
            carry /= 58;
        }
    }
    std::string out(zeros, '1');
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        out += kBase58Alphabet[*it];
    return out;
}

std::string base64(std::span<const unsigned char> bytes)
{
    const std::size_t size
        = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(size, '\0');
    sodium_bin2base64(
        out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts a terminating NUL; dropping it leaves 88 characters for a 64-byte
    // signature.
    out.resize(size - 1);
    return out;
}

namespace {

Identity finishIdentity(Identity identity)
{
    // Each path draws a fresh random pre-key pair here, even from a seed, and signs its public key
    // with the signing secret key.
    if (crypto_box_keypair(identity.prekeyPublicKey.data(), identity.prekeySecretKey.data()) != 0
        || crypto_sign_detached(identity.prekeySignature.data(), nullptr,
               identity.prekeyPublicKey.data(), identity.prekeyPublicKey.size(),
               identity.signSecretKey.data())
            != 0)
        throw std::runtime_error("key generation failed");
    identity.userId = base58(identity.signPublicKey);
    // Zero means no time was set, so the pre-key dates from creation; a rotation with now 0 falls
    // back to createTime too.
    if (identity.prekeyCreateTime == 0)
        identity.prekeyCreateTime = identity.createTime;
    return identity;
}

} // namespace

Identity createIdentity(const std::string &nickname, std::int64_t createTime)
{
    ensureSodium();
    Identity identity;
    identity.nickname = nickname;
    identity.createTime = createTime;
    if (crypto_sign_keypair(identity.signPublicKey.data(), identity.signSecretKey.data()) != 0)
        throw std::runtime_error("key generation failed");
    return finishIdentity(std::move(identity));
}

Identity createIdentityFromSeed(
    const std::string &nickname, std::int64_t createTime, std::span<const unsigned char, 32> seed)
{
    ensureSodium();
    Identity identity;
    identity.nickname = nickname;
    identity.createTime = createTime;
    // The same seed gives the same signing pair and so the same identifier; the pre-key still
    // differs each time.
    if (crypto_sign_seed_keypair(
            identity.signPublicKey.data(), identity.signSecretKey.data(), seed.data())
        != 0)
        throw std::runtime_error("key generation failed");
    return finishIdentity(std::move(identity));
}

Identity withRotatedPrekey(const Identity &identity, std::int64_t now)
{
    ensureSodium();
    Identity rotated = identity;
    // Only one previous pre-key is kept: the current one moves here and any earlier previous key
    // is replaced. The signing key, and so the identifier, stays.
    rotated.hasPreviousPrekey = true;
    rotated.previousPrekeyPublicKey = identity.prekeyPublicKey;
    rotated.previousPrekeySecretKey = identity.prekeySecretKey;
    rotated.prekeyCreateTime = now;
    return finishIdentity(std::move(rotated));
}

std::string identityText(const Identity &identity)
{
    Json out = Json::object();
    out["version"] = Identity::kVersion;
    out["user_id"] = identity.userId;
    out["nickname"] = identity.nickname;
    out["create_time"] = identity.createTime;
    out["sign_public_key"] = base64(identity.signPublicKey);
    out["sign_secret_key"] = base64(identity.signSecretKey.span());
    out["prekey_public_key"] = base64(identity.prekeyPublicKey);
    out["prekey_secret_key"] = base64(identity.prekeySecretKey.span());
    out["prekey_signature"] = base64(identity.prekeySignature);
    // Written only when it differs; readIdentity falls back to create_time when it is absent, so
    // the value comes back the same.
    if (identity.prekeyCreateTime != identity.createTime)
        out["prekey_create_time"] = identity.prekeyCreateTime;
    if (identity.hasPreviousPrekey) {
        out["previous_prekey_public_key"] = base64(identity.previousPrekeyPublicKey);
        out["previous_prekey_secret_key"] = base64(identity.previousPrekeySecretKey.span());
    }
    std::string text = dumpJson(out);
    // The returned text still holds the secrets; only the copies in the JSON tree are wiped.
    for (const char *secret : kSecretMembers)
        if (out.contains(secret))
            wipe(out[secret].get_ref<std::string &>());
    return text;
}

std::optional<Identity> readIdentity(std::string_view text, std::string *why)
{
    try {
        ensureSodium();
        Json json;
        try {
            json = Json::parse(text);
        } catch (const Json::exception &) {
            throw Refusal {"not JSON"};
        }
        if (!json.is_object())
            throw Refusal {"not a JSON object"};
        // Declared right after parsing, so its destructor wipes the secret members on every way
        // out, refusal or success.
        struct Wiper
        {
            Json &json;
            ~Wiper()
            {
                for (const char *secret : kSecretMembers) {
                    const auto it = json.find(secret);
                    if (it != json.end() && it->is_string())
                        wipe(it->get_ref<std::string &>());
                }
            }
        } wiper {json};

        const Json &version = member(json, "version");
        if (!version.is_number_integer() || version.get<std::int64_t>() != Identity::kVersion)
            throw Refusal {"unsupported version"};
        Identity identity;
        identity.userId = textMember(json, "user_id");
        identity.nickname = textMember(json, "nickname");
        const Json &created = member(json, "create_time");
        if (!created.is_number_integer() || created.get<std::int64_t>() < 0)
            throw Refusal {"create_time is not an integer >= 0"};
        identity.createTime = created.get<std::int64_t>();
        keyMember(json, "sign_public_key", identity.signPublicKey);
        keyMember(json, "sign_secret_key",
            {identity.signSecretKey.data(), identity.signSecretKey.size()});
        keyMember(json, "prekey_public_key", identity.prekeyPublicKey);
        keyMember(json, "prekey_secret_key",
            {identity.prekeySecretKey.data(), identity.prekeySecretKey.size()});
        keyMember(json, "prekey_signature", identity.prekeySignature);

        std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> derivedSign {};
        // The public half stored inside the secret key must match sign_public_key.
        crypto_sign_ed25519_sk_to_pk(derivedSign.data(), identity.signSecretKey.data());
        if (sodium_memcmp(derivedSign.data(), identity.signPublicKey.data(), derivedSign.size())
            != 0)
            throw Refusal {"sign_secret_key does not belong to sign_public_key"};
        // The secret key's seed must also give the key pair it carries.
        SecretBytes<crypto_sign_SECRETKEYBYTES> rebuilt;
        std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> rebuiltPublic {};
        // The first 32 bytes of a libsodium signing secret key are its seed; rebuilding from it
        // catches a secret key whose seed and public half disagree.
        crypto_sign_seed_keypair(
            rebuiltPublic.data(), rebuilt.data(), identity.signSecretKey.data());
        if (sodium_memcmp(rebuiltPublic.data(), identity.signPublicKey.data(), rebuiltPublic.size())
            != 0)
            throw Refusal {"sign_secret_key does not belong to sign_public_key"};

        std::array<unsigned char, crypto_box_PUBLICKEYBYTES> derivedPrekey {};
        // The X25519 public key derived from the pre-key secret must match the stored one.
        if (crypto_scalarmult_base(derivedPrekey.data(), identity.prekeySecretKey.data()) != 0
            || sodium_memcmp(
                   derivedPrekey.data(), identity.prekeyPublicKey.data(), derivedPrekey.size())
                != 0)
            throw Refusal {"prekey_secret_key does not belong to prekey_public_key"};
        // The pre-key must be signed by this identity's signing key.
        if (crypto_sign_verify_detached(identity.prekeySignature.data(),
                identity.prekeyPublicKey.data(), identity.prekeyPublicKey.size(),
                identity.signPublicKey.data())
            != 0)
            throw Refusal {"prekey_signature does not verify"};
        identity.prekeyCreateTime = identity.createTime;
        if (const auto it = json.find("prekey_create_time"); it != json.end()) {
            if (!it->is_number_integer() || it->get<std::int64_t>() < 0)
                throw Refusal {"prekey_create_time is not an integer >= 0"};
            identity.prekeyCreateTime = it->get<std::int64_t>();
        }
        // The previous pre-key needs both members or neither.
        const bool previousPublic = json.contains("previous_prekey_public_key");
        if (previousPublic != json.contains("previous_prekey_secret_key"))
            throw Refusal {"the previous pre-key needs both its public and its secret key"};
        if (previousPublic) {
            keyMember(json, "previous_prekey_public_key", identity.previousPrekeyPublicKey);
            keyMember(json, "previous_prekey_secret_key",
                {identity.previousPrekeySecretKey.data(), identity.previousPrekeySecretKey.size()});
            std::array<unsigned char, crypto_box_PUBLICKEYBYTES> derived {};
            if (crypto_scalarmult_base(derived.data(), identity.previousPrekeySecretKey.data())
                    != 0
                || sodium_memcmp(derived.data(), identity.previousPrekeyPublicKey.data(),
                       derived.size())
                    != 0)
                throw Refusal {
                    "previous_prekey_secret_key does not belong to previous_prekey_public_key"};
            identity.hasPreviousPrekey = true;
        }
        // Checked last, against a signing public key already proven to match its secret key.
        if (identity.userId != base58(identity.signPublicKey))
            throw Refusal {"user_id does not match sign_public_key"};
        return identity;
    } catch (const Refusal &refusal) {
        // Only a Refusal becomes why and nullopt; a failure to start libsodium still throws out of
        // here.
        if (why)
            *why = refusal.reason;
        return std::nullopt;
    }
}

} // namespace qmcore
