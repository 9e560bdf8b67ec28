// The tests' entry to the core's clock and to a full disk.

#include "quillmere_core_testing.h"

#include "infra/clock.h"
#include "infra/store.h"

void QuillmereTestSetClock(int64_t ms)
{
    qmcore::clock::setForTests(ms);
}

void QuillmereTestAdvanceClock(int64_t ms)
{
    qmcore::clock::advanceForTests(ms);
}

void QuillmereTestFillDisk(const char *folder)
{
    qmcore::Database::setFullDiskForTests(folder ? folder : "");
}
