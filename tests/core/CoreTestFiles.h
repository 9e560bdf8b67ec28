#pragma once

// Files and parameters as the core's tests read and write them.

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

namespace coretest {

// The whole file, or "(unreadable)" so that a comparison with the expected bytes fails.
inline std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "(unreadable)";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out.flush());
}

// The permission bits of a path itself (a link is not followed), -1 when it is missing.
inline int modeOf(const std::string &path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A call's parameters as the C interface takes them.
inline std::string params(const nlohmann::json &object)
{
    return object.dump();
}

} // namespace coretest
