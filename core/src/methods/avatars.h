#pragma once

// Avatars uploaded to the network directory's picture store, which stands in for the server's
// content host: an upload answers the address under kCdnBase, and a download of such an
// address reads the network directory instead of the web.

#include <optional>
#include <string>
#include <string_view>

namespace qmcore::avatars {

inline constexpr std::string_view kCdnBase = "https://cdn.quillmere.invalid/avatars/";

// The kind of image the bytes begin with, as a file extension ("png", "jpg", "gif", "webp",
// "bmp"); empty for anything else.
std::string imageExtension(std::string_view bytes);

// True when the address names the picture store (the download must go through readStored).
bool isStoredAddress(std::string_view url);

// The bytes of a stored picture; nothing when the address names no stored picture. Only
// names of the store's own form ("<64 hex digits>.<extension>") are read.
std::optional<std::string> readStored(const std::string &networkDir, std::string_view url);

} // namespace qmcore::avatars
