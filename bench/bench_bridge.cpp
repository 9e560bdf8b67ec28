// Round trips through the bridge and the event socket against the local core,
// and the rate of events from the core to subscribers in the client.
#include "common/Global.h"
#include "common/GlobalEvent.h"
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

struct Stats
{
    double medianUs = 0;
    double p99Us = 0;
    double meanUs = 0;
};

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
    std::printf("%-34s n=%-6zu median %8.1f us   p99 %8.1f us   mean %8.1f us\n", what, n,
        s.medianUs, s.p99Us, s.meanUs);
}

QCoro::Task<> run(QCoreApplication &app)
{
    // BENCH_SMOKE=1 (the test suite's run): small counts.
    const bool smoke = qEnvironmentVariableIntValue("BENCH_SMOKE") == 1;
    const int rounds = smoke ? 200 : 2000;
    const QString setParams = QStringLiteral(R"({"key":"benchKey","value":"v","ttl_seconds":0})");
    const QString getParams = QStringLiteral(R"({"key":"benchKey"})");

    std::vector<qint64> sync;
    sync.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const Json answer = handler().callFunc(QStringLiteral("public.kv.get"), getParams);
        sync.push_back(t.nsecsElapsed());
        if (answer.value("code", 0) != 0) {
            std::fprintf(stderr, "public.kv.get failed: %s\n", answer.dump().c_str());
            app.exit(1);
            co_return;
        }
    }
    print("sync public.kv.get", summarise(sync), sync.size());

    std::vector<qint64> async;
    async.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const Json answer
            = co_await HandlerAsync::callAsync(QStringLiteral("public.kv.set"), setParams);
        async.push_back(t.nsecsElapsed());
        if (answer.value("code", -1) != 0) {
            std::fprintf(stderr, "public.kv.set failed: %s\n", answer.dump().c_str());
            app.exit(1);
            co_return;
        }
    }
    print("async public.kv.set via socket", summarise(async), async.size());

    // Event rate: many calls started at once; each answer is one event frame.
    const int burst = smoke ? 500 : 20000;
    int received = 0;
    auto sub = listenGlobalEvents([&](const GlobalEvent &e) {
        if (e.type == GlobalEventType::apiResponse)
            ++received;
    });
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < burst; ++i)
        handler().callFuncAsync(QStringLiteral("public.kv.get"), getParams);
    while (received < burst && t.elapsed() < 60000)
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    std::printf("%-34s %d events in %.3f s: %.0f events/s\n", "events core -> subscribers",
        received, seconds, double(received) / seconds);
    app.exit(received == burst ? 0 : 1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir support;
    QTemporaryDir runtime;
    qputenv("QUILLMERE_APP_SUPPORT_DIR", support.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    try {
        Global::socketInfo = handler().initPublic();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "cannot start the core: %s\n", e.what());
        return 2;
    }
    // What the root view does in the application: complete calls from apiResponse.
    auto answers = listenGlobalEvents([](const GlobalEvent &e) {
        if (e.type == GlobalEventType::apiResponse && e.data.canConvert<Json>())
            HandlerAsync::handleApiResponse(e.data.value<Json>());
    });
    QTimer::singleShot(0, [&] {
        [](QCoreApplication &a) -> QCoro::Task<> {
            co_await UnixSocketListener::start(Global::socketInfo);
            co_await run(a);
        }(app);
    });
    return app.exec();
}
