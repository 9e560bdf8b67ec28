// The tests' entry to the core's clock.

#include "quillmere_core_testing.h"

#include "infra/clock.h"

void QuillmereTestSetClock(int64_t ms)
{
    qmcore::clock::setForTests(ms);
}

void QuillmereTestAdvanceClock(int64_t ms)
{
    qmcore::clock::advanceForTests(ms);
}
