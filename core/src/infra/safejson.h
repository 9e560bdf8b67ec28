#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "infra/reply.h"

// Parsing text that comes from outside (a peer's item, a file, a value handed over): the size
// and the nesting depth are checked before any tree is built, so that deep or huge input is
// refused instead of exhausting the stack or the memory.
namespace qmcore {

inline constexpr int kMaxJsonDepth = 64;

// The deepest nesting of arrays and objects in the text (brackets inside strings do not count),
// scanning no further than maxDepth + 1: the answer is at most maxDepth + 1.
int jsonDepth(std::string_view text, int maxDepth = kMaxJsonDepth);

// The parsed value; nothing when the text is longer than maxBytes, nests deeper than maxDepth,
// or is not JSON.
std::optional<Json> parseBounded(
    std::string_view text, std::size_t maxBytes, int maxDepth = kMaxJsonDepth);

} // namespace qmcore
