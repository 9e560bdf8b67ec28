/*
 * Turns 16 bytes of entropy into a 12-word recovery phrase and back. The 2048 words are computed
 * rather than stored: wordAt reads an index as mixed-radix digits over four letter sets, and
 * indexOf inverts it. phraseOf appends the 4 high bits of the entropy's SHA-256 to make 132 bits
 * and cuts them into twelve 11-bit indices, most significant bit first. entropyOf splits a phrase,
 * rebuilds the same bits and accepts them only when the checksum agrees, wiping its bit buffer
 * before returning.
 */
#include "infra/words.h"

#include <sodium.h>

namespace qmcore::words {

namespace {

// 16 consonants x 4 vowels x 16 consonants x 2 final vowels = 2048 words.
constexpr std::string_view kFirst = "bdfghjklmnprstvz";
constexpr std::string_view kVowels = "aeio";
constexpr std::string_view kSecond = "bdfgklmnprstvwyz";
constexpr std::string_view kFinal = "ao";

// The high nibble of the hash's first byte, a value from 0 to 15.
int checksumBits(std::span<const unsigned char, kEntropyBytes> entropy)
{
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, entropy.data(), entropy.size());
    return hash[0] >> 4;
}

} // namespace

std::string wordAt(std::size_t index)
{
    // Indices wrap modulo 2048, so 2049 gives the word of 1. Digits come off the low end, final
    // vowel first: index 5 gives 'o' (5 % 2 = 1), then 'f' (2 % 16 = 2), then 'a' and 'b', so the
    // word is "bafo".
    index %= kListSize;
    std::string word(4, ' ');
    word[3] = kFinal[index % 2];
    index /= 2;
    word[2] = kSecond[index % 16];
    index /= 16;
    word[1] = kVowels[index % 4];
    index /= 4;
    word[0] = kFirst[index % 16];
    return word;
}

std::optional<std::size_t> indexOf(std::string_view word)
{
    if (word.size() != 4)
        return std::nullopt;
    // find is case-sensitive, so an uppercase letter is off the list.
    const std::size_t a = kFirst.find(word[0]);
    const std::size_t b = kVowels.find(word[1]);
    const std::size_t c = kSecond.find(word[2]);
    const std::size_t d = kFinal.find(word[3]);
    if (a == std::string_view::npos || b == std::string_view::npos || c == std::string_view::npos
        || d == std::string_view::npos)
        return std::nullopt;
    // This inverts wordAt: "bafo" gives ((0*4+0)*16+2)*2+1 = 5.
    return ((a * 4 + b) * 16 + c) * 2 + d;
}

std::string phraseOf(std::span<const unsigned char, kEntropyBytes> entropy)
{
    // 132 bits: the entropy, then the checksum's 4 bits.
    std::array<unsigned char, kEntropyBytes + 1> bits {};
    std::copy(entropy.begin(), entropy.end(), bits.begin());
    // The checksum sits in the high nibble of the 17th byte. The twelve words read bits 0 to 131,
    // so the low nibble of that byte is never read.
    bits[kEntropyBytes] = static_cast<unsigned char>(checksumBits(entropy) << 4);
    std::string phrase;
    for (std::size_t w = 0; w < kPhraseWords; ++w) {
        std::size_t value = 0;
        for (std::size_t b = 0; b < 11; ++b) {
            const std::size_t bit = w * 11 + b;
            // Bits are taken most significant first within each byte.
            value = (value << 1) | ((bits[bit / 8] >> (7 - bit % 8)) & 1);
        }
        if (!phrase.empty())
            phrase += ' ';
        phrase += wordAt(value);
    }
    sodium_memzero(bits.data(), bits.size());
    return phrase;
}

std::optional<std::array<unsigned char, kEntropyBytes>> entropyOf(std::string_view phrase)
{
    std::vector<std::size_t> indices;
    std::size_t pos = 0;
    while (pos < phrase.size()) {
        // Runs of spaces, tabs and line breaks count as one separator, and leading or trailing
        // ones are skipped.
        const std::size_t start = phrase.find_first_not_of(" \t\r\n", pos);
        if (start == std::string_view::npos)
            break;
        std::size_t end = phrase.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos)
            end = phrase.size();
        const std::optional<std::size_t> index = indexOf(phrase.substr(start, end - start));
        // A 13th word fails at once instead of being collected.
        if (!index || indices.size() == kPhraseWords)
            return std::nullopt;
        indices.push_back(*index);
        pos = end;
    }
    if (indices.size() != kPhraseWords)
        return std::nullopt;
    std::array<unsigned char, kEntropyBytes + 1> bits {};
    for (std::size_t w = 0; w < kPhraseWords; ++w)
        for (std::size_t b = 0; b < 11; ++b) {
            const std::size_t bit = w * 11 + b;
            // This mirrors phraseOf: bit 10 of each index goes first.
            if ((indices[w] >> (10 - b)) & 1)
                bits[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
        }
    std::array<unsigned char, kEntropyBytes> entropy {};
    std::copy(bits.begin(), bits.begin() + kEntropyBytes, entropy.begin());
    // Only the high nibble of the last byte is compared. Its low nibble stays zero because only
    // 132 bits are written.
    const bool ok = (bits[kEntropyBytes] >> 4) == checksumBits(entropy);
    sodium_memzero(bits.data(), bits.size());
    if (!ok)
        return std::nullopt;
    return entropy;
}

} // namespace qmcore::words
