#include "infra/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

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

void requireTrustedDir(const std::string &path, std::string_view what)
{
    const std::string named = std::string(what) + " " + path;
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot use the " + named + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error("the " + named + " is not a directory");
    if (info.st_uid != ::geteuid())
        throw std::runtime_error("the " + named + " belongs to another user (uid "
            + std::to_string(info.st_uid) + "); use a directory of your own");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        throw std::runtime_error("the " + named + " is writable by other users (mode " + mode
            + "); make it private (chmod 700) or use another directory");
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
