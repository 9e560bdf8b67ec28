#pragma once

#include <cstdint>
#include <optional>
#include <string>

// How much room the disk of a folder has left, and the shares of it that fetching files keeps
// free: fetching on its own never goes into a reserve, and a fetch the user asks for never takes
// the last of the disk.
namespace qmcore::disk {

struct Space
{
    std::int64_t free = 0; // bytes this user may still write
    std::int64_t total = 0;
};

// The space of the file system that holds dir; nothing when it cannot be read. (A test sets the
// figures through the fail-point seam.)
std::optional<Space> spaceOf(const std::string &dir);

// What fetching without the user's asking leaves free: the larger of 1 GiB and 5 % of the disk.
std::int64_t reserveOf(const Space &space);
// What a fetch the user asked for leaves free: the larger of 16 MiB and 1 % of the disk.
std::int64_t lastShareOf(const Space &space);

// Whether size more bytes leave at least keep bytes free. A disk whose space cannot be read
// takes them (its writes then say whether they fit).
bool leavesFree(const std::optional<Space> &space, std::int64_t size, std::int64_t keep);

} // namespace qmcore::disk
