/*
 * Checks and clips UTF-8 byte by byte, turns bytes into hex, and overwrites strings that held
 * secrets. One helper decides where each well-formed sequence ends and how long it is, and the
 * validator, the public length query and the clipper all walk text through it, so they all agree
 * on what counts as malformed.
 */
#include "infra/text.h"

#include <sodium.h>

namespace qmcore {

namespace {

// Length of the well-formed sequence starting at text[i], or 0 when it is malformed.
std::size_t sequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80)
        return 1;
    std::size_t len;
    // lo and hi bound the second byte: E0 needs A0 or more (no overlong three-byte forms), ED at
    // most 9F (no surrogates), F0 needs 90 or more (no overlong four-byte forms), F4 at most 8F
    // (nothing past U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0)
            lo = 0xA0;
        else if (lead == 0xED)
            hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0)
            lo = 0x90;
        else if (lead == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the text counts as malformed.
    if (i + len > text.size())
        return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    return len;
}

} // namespace

std::size_t utf8SequenceLength(std::string_view text, std::size_t i)
{
    return sequenceLength(text, i);
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = sequenceLength(text, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string clipUtf8(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return std::string(text);
    static constexpr std::string_view ellipsis = "\xE2\x80\xA6";
    // The ellipsis takes three bytes, so maxBytes 10 leaves room 7 for the text itself.
    const std::size_t room = maxBytes > ellipsis.size() ? maxBytes - ellipsis.size() : 0;
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t len = sequenceLength(text, end);
        // A malformed byte is kept as one byte so the walk still moves forward.
        if (len == 0)
            len = 1;
        // A character that would cross room is dropped whole: with room 7, "abcdef" followed by a
        // three-byte character stops at end 6.
        if (end + len > room)
            break;
        end += len;
    }
    std::string out(text.substr(0, end));
    out += ellipsis;
    return out;
}

std::string toHex(std::span<const unsigned char> bytes)
{
    // sodium_bin2hex also writes a closing NUL, so it needs 2n+1 bytes; the resize drops that NUL.
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
    out.resize(bytes.size() * 2);
    return out;
}

void wipe(std::string &text)
{
    if (!text.empty())
        sodium_memzero(text.data(), text.size());
    text.clear();
}

} // namespace qmcore
