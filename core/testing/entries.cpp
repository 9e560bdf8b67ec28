// The test variant's entries, beside the C interface: the core's clock, the points where a test
// ends the process, a full disk and the disk's free space. Its hooks go in as the library loads.

#include "quillmere_core_testing.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

#include "fulldisk.h"
#include "infra/clock.h"
#include "infra/failpoint.h"

namespace {

struct StopPoint
{
    std::mutex mutex;
    std::string point;
};

StopPoint &stopPoint()
{
    static auto *state = new StopPoint;
    return *state;
}

void stopIfSet(const char *point)
{
    StopPoint &stop = stopPoint();
    std::lock_guard guard(stop.mutex);
    if (!stop.point.empty() && stop.point == point)
        std::_Exit(86);
}

// The disk's space as a test set it; free < 0: the disk's own figures.
struct DiskSpace
{
    std::atomic<std::int64_t> free {-1};
    std::atomic<std::int64_t> total {0};
};

DiskSpace &diskSpace()
{
    static auto *state = new DiskSpace;
    return *state;
}

bool diskSpaceIfSet(std::int64_t &free, std::int64_t &total)
{
    DiskSpace &set = diskSpace();
    free = set.free.load();
    total = set.total.load();
    return free >= 0;
}

const qmcore::failpoint::Hooks kTestHooks {
    qmcore::testing::fullDiskFor, stopIfSet, diskSpaceIfSet};

[[maybe_unused]] const bool kTestHooksInstalled = [] {
    qmcore::testing::installFullDiskVfs();
    qmcore::failpoint::install(&kTestHooks);
    return true;
}();

} // namespace

void QuillmereTestSetClock(int64_t ms)
{
    qmcore::clock::setForTests(ms);
}

void QuillmereTestAdvanceClock(int64_t ms)
{
    qmcore::clock::advanceForTests(ms);
}

void QuillmereTestStopAt(const char *point)
{
    StopPoint &stop = stopPoint();
    std::lock_guard guard(stop.mutex);
    stop.point = point ? point : "";
}

void QuillmereTestFillDisk(const char *folder)
{
    qmcore::testing::setFullDisk(folder ? folder : "");
}

void QuillmereTestSetDiskSpace(int64_t freeBytes, int64_t totalBytes)
{
    DiskSpace &set = diskSpace();
    set.free.store(-1);
    set.total.store(totalBytes);
    set.free.store(freeBytes);
}
