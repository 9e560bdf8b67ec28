// The tests' entry to the core's clock, to the points where a test stops the process and
// to a full disk and its free space.

#include "quillmere_core_testing.h"

#include "infra/clock.h"
#include "infra/diskspace.h"
#include "methods/groupadmin.h"
#include "infra/store.h"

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
    qmcore::groupadmin::stopForTestsAt(point ? point : "");
}

void QuillmereTestFillDisk(const char *folder)
{
    qmcore::Database::setFullDiskForTests(folder ? folder : "");
}

void QuillmereTestSetDiskSpace(int64_t freeBytes, int64_t totalBytes)
{
    qmcore::disk::setSpaceForTests(freeBytes, totalBytes);
}
