#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include <string>
#include <string_view>

namespace qmcore {

// Creates the directory and every missing parent, each new one with mode 0700.
// Throws std::runtime_error naming the path that failed.
void makePrivateDirs(const std::string &path);

// A directory that others could change or that belongs to another user: what it is refused
// for, and the directory (path) to make private or replace.
struct UnsafeDirectoryError : std::runtime_error
{
    UnsafeDirectoryError(const std::string &what, std::string path)
        : std::runtime_error(what), path(std::move(path))
    { }
    std::string path;
};

// Refuses a directory that others could tamper with: throws UnsafeDirectoryError, naming what
// and path, when it is not a directory, belongs to another user, or is writable by everyone or
// by a group other than the user's own private one.
void requireTrustedDir(const std::string &path, std::string_view what);

// Refuses a directory whose parents others could tamper with, as the standard tools check a
// path: every directory above it (the path as given and the one it resolves to) must belong to
// this user or to root, and may be writable by others (or by a group other than the user's own
// private one) only when it is sticky. Throws UnsafeDirectoryError naming the parent and what.
void requireTrustedParents(const std::string &path, std::string_view what);

// A file descriptor, closed with the object.
class Fd
{
public:
    explicit Fd(int fd = -1) : _fd(fd) { }
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return _fd; }
    void reset(int fd = -1);

private:
    int _fd;
};

std::string joinPath(std::string_view base, std::string_view name);

// Whether the text can follow a stored file's name: empty, or a dot and 1 to 16 ASCII letters
// and digits.
bool isSafeExtension(std::string_view ext);

// Reads up to out.size() bytes of the open file fd at offset (through interruptions); fewer
// only at the end of the file or on a read error.
std::size_t readAt(int fd, std::uint64_t offset, std::span<unsigned char> out);

// A file that others can name or replace, read whole within a cap: opened only as a regular
// file, never through a link and without waiting on a FIFO or a device, its size checked before
// anything is read, and never more than maxBytes read. Nothing, with the reason in why, for
// anything else.
enum class BoundedRead { Missing, NotRegular, TooLarge, Unreadable };
std::optional<std::string> readBoundedFile(
    const std::string &path, std::size_t maxBytes, BoundedRead *why = nullptr);

// Downloaded images live in this folder of the cache directory; the public store records each
// one's path under one of these prefixes followed by the image's address.
inline constexpr std::string_view kImageCacheFolder = "images";
inline constexpr std::string_view kAvatarPathKeyPrefix = "userAvatarPath:";
inline constexpr std::string_view kPreviewPathKeyPrefix = "previewImagePath:";
inline constexpr std::string_view kImagePathKeyPrefixes[]
    = {kAvatarPathKeyPrefix, kPreviewPathKeyPrefix};

} // namespace qmcore
