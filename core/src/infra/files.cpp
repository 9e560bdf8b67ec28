#include "infra/files.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>

namespace qmcore {

void makePrivateDirs(const std::string &path)
{
    if (path.empty())
        throw std::runtime_error("empty directory path");
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (prefix.empty())
            continue;
        if (::mkdir(prefix.c_str(), 0700) == 0)
            continue;
        const int err = errno;
        struct stat info
        {
        };
        if (err == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        throw std::runtime_error("cannot create directory " + prefix + ": " + std::strerror(err));
    }
}

std::string joinPath(std::string_view base, std::string_view name)
{
    std::string out(base);
    if (!out.empty() && out.back() != '/')
        out += '/';
    out += name;
    return out;
}

} // namespace qmcore
