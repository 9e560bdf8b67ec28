#pragma once

// Timing and memory helpers shared by the list benchmarks.
#include <QElapsedTimer>
#include <QtGlobal>

#include <malloc.h>

#include <algorithm>
#include <vector>

// BENCH_SMOKE=1 (as the test suite runs every benchmark): one run at small sizes, so that a
// benchmark that no longer runs fails there; its figures mean nothing.
inline const bool smokeRun = qEnvironmentVariableIntValue("BENCH_SMOKE") == 1;

// The size of a measurement, or the small one of a smoke run.
inline int benchSize(int full, int smoke)
{
    return smokeRun ? smoke : full;
}

// Every figure is the median of this many runs.
inline const int runs = smokeRun ? 1 : 21;

// The bytes the heap hands out now: small blocks and the large ones that
// malloc maps on their own.
inline size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Prints the median, min and max of the times in ms, after "what: " when given.
inline void report(const char *what, const std::vector<double> &ms)
{
    const auto [lo, hi] = std::minmax_element(ms.begin(), ms.end());
    qInfo("%s%smedian %.2f ms, min %.2f, max %.2f over %d runs", what ? what : "", what ? ": " : "",
        median(ms), *lo, *hi, int(ms.size()));
}

// Runs prepare(i) (not timed) and work(i) (timed) `runs` times and reports them.
template<typename Prepare, typename Work> void measure(const char *what, Prepare prepare, Work work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        prepare(i);
        QElapsedTimer t;
        t.start();
        work(i);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    report(what, ms);
}

template<typename Prepare, typename Work> void measure(Prepare prepare, Work work)
{
    measure(nullptr, prepare, work);
}
