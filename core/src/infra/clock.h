#pragma once

// The core's one time source: message times, burns, expiries and windows all read nowMs().
// It is the system's time, unless a test has set it; then it stands still and moves only when
// the test advances it, and every thread asleep in a wakeup::Watch notices the move at once.

#include <cstdint>

namespace qmcore {

// Milliseconds since the epoch.
std::int64_t nowMs();

namespace clock {

// Tests only: the time stands at ms from now on (ms < 0: the system's time again).
void setForTests(std::int64_t ms);
// Tests only: moves a set time on by ms (from the system's time when none was set).
void advanceForTests(std::int64_t ms);
// Whether a test has set the time.
bool isSet();

} // namespace clock

} // namespace qmcore
