/*
 * Reads a folder's free and total bytes through statvfs, or takes the figures from the fail-point
 * seam when a test supplies them. It also derives how much free space each kind of fetch must
 * leave.
 */
#include "infra/diskspace.h"

#include "infra/failpoint.h"

#include <algorithm>

#include <sys/statvfs.h>

namespace qmcore::disk {

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

} // namespace

std::optional<Space> spaceOf(const std::string &dir)
{
    if (Space set; failpoint::diskSpace(set.free, set.total))
        return set;
    struct statvfs info
    {
    };
    if (dir.empty() || ::statvfs(dir.c_str(), &info) != 0)
        return std::nullopt;
    // The block counts are in units of f_frsize. When that reads 0, f_bsize is used instead.
    const auto unit = std::int64_t(info.f_frsize ? info.f_frsize : info.f_bsize);
    return Space {std::int64_t(info.f_bavail) * unit, std::int64_t(info.f_blocks) * unit};
}

std::int64_t reserveOf(const Space &space)
{
    return std::max<std::int64_t>(1024 * kMiB, space.total / 20);
}

std::int64_t lastShareOf(const Space &space)
{
    return std::max<std::int64_t>(16 * kMiB, space.total / 100);
}

bool leavesFree(const std::optional<Space> &space, std::int64_t size, std::int64_t keep)
{
    // Example: free 2 GiB, size 1.5 GiB, keep 1 GiB leaves 0.5 GiB, so the result is false.
    return !space || space->free - size >= keep;
}

} // namespace qmcore::disk
