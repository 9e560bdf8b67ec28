/*
 * Keeps one process-wide time: the system clock, or a value a test pinned. nowMs reads a single
 * atomic in which any negative value means "not set". The test setters store into that same atomic
 * and then call wakeup::timeMoved, so threads asleep in a watch look at the time again.
 */
#include "infra/clock.h"

#include <atomic>
#include <chrono>

#include "infra/wakeup.h"

namespace qmcore {

namespace {

constexpr std::int64_t kSystemTime = -1;

std::atomic<std::int64_t> &setTime()
{
    // A function-local static, so the atomic exists before its first use whatever order statics
    // are initialised in.
    static std::atomic<std::int64_t> ms {kSystemTime};
    return ms;
}

std::int64_t systemMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

std::int64_t nowMs()
{
    const std::int64_t set = setTime().load(std::memory_order_acquire);
    return set >= 0 ? set : systemMs();
}

namespace clock {

void setForTests(std::int64_t ms)
{
    setTime().store(ms >= 0 ? ms : kSystemTime, std::memory_order_release);
    wakeup::timeMoved();
}

void advanceForTests(std::int64_t ms)
{
    std::int64_t current = setTime().load(std::memory_order_acquire);
    std::int64_t next = 0;
    do {
        // Retried with compare_exchange_weak so that a concurrent set or advance is not lost. For
        // example, an unset clock at 1000 ms advanced by -2000 would go negative, so it clamps to
        // 0, because a negative value would mean "unset".
        next = (current >= 0 ? current : systemMs()) + ms;
        if (next < 0)
            next = 0;
    } while (!setTime().compare_exchange_weak(current, next, std::memory_order_acq_rel));
    wakeup::timeMoved();
}

bool isSet()
{
    return setTime().load(std::memory_order_acquire) >= 0;
}

} // namespace clock

} // namespace qmcore
