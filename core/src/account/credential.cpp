/*
 * Signs and checks a message's credential and shows a user's key fingerprint. sign and verify both
 * build the same text through signedText, which length-prefixes each field and strips a poll's
 * live state from the content. verify and fingerprint read the public key back out of the user
 * identifier with keyOf, which accepts only the exact Base58 form that base58() writes.
 */
#include "account/credential.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <sodium.h>

#include "infra/reply.h"
#include "infra/safejson.h"

namespace qmcore::credential {

namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

using PublicKey = std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>;

// The key a user identifier names: its Base58 digits read back, and only in the one form that
// base58() writes (no extra leading "1"s, no other length).
std::optional<PublicKey> keyOf(const std::string &userId)
{
    if (userId.empty() || userId.size() > 64)
        return std::nullopt;
    // Each leading '1' stands for a zero byte, which the arithmetic below would lose.
    std::size_t zeros = 0;
    while (zeros < userId.size() && userId[zeros] == '1')
        ++zeros;
    // Bytes, least significant first.
    std::vector<unsigned char> bytes;
    for (std::size_t i = zeros; i < userId.size(); ++i) {
        const std::size_t digit = kAlphabet.find(userId[i]);
        if (digit == std::string_view::npos)
            return std::nullopt;
        // bytes = bytes * 58 + digit, carried one byte at a time. For "12" the zero count is 1 and
        // '2' is digit 1, giving bytes [1]; 1 + 1 is not 32, so it is refused.
        unsigned carry = unsigned(digit);
        for (unsigned char &b : bytes) {
            carry += unsigned(b) * 58;
            b = static_cast<unsigned char>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            bytes.push_back(static_cast<unsigned char>(carry & 0xff));
            carry >>= 8;
        }
    }
    if (zeros + bytes.size() != crypto_sign_PUBLICKEYBYTES)
        return std::nullopt;
    PublicKey key {};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        key[key.size() - 1 - i] = bytes[i];
    // Encoding must give back the same text, so each key has exactly one accepted identifier.
    if (base58(key) != userId)
        return std::nullopt;
    return key;
}

// The content as its signature covers it: a poll without the state the cores keep current.
std::string signedContent(const std::string &contentType, const std::string &content)
{
    if (contentType != "poll")
        return content;
    std::optional<Json> parsed = parseBounded(content, content.size());
    // Content that is not a JSON object holding a poll object is signed byte for byte.
    if (!parsed || !parsed->is_object())
        return content;
    const auto poll = parsed->find("poll");
    if (poll == parsed->end() || !poll->is_object())
        return content;
    for (const char *live : {"vote_counts", "my_votes", "total_votes", "status", "creator_id"})
        poll->erase(live);
    // The poll is serialized again here, so signer and checker both cover this form, not the bytes
    // received.
    return dumpJson(*parsed);
}

void appendField(std::string &out, std::string_view field)
{
    // Lengths count bytes: "abc" becomes "3:abc\n".
    out.append(std::to_string(field.size())).append(":").append(field).append("\n");
}

std::string signedText(const Fields &f)
{
    const std::string content = signedContent(f.contentType, f.content);
    std::string text = "qm-message-1\n";
    text.reserve(text.size() + content.size() + f.senderId.size() + f.conversation.size()
        + f.clientMessageId.size() + f.contentType.size() + 80);
    // The tag and this field order are part of every stored signature; changing either makes
    // existing ones fail to verify.
    appendField(text, f.senderId);
    appendField(text, f.chatType);
    appendField(text, f.conversation);
    appendField(text, f.clientMessageId);
    appendField(text, f.contentType);
    appendField(text, std::to_string(f.timestamp));
    appendField(text, content);
    return text;
}

} // namespace

std::string conversationOf(const std::string &me, const std::string &chatType,
    const std::string &chatId, const std::string &senderId)
{
    // A private chat is named after the peer on either side: the recipient is the peer of one's
    // own message, and oneself on a received one.
    if (chatType == "P" && senderId != me)
        return me;
    return chatId;
}

std::string sign(const Identity &signer, const Fields &fields)
{
    const std::string text = signedText(fields);
    std::array<unsigned char, crypto_sign_BYTES> signature {};
    crypto_sign_detached(signature.data(), nullptr,
        reinterpret_cast<const unsigned char *>(text.data()), text.size(),
        signer.signSecretKey.data());
    return base64(signature);
}

bool verify(const Fields &fields, const std::string &signature)
{
    const std::optional<PublicKey> key = keyOf(fields.senderId);
    if (!key)
        return false;
    std::array<unsigned char, crypto_sign_BYTES> bytes {};
    std::size_t length = 0;
    // The decoded signature must be exactly crypto_sign_BYTES long; bad base64 returns false
    // rather than throwing.
    if (sodium_base642bin(bytes.data(), bytes.size(), signature.data(), signature.size(), nullptr,
            &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || length != bytes.size())
        return false;
    const std::string text = signedText(fields);
    return crypto_sign_verify_detached(bytes.data(),
               reinterpret_cast<const unsigned char *>(text.data()), text.size(), key->data())
        == 0;
}

std::string fingerprint(const std::string &userId)
{
    const std::optional<PublicKey> key = keyOf(userId);
    if (!key)
        return {};
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Two bytes make a four-digit group, and a newline precedes every fourth group: 32 bytes give
    // four lines, and bytes 0A 1F read "0A1F".
    for (std::size_t i = 0; i < key->size(); i += 2) {
        if (i > 0)
            out += i % 8 == 0 ? '\n' : ' ';
        for (std::size_t j = i; j < i + 2; ++j) {
            out += kDigits[(*key)[j] >> 4];
            out += kDigits[(*key)[j] & 0x0f];
        }
    }
    return out;
}

} // namespace qmcore::credential
