/*
 * Creates private directory trees, refuses directories (and chains of parent directories) that
 * other users could change, and reads files with bounded opens that do not follow links.
 * makePrivateDirs walks a path one prefix at a time. requireTrustedDir checks one directory's
 * owner and mode. requireTrustedParents checks every ancestor of both the given path and the
 * resolved path through requireTrustedParent. isOwnPrivateGroup lets a group write bit pass under
 * the one-group-per-user scheme. Fd owns a single descriptor, and readAt and readBoundedFile retry
 * reads that EINTR interrupts.
 */
#include "infra/files.h"

#include "infra/store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qmcore {

void makePrivateDirs(const std::string &path)
{
    if (path.empty())
        throw std::runtime_error("empty directory path");
    // Searching from pos + 1 means a leading '/' never forms a prefix of its own. For "/a/b" the
    // prefixes are "/a", then the whole "/a/b" once find returns npos, which also ends the loop.
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (prefix.empty())
            continue;
        // A prefix that already exists fails with EEXIST. It is accepted only if stat shows a
        // directory, so a file standing in the way stops the walk.
        if (::mkdir(prefix.c_str(), 0700) == 0)
            continue;
        // errno is saved first because the stat below may overwrite it.
        const int err = errno;
        struct stat info
        {
        };
        if (err == EEXIST && ::stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            continue;
        // The error carries the errno kind through faultOfErrno and the failing prefix with a
        // trailing slash.
        throw StoreError("cannot create directory " + prefix + ": " + std::strerror(err),
            faultOfErrno(err), prefix + "/");
    }
}

namespace {

// Whether gid is this user's own group in the usual scheme of one group per user: the user's
// primary group, named as the user, with no other members listed. Its write bit lets no one else
// in (a umask of 002 sets it on every new directory).
bool isOwnPrivateGroup(gid_t gid)
{
    // One buffer is split in halves: the first for the passwd lookup, the second for the group
    // lookup. This keeps user.pw_name valid while the group is read.
    std::vector<char> buffer(16384);
    passwd user {};
    passwd *userFound = nullptr;
    if (::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size() / 2, &userFound) != 0
        || !userFound || user.pw_gid != gid)
        return false;
    group entry {};
    group *groupFound = nullptr;
    char *groupBuffer = buffer.data() + buffer.size() / 2;
    if (::getgrgid_r(gid, &entry, groupBuffer, buffer.size() / 2, &groupFound) != 0 || !groupFound)
        return false;
    // The group must carry the user's own name. Its member list may name only the user, since any
    // other member would gain write access through the group bit.
    if (std::strcmp(entry.gr_name, user.pw_name) != 0)
        return false;
    for (char **member = entry.gr_mem; member && *member; ++member)
        if (std::strcmp(*member, user.pw_name) != 0)
            return false;
    return true;
}

} // namespace

