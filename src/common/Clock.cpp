#include "common/Clock.h"

namespace {

// Read and written on the UI thread, as all client work is.
std::function<qint64()> &testSource()
{
    static std::function<qint64()> source;
    return source;
}

} // namespace

qint64 Clock::nowMs()
{
    const std::function<qint64()> &source = testSource();
    return source ? source() : QDateTime::currentMSecsSinceEpoch();
}

void Clock::setForTests(qint64 ms)
{
    testSource() = [ms] { return ms; };
}

void Clock::advanceForTests(qint64 ms)
{
    setForTests(nowMs() + ms);
}

void Clock::setSourceForTests(std::function<qint64()> source)
{
    testSource() = std::move(source);
}

void Clock::resetForTests()
{
    testSource() = nullptr;
}
