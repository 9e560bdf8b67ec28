#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

// The identity text: what registration answers, what the client keeps in secure storage and what
// InitC takes back. One JSON object, keys in this order:
//
//   "version"            1
//   "user_id"            Base58 (alphabet 1-9A-HJ-NP-Za-km-z) of the Ed25519 public key
//   "nickname"           the nickname given at registration
//   "create_time"        registration time, milliseconds since the epoch
//   "sign_public_key"    base64 (standard alphabet, padded) of the 32-byte Ed25519 public key
//   "sign_secret_key"    base64 of the 64-byte Ed25519 secret key (seed followed by public key)
//   "prekey_public_key"  base64 of the 32-byte X25519 pre-key public key
//   "prekey_secret_key"  base64 of the 32-byte X25519 pre-key secret key
//   "prekey_signature"   base64 of the 64-byte Ed25519 signature of the pre-key public key
//   "prekey_create_time" when the pre-key was made, milliseconds since the epoch (absent: create_time)
//   "previous_prekey_public_key", "previous_prekey_secret_key"
//                        the pre-key before the last rotation, for what is still sealed to it
//                        (both or neither)
//
// A reader refuses the text unless every key is there with its type and length, the secret keys
// belong to their public keys, the signature verifies and user_id is the Base58 of the public key.
// Keys it does not know are ignored.

namespace qmcore {

// Bytes wiped when they go away.
template<std::size_t N> class SecretBytes
{
public:
    SecretBytes() = default;
    SecretBytes(const SecretBytes &other) : _bytes(other._bytes) { }
    SecretBytes &operator=(const SecretBytes &other)
    {
        _bytes = other._bytes;
        return *this;
    }
    ~SecretBytes() { sodium_memzero(_bytes.data(), N); }

    unsigned char *data() { return _bytes.data(); }
    const unsigned char *data() const { return _bytes.data(); }
    static constexpr std::size_t size() { return N; }
    std::span<const unsigned char> span() const { return _bytes; }

private:
    std::array<unsigned char, N> _bytes {};
};

struct Identity
{
    static constexpr int kVersion = 1;

    std::string userId;
    std::string nickname;
    std::int64_t createTime = 0;
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> signPublicKey {};
    SecretBytes<crypto_sign_SECRETKEYBYTES> signSecretKey;
    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> prekeyPublicKey {};
    SecretBytes<crypto_box_SECRETKEYBYTES> prekeySecretKey;
    std::array<unsigned char, crypto_sign_BYTES> prekeySignature {};
    std::int64_t prekeyCreateTime = 0;
    bool hasPreviousPrekey = false;
    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> previousPrekeyPublicKey {};
    SecretBytes<crypto_box_SECRETKEYBYTES> previousPrekeySecretKey;
};

// A new identity: fresh signing key pair, fresh X25519 pre-key signed with it.
Identity createIdentity(const std::string &nickname, std::int64_t createTime);

// The same, with the signing key pair made from a 32-byte seed (the recovery phrase's).
Identity createIdentityFromSeed(
    const std::string &nickname, std::int64_t createTime, std::span<const unsigned char, 32> seed);

// The same identity with a fresh pre-key made at now; the current one becomes the previous.
Identity withRotatedPrekey(const Identity &identity, std::int64_t now);

// The identity text of the format above.
std::string identityText(const Identity &identity);

// Reads and checks an identity text; nothing (and *why, when given) when it is refused.
std::optional<Identity> readIdentity(std::string_view text, std::string *why = nullptr);

std::string base58(std::span<const unsigned char> bytes);
std::string base64(std::span<const unsigned char> bytes);

} // namespace qmcore
