#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "infra/clock.h"

namespace qmcore {

// Whether the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text);
// The length of the well-formed UTF-8 sequence that starts at text[i] (i < size), 0 when it is
// malformed there.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

// At most maxBytes of the text, cut at a character boundary, with "…" when something was cut.
std::string clipUtf8(std::string_view text, std::size_t maxBytes);

std::string toHex(std::span<const unsigned char> bytes);

// Overwrites the string's characters before it goes away; used for texts that hold secrets.
void wipe(std::string &text);

} // namespace qmcore
