#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The recovery phrase: 12 words from a fixed list of 2048, carrying 128 bits of entropy and a
// 4-bit checksum (the first bits of its SHA-256), 11 bits a word.
namespace qmcore::words {

constexpr std::size_t kListSize = 2048;
constexpr std::size_t kPhraseWords = 12;
constexpr std::size_t kEntropyBytes = 16;

// The word at an index (0..2047): four lowercase letters, consonant-vowel-consonant-vowel.
std::string wordAt(std::size_t index);

// The index of a word, if it is on the list.
std::optional<std::size_t> indexOf(std::string_view word);

// The phrase of 16 bytes of entropy, words joined by single spaces.
std::string phraseOf(std::span<const unsigned char, kEntropyBytes> entropy);

// The entropy of a phrase (words split on white space); nothing when a word is not on the list,
// the count is not 12 or the checksum does not match.
std::optional<std::array<unsigned char, kEntropyBytes>> entropyOf(std::string_view phrase);

} // namespace qmcore::words
