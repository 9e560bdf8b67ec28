// The core's clock: the system's time until a test sets it, then still until it is moved; and a
// thread asleep in a Watch sleeps until its due time on that clock, however fast it is moved.

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <QScopeGuard>
#include <QTest>

#include "TestRegistry.h"
#include "infra/clock.h"
#include "infra/wakeup.h"

using namespace qmcore;

namespace {

std::int64_t systemNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

class CoreClockTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { clock::setForTests(-1); }

    void setTimeStandsStillUntilMoved();
    void advanceStartsFromTheSystemsTime();
    void sleeperWakesAtItsDueTimeOnTheClock();
};

void CoreClockTest::setTimeStandsStillUntilMoved()
{
    QVERIFY(!clock::isSet());
    QVERIFY(std::abs(nowMs() - systemNowMs()) < 5000);
    clock::setForTests(1'800'000'000'000);
    QVERIFY(clock::isSet());
    QCOMPARE(nowMs(), std::int64_t(1'800'000'000'000));
    QTest::qWait(5); // real time passes; the set time does not
    QCOMPARE(nowMs(), std::int64_t(1'800'000'000'000));
    clock::advanceForTests(1500);
    QCOMPARE(nowMs(), std::int64_t(1'800'000'001'500));
    clock::setForTests(-1);
    QVERIFY(!clock::isSet());
    QVERIFY(std::abs(nowMs() - systemNowMs()) < 5000);
}

void CoreClockTest::advanceStartsFromTheSystemsTime()
{
    const std::int64_t before = systemNowMs();
    clock::advanceForTests(3'600'000);
    QVERIFY(clock::isSet());
    QVERIFY(nowMs() >= before + 3'600'000);
    QVERIFY(nowMs() < systemNowMs() + 3'600'000 + 5000);
}

void CoreClockTest::sleeperWakesAtItsDueTimeOnTheClock()
{
    const std::int64_t start = 1'800'000'000'000;
    clock::setForTests(start);
    const std::uint64_t wakesBefore = wakeup::wakes();
    std::atomic<int> result {-1};
    std::thread sleeper([&] {
        wakeup::Watch watch;
        result = int(watch.wait(60'000));
    });
    // A sleeper left asleep by a failure is woken before the test ends.
    auto joined = qScopeGuard([&] {
        if (result.load() < 0)
            wakeup::poke();
        sleeper.join();
    });
    const auto tookIn = [](std::int64_t t) {
        return QTest::qWaitFor([t] { return wakeup::lastSeenTime() >= t; }, 5000);
    };
    QVERIFY(tookIn(start));

    // Moved to a moment before the due time: it sleeps on, and the move is no wake.
    clock::advanceForTests(59'999);
    QVERIFY(tookIn(start + 59'999));
    QCOMPARE(result.load(), -1);
    QCOMPARE(wakeup::wakes(), wakesBefore);

    // At the due time it wakes, timed out, long before a minute of real time.
    clock::advanceForTests(1);
    QTRY_COMPARE_WITH_TIMEOUT(result.load(), int(wakeup::Watch::Woken::TimedOut), 5000);
    joined.dismiss();
    sleeper.join();
    QCOMPARE(wakeup::wakes(), wakesBefore + 1);
}

QUILLMERE_TEST(CoreClockTest)
#include "tst_core_clock.moc"
