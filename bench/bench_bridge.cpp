// Round trips through the bridge and the event socket against the local core,
// and the rate of answer frames from the core to the calls that wait for them.
#include "libso/CoreCall.h"
#include "models/Global.h"
#include "libso/HandlerAsync.h"
#include "libso/NativeHandler.h"
#include "libso/UnixSocketListener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Figures in microseconds, computed from nanosecond samples.
struct Stats
{
    double medianUs = 0;
    double p99Us = 0;
    double meanUs = 0;
};

// Sorts a copy of the samples. The vector must not be empty. The p99 index is min(n − 1, n × 99 /
// 100), so 2000 samples give index 1980 and 200 give 198.
Stats summarise(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    Stats s;
    double sum = 0;
    for (const qint64 v : ns)
        sum += double(v);
    s.meanUs = sum / double(ns.size()) / 1000.0;
    s.medianUs = double(ns[ns.size() / 2]) / 1000.0;
    s.p99Us = double(ns[std::min(ns.size() - 1, ns.size() * 99 / 100)]) / 1000.0;
    return s;
}

void print(const char *what, const Stats &s, size_t n)
{
    // The label is left-aligned in 34 columns so the figures line up.
    std::printf("%-34s n=%-6zu median %8.1f us   p99 %8.1f us   mean %8.1f us\n", what, n,
        s.medianUs, s.p99Us, s.meanUs);
}

QCoro::Task<> awaitOne(int &answered, int &failed, const char *params)
{
    const Json answer = co_await CoreCall::async<CoreMethod::PublicKv::get>(params);
    // Code 0 counts as answered; any other code, or a missing one (read as −1), counts as failed.
    // The counters are run's locals, passed by reference.
    ++(answer.value("code", -1) == 0 ? answered : failed);
}

QCoro::Task<> run(QCoreApplication &app)
{
    // BENCH_SMOKE=1 (the test suite's run): small counts.
    const bool smoke = qEnvironmentVariableIntValue("BENCH_SMOKE") == 1;
    // Smoke runs make 200 calls per loop; measurements make 2000.
    const int rounds = smoke ? 200 : 2000;
    // The parameters as the callers have them: UTF-8 bytes.
    const char *setParams = R"({"key":"benchKey","value":"v","ttl_seconds":0})";
    const char *getParams = R"({"key":"benchKey"})";

    std::vector<qint64> sync;
    sync.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const Json answer = CoreCall::sync<CoreMethod::PublicKv::get>(getParams);
        sync.push_back(t.nsecsElapsed());
        // A missing code counts as success here (default 0), while the async checks below default
        // to −1.
        if (answer.value("code", 0) != 0) {
            std::fprintf(stderr, "%s failed: %s\n", CoreMethod::PublicKv::get.name,
                answer.dump().c_str());
            app.exit(1);
            co_return;
        }
    }
    const std::string get = CoreMethod::PublicKv::get.name;
    print(("sync " + get).c_str(), summarise(sync), sync.size());

    // The same with the parameters in a QString, converted for each call.
    const QString getText = QString::fromUtf8(getParams);
    sync.clear();
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const Json answer = CoreCall::sync<CoreMethod::PublicKv::get>(getText);
        sync.push_back(t.nsecsElapsed());
        if (answer.value("code", 0) != 0) {
            app.exit(1);
            co_return;
        }
    }
    print(("sync " + get + ", QString params").c_str(), summarise(sync), sync.size());

    std::vector<qint64> async;
    async.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        // Each set is awaited before the next starts, so each sample is one full round trip
        // through the socket.
        const Json answer = co_await CoreCall::async<CoreMethod::PublicKv::set>(setParams);
        async.push_back(t.nsecsElapsed());
        if (answer.value("code", -1) != 0) {
            std::fprintf(stderr, "%s failed: %s\n", CoreMethod::PublicKv::set.name,
                answer.dump().c_str());
            app.exit(1);
            co_return;
        }
    }
    const std::string set = CoreMethod::PublicKv::set.name;
    print(("async " + set + " via socket").c_str(), summarise(async), async.size());

    // Answers to awaited calls: many calls started at once, each completed from its frame.
    const int awaited = smoke ? 500 : 2000;
    int answered = 0;
    int failedCalls = 0;
    std::vector<QCoro::Task<>> waiting;
    waiting.reserve(awaited);
    QElapsedTimer burstTimer;
    burstTimer.start();
    // Every task is created before run first suspends. The vector keeps them alive while their
    // answers come in.
    for (int i = 0; i < awaited; ++i)
        waiting.push_back(awaitOne(answered, failedCalls, getParams));
    // Checks every 1 ms, for at most 60 s, until every call is counted.
    while (answered + failedCalls < awaited && burstTimer.elapsed() < 60000)
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    const double burstSeconds = double(burstTimer.nsecsElapsed()) / 1e9;
    // With 2000 answers in 0.5 s, this prints 4000 answers/s.
    std::printf("%-34s %d answers in %.3f s: %.0f answers/s\n", "answers core -> awaited calls",
        answered, burstSeconds, double(answered) / burstSeconds);
    // A timeout also fails here, because then answered is below awaited.
    if (answered != awaited) {
        std::fprintf(stderr, "%d of the awaited calls failed\n", failedCalls);
        app.exit(1);
        co_return;
    }

    // Ends app.exec with status 0.
    app.exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir support;
    QTemporaryDir runtime;
    // The variables are set before initPublic starts the core; an XDG_RUNTIME_DIR already set is
    // kept.
    qputenv("QUILLMERE_APP_SUPPORT_DIR", support.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    try {
        // The socket info from initPublic is kept globally for the listener. If the core throws,
        // main returns 2.
        Global::socketInfo = handler().initPublic();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot start the core: %s\n", e.what());
        return 2;
    }
    // The zero timeout defers the coroutine until app.exec is running its event loop.
    QTimer::singleShot(0, [&] {
        [](QCoreApplication &a) -> QCoro::Task<> {
            // The listener starts before run, so answers to the async calls have somewhere to
            // arrive.
            co_await UnixSocketListener::start(Global::socketInfo);
            co_await run(a);
        }(app);
    });
    return app.exec();
}
