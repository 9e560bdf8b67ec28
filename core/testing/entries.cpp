// The test variant's entries, beside the C interface: the core's clock, the points where a test
// ends the process, a full disk and the disk's free space. Its hooks go in as the library loads.

#include "quillmere_core_testing.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "fulldisk.h"
#include "infra/clock.h"
#include "infra/diskspace.h"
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

const qmcore::failpoint::Hooks kTestHooks {qmcore::testing::fullDiskFor, stopIfSet};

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
    qmcore::disk::setSpaceForTests(freeBytes, totalBytes);
}
