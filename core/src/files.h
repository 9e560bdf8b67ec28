#pragma once

#include <string>
#include <string_view>

namespace qmcore {

// Creates the directory and every missing parent, each new one with mode 0700.
// Throws std::runtime_error naming the path that failed.
void makePrivateDirs(const std::string &path);

std::string joinPath(std::string_view base, std::string_view name);

} // namespace qmcore