void requireTrustedDir(const std::string &path, std::string_view what)
{
    const std::string named = std::string(what) + " " + path;
    struct stat info
    {
    };
    // stat follows links, so a link is judged by the directory it leads to.
    if (::stat(path.c_str(), &info) != 0)
        throw std::runtime_error("cannot use the " + named + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error("the " + named + " is not a directory");
    if (info.st_uid != ::geteuid())
        throw UnsafeDirectoryError("the " + named + " belongs to another user (uid "
                + std::to_string(info.st_uid) + "); use a directory of your own",
            path);
    // A group write bit counts against the directory only when the group is not the user's own
    // private group.
    const bool groupWrites = (info.st_mode & S_IWGRP) != 0 && !isOwnPrivateGroup(info.st_gid);
    if ((info.st_mode & S_IWOTH) != 0 || groupWrites) {
        char mode[8];
        // The permission bits are masked to 07777, so they print as at most four octal digits (for
        // example "0777"), which fits in the 8-byte buffer with its NUL.
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        throw UnsafeDirectoryError("the " + named + " is writable by other users (mode " + mode
                + "); make it private (chmod 700) or use another directory",
            path);
    }
}

bool isSafeExtension(std::string_view ext)
{
    // An empty extension is accepted, standing for a file that has none.
    if (ext.empty())
        return true;
    // Two to seventeen characters: the dot plus 1 to 16 letters or digits. For example ".jpeg"
    // passes, while "." and ".tar.gz" fail.
    if (ext.size() < 2 || ext.size() > 17 || ext.front() != '.')
        return false;
    for (std::size_t i = 1; i < ext.size(); ++i) {
        const char c = ext[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

namespace {

// The directories above path, nearest first, up to "/".
std::vector<std::string> parentsOf(std::string path)
{
    std::vector<std::string> out;
    // Trailing slashes are stripped first, so "/a/b/" yields "/a" then "/", not "/a/b".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos && !path.empty();
         slash = path.rfind('/')) {
        // A slash at position 0 keeps "/", which is pushed last and ends the loop.
        path.resize(slash == 0 ? 1 : slash);
        out.push_back(path);
        if (path == "/")
            break;
    }
    return out;
}

void requireTrustedParent(const std::string &parent, const std::string &named)
{
    struct stat info
    {
    };
    if (::stat(parent.c_str(), &info) != 0)
        throw std::runtime_error("cannot check the parent directory " + parent + " of the " + named
            + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode))
        throw std::runtime_error("the parent " + parent + " of the " + named + " is not a directory");
    // Unlike the directory itself, an ancestor may also belong to root (uid 0).
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        throw UnsafeDirectoryError("the parent directory " + parent + " of the " + named
                + " belongs to another user (uid " + std::to_string(info.st_uid)
                + "); use a directory of your own",
            parent);
    const bool groupWrites = (info.st_mode & S_IWGRP) != 0 && !isOwnPrivateGroup(info.st_gid);
    // A directory writable by others passes only with the sticky bit (for example mode 1777),
    // which keeps others from renaming or removing entries they do not own.
    if (((info.st_mode & S_IWOTH) != 0 || groupWrites) && (info.st_mode & S_ISVTX) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(info.st_mode & 07777));
        throw UnsafeDirectoryError("the parent directory " + parent + " of the " + named
                + " is writable by other users (mode " + mode
                + ") without the sticky bit, so they could move it away; use another directory",
            parent);
    }
}

} // namespace

void requireTrustedParents(const std::string &path, std::string_view what)
{
    const std::string named = std::string(what) + " " + path;
    std::string absolute = path;
    // A relative path is joined to the working directory so that every ancestor up to "/" is
    // checked.
    if (absolute.empty() || absolute.front() != '/') {
        std::vector<char> cwd(4096);
        if (!::getcwd(cwd.data(), cwd.size()))
            throw std::runtime_error("cannot check the parents of the " + named + ": "
                + std::strerror(errno));
        absolute = joinPath(cwd.data(), path);
    }
    for (const std::string &parent : parentsOf(absolute))
        requireTrustedParent(parent, named);
    // Where a link in the path leads, its own parents count too.
    char *resolved = ::realpath(absolute.c_str(), nullptr);
    // realpath fails when the path does not exist, so the directory has to exist before this
    // check.
    if (!resolved)
        throw std::runtime_error("cannot check the parents of the " + named + ": "
            + std::strerror(errno));
    const std::string real = resolved;
    std::free(resolved);
    // When the resolved path differs from the given one, the ancestors of the link's target are
    // checked as well.
    if (real != absolute)
        for (const std::string &parent : parentsOf(real))
            requireTrustedParent(parent, named);
}

void Fd::reset(int fd)
{
    // The old descriptor is closed before the new one is taken; reset() with no argument only
    // closes.
    if (_fd >= 0)
        ::close(_fd);
    _fd = fd;
}

std::string joinPath(std::string_view base, std::string_view name)
{
    std::string out(base);
    if (!out.empty() && out.back() != '/')
        out += '/';
    out += name;
    return out;
}

std::size_t readAt(int fd, std::uint64_t offset, std::span<unsigned char> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 means end of file. Any other error stops the loop with the count so far,
        // and the caller can compare that count with out.size().
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

std::optional<std::string> readBoundedFile(
    const std::string &path, std::size_t maxBytes, BoundedRead *why)
{
    const auto refuse = [&](BoundedRead reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // O_NOFOLLOW makes a final link fail with ELOOP, which maps to NotRegular. O_NONBLOCK keeps
    // open from waiting on a FIFO, and O_NOCTTY keeps a terminal from becoming the controlling
    // one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return refuse(errno == ENOENT ? BoundedRead::Missing
                : errno == ELOOP      ? BoundedRead::NotRegular
                                      : BoundedRead::Unreadable);
    struct Closer
    {
        int fd;
        // Closes fd on every return below.
        ~Closer() { ::close(fd); }
    } closer {fd};
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return refuse(BoundedRead::Unreadable);
    if (!S_ISREG(info.st_mode))
        return refuse(BoundedRead::NotRegular);
    // The size is checked before any allocation, so an oversized file costs no memory.
    if (info.st_size < 0 || std::uint64_t(info.st_size) > maxBytes)
        return refuse(BoundedRead::TooLarge);
    // The file may grow while it is read: one byte more than the cap tells.
    std::string bytes(std::size_t(info.st_size) + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        // A full buffer doubles, but never past maxBytes + 1. For example, with st_size 10 and
        // maxBytes 100 the buffer starts at 11 bytes, then grows to 22, 44, 88 and 101 if the file
        // keeps growing; filling those 101 bytes means TooLarge.
        if (filled == bytes.size()) {
            if (bytes.size() > maxBytes)
                return refuse(BoundedRead::TooLarge);
            bytes.resize(std::min(maxBytes + 1, bytes.size() * 2));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return refuse(BoundedRead::Unreadable);
        if (n == 0)
            break;
        filled += std::size_t(n);
        if (filled > maxBytes)
            return refuse(BoundedRead::TooLarge);
    }
    // Trimmed to the bytes actually read, so a file that shrank after fstat gives fewer bytes.
    bytes.resize(filled);
    return bytes;
}

} // namespace qmcore
