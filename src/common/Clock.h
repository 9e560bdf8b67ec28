#pragma once

#include <functional>

#include <QDateTime>
#include <QtGlobal>

// The client's one clock: the time every screen, model and service reads (message times, windows,
// cool-downs, "time ago" labels, call lengths). It is the system's time unless a test has set it;
// then it reads what the test set, and moves only when the test moves it.
class Clock
{
public:
    // Milliseconds since the epoch.
    static qint64 nowMs();
    static qint64 nowSecs() { return nowMs() / 1000; }
    // The same moment in local time, and in UTC.
    static QDateTime now() { return QDateTime::fromMSecsSinceEpoch(nowMs()); }
    static QDateTime nowUtc() { return QDateTime::fromMSecsSinceEpoch(nowMs(), Qt::UTC); }

    // Tests only: the time stands at ms from now on.
    static void setForTests(qint64 ms);
    static void setForTests(const QDateTime &time) { setForTests(time.toMSecsSinceEpoch()); }
    // Tests only: moves the time on by ms (from the system's time when none was set).
    static void advanceForTests(qint64 ms);
    // Tests only: the time is whatever this answers, in ms since the epoch.
    static void setSourceForTests(std::function<qint64()> source);
    // The system's time again.
    static void resetForTests();
};
