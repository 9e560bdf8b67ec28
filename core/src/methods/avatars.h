#pragma once

// Avatars uploaded to the network directory's picture store, which stands in for the server's
// content host: an upload answers the address under kCdnBase, and a download of such an
// address reads the network directory instead of the web.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qmcore::avatars {

inline constexpr std::string_view kCdnBase = "https://cdn.quillmere.invalid/avatars/";

// The largest picture the client decodes, in pixels; a larger one is not kept.
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t(16384) * 16384;

// The kind of image the bytes begin with, as a file extension ("png", "jpg", "gif", "webp",
// "bmp"); empty for anything else.
std::string imageExtension(std::string_view bytes);

// True when the address names the picture store (the download must go through readStored).
bool isStoredAddress(std::string_view url);

// The bytes of a stored picture; nothing when the address names no stored picture. Only
// names of the store's own form ("<64 hex digits>.<extension>") are read, only from a regular
// file (never through a link), and never more than a web fetch's cap; a file that is none of
// these throws MethodError with the reason.
std::optional<std::string> readStored(const std::string &networkDir, std::string_view url);

// Throws MethodError when the picture's header gives a size beyond the client's limit (nothing
// is decoded).
void requireShowable(std::string_view bytes);

} // namespace qmcore::avatars
