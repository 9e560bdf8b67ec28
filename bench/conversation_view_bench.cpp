// The conversation screen through its view, on the software renderer: opening
// a conversation of 10,000 stored messages (the push of the page to the first
// frame that shows message bubbles), and scrolling from the newest message to
// the oldest, older pages loading as the list reaches them, every frame timed.
// A fake core answers the history reads from 10,000 prepared messages of mixed
// kinds, newest first and paged as the local core pages them, so the time is
// the client's own.
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "common/Global.h"
#include "models/User.h"

#include "BenchSupport.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int stored = 10000;
const char *const peer = "peer-0123456789abcdef0123456789abcdef";
const char *const me = "me-0123456789abcdef0123456789abcdef";
constexpr qint64 firstTimestamp = 1700000000000;

// How far the list moves between two frames while scrolling: a brisk scroll,
// about 3,600 pixels a second at 60 frames per second.
constexpr qreal scrollStep = 60;
// A frame that misses two refreshes of a 60 Hz screen.
constexpr double slowFrameMs = 32;

std::string clientMessageIdOf(int i)
{
    // Fixed width, so that the text order is the number order.
    char id[40];
    std::snprintf(id, sizeof id, "cm-%06d-0123456789abcdef", i);
    return id;
}

// Message i of the conversation (0 the oldest), its kind by i.
Json message(int i)
{
    const bool mine = i % 3 == 1;
    Json m = Json::object();
    m["id"] = i + 1;
    m["chat_id"] = peer;
    m["chat_type"] = "P";
    m["sender_id"] = mine ? me : peer;
    m["client_message_id"] = clientMessageIdOf(i);
    m["content_type"] = "text";
    m["content"] = Json {{"text", "Message number " + std::to_string(i) + ", a sentence of some length"}}.dump();
    m["timestamp"] = firstTimestamp + qint64(i) * 1000;
    m["reply_to_message_id"] = 0;
    m["metadata"] = "";
    m["status"] = "sent";
    m["asset_file_id"] = "";
    m["asset_status"] = "";
    if (mine)
        m["delivered_at"] = firstTimestamp + qint64(i) * 1000 + 500;
    switch (i % 16) {
    case 2:
        m["content"] = Json {{"text",
            "明日の朝は早いので、駅の改札の前で七時半に待ち合わせしましょう。お弁当は私が用意します。"
            "雨が降ったら美術館に行く予定に変えます。帰りは海沿いの道を歩いて、夕日を見てから"
            "電車に乗りましょう。"}}
                               .dump();
        break;
    case 4:
    case 11: {
        const int quoted = std::max(0, i - 3);
        m["reply_to_message_id"] = -1;
        m["metadata"] = Json {{"reply_metadata",
                                  {{"reply_to_sender_id", quoted % 3 == 1 ? me : peer},
                                      {"reply_to_client_message_id", clientMessageIdOf(quoted)},
                                      {"reply_to_sender_name", quoted % 3 == 1 ? "Me" : "Peer"},
                                      {"reply_to_content_snippet",
                                          "Message number " + std::to_string(quoted)},
                                      {"reply_quote_text", ""}}}}
                            .dump();
        break;
    }
    case 6:
        m["metadata"]
            = Json {{"reactions", {{"👍", {{peer, 1}, {me, 1}}}, {"❤️", {{peer, 1}}}}}}.dump();
        break;
    case 8:
        m["status"] = "edited";
        m["content"] = Json {{"text", "Train leaves at 8:15 (not 8:05), message " + std::to_string(i)}}.dump();
        break;
    case 9:
        m["status"] = "recalled";
        break;
    case 13:
        m["content_type"] = "file";
        m["content"] = Json {{"text", ""},
            {"file",
                {{"file_name", "trip-plan-" + std::to_string(i) + ".pdf"}, {"file_size", 245760},
                    {"file_ext", ".pdf"}}}}
                           .dump();
        m["asset_status"] = "none";
        break;
    case 15:
        m["content_type"] = "contact";
        m["content"] = Json {{"text", ""},
            {"contact", {{"user_id", "sora-4f9c2a81d7e6b3c5a0f1"}, {"nickname", "Sora"}}}}
                           .dump();
        break;
    default:
        break;
    }
    return m;
}

// The store's answer to "storage.getMessages": newest first, the messages
// older than the cursor (timestamp, then client message id) when one is given.
class Store
{
public:
    Store()
    {
        _newestFirst.reserve(stored);
        for (int i = stored - 1; i >= 0; --i)
            _newestFirst.push_back(message(i));
    }

    Json page(const QString &params) const
    {
        const Json p = Json::parse(params.toStdString(), nullptr, false);
        if (!p.is_object() || p.value("chat_id", std::string()) != peer)
            return ScreenFake::fail(100, "unknown chat");
        const Json limitField = p.value("limit", Json(50));
        if (!limitField.is_number_integer() || limitField.get<qint64>() < 1 || limitField.get<qint64>() > 1000)
            return ScreenFake::fail(100, "\"limit\" must be between 1 and 1000");
        const int limit = limitField.get<int>();
        if (p.contains("less_than_client_message_id") && !p.contains("less_than_ts"))
            return ScreenFake::fail(100, "\"less_than_client_message_id\" needs \"less_than_ts\"");
        size_t from = 0;
        if (p.contains("less_than_ts")) {
            const Json &tsField = p["less_than_ts"];
            const Json idField = p.value("less_than_client_message_id", Json(""));
            if (!tsField.is_number_integer() || !idField.is_string())
                return ScreenFake::fail(100, "the paging cursor is not a time and a message id");
            const qint64 ts = tsField.get<qint64>();
            const std::string id = idField.get<std::string>();
            // The first message older than the cursor.
            const auto older = std::find_if(_newestFirst.begin(), _newestFirst.end(), [&](const Json &m) {
                const qint64 mts = m["timestamp"].get<qint64>();
                return mts < ts || (mts == ts && m["client_message_id"].get<std::string>() < id);
            });
            from = size_t(older - _newestFirst.begin());
        }
        Json out = Json::array();
        for (size_t i = from; i < _newestFirst.size() && out.size() < size_t(limit); ++i)
            out.push_back(_newestFirst[i]);
        return ScreenFake::ok(std::move(out));
    }

private:
    std::vector<Json> _newestFirst;
};

// CPU time of this thread, in ms: the client's work, without the waits.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = size_t(std::ceil(p * double(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

void reportFrames(const char *what, const std::vector<double> &ms)
{
    if (ms.empty())
        qFatal("%s: no frames", what);
    const long slow = std::count_if(ms.begin(), ms.end(), [](double t) { return t > slowFrameMs; });
    qInfo("%s: median %.2f ms, p99 %.2f, worst %.2f, %ld of %d frames over %.0f ms", what,
        median(ms), percentile(ms, 0.99), *std::max_element(ms.begin(), ms.end()), slow,
        int(ms.size()), slowFrameMs);
}

// A window with an empty stack, and the push and pop of the conversation page
// as the app's navigation does them.
const char *const windowQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere
ApplicationWindow {
    visible: true; width: 480; height: 800
    function openChat(peerId) {
        return stack.push(Navigation.pageUrl("PrivateChatPage"), { chatId: peerId, title: "Peer" })
    }
    function closeChat() { stack.pop(null, StackView.Immediate) }
    StackView { id: stack; objectName: "rootStack"; anchors.fill: parent; initialItem: Item {} }
}
)";

class Bench
{
public:
    Bench()
    {
        PageTest::prepareQml();
        User self;
        self.userId = QString::fromLatin1(me);
        self.nickname = QStringLiteral("Me");
        Global::setCurrentUser(self);
        _fake.sync.insert(
            QStringLiteral("storage.getMessages"), [this](const QString &p) { return _store.page(p); });
        _fake.sync.insert(QStringLiteral("storage.getRelationshipStatus"),
            [](const QString &) { return ScreenFake::ok(1); });
        _fake.async.insert(QStringLiteral("storage.http.getUserSimpleInfo"), [](const QString &) {
            return ScreenFake::ok(Json {{"user_id", peer}, {"nickname", "Peer"}});
        });
        _fake.async.insert(
            QStringLiteral("http.checkUserUpdated"), [](const QString &) { return ScreenFake::ok(); });
        setHandler(&_fake);
        _engine.addImportPath(QStringLiteral("qrc:/"));
        _engine.loadData(windowQml);
        if (_engine.rootObjects().isEmpty())
            qFatal("the window did not load");
        _window = qobject_cast<QQuickWindow *>(_engine.rootObjects().constFirst());
        if (!_window || !QTest::qWaitForWindowExposed(_window))
            qFatal("the window was not shown");
    }
    ~Bench() { setHandler(nullptr); }

    QQuickItem *open()
    {
        QVariant page;
        QMetaObject::invokeMethod(_window, "openChat", Q_RETURN_ARG(QVariant, page),
            Q_ARG(QVariant, QString::fromLatin1(peer)));
        auto *item = qvariant_cast<QQuickItem *>(page);
        if (!item)
            qFatal("the conversation page did not open");
        return item;
    }

    void close()
    {
        QMetaObject::invokeMethod(_window, "closeChat");
        // Let the page's deferred deletion run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // From the push of the page to the first frame swapped with a bubble on
    // screen: wall time and the thread's CPU time.
    void opening()
    {
        std::vector<double> wall;
        std::vector<double> cpu;
        std::vector<double> push;
        for (int run = 0; run < runs; ++run) {
            bool bubbleInScene = false;
            bool shown = false;
            double cpuAtFrame = 0;
            qint64 wallAtFrame = 0;
            QElapsedTimer clock;
            // The scene as the frame will draw it, checked before it renders.
            const auto sync = QObject::connect(_window, &QQuickWindow::beforeSynchronizing, _window,
                [&] {
                    if (!bubbleInScene)
                        bubbleInScene = findVisible(_window->contentItem(), QStringLiteral("messageBubble"));
                },
                Qt::DirectConnection);
            const auto swapped = QObject::connect(_window, &QQuickWindow::frameSwapped, _window,
                [&] {
                    if (bubbleInScene && !shown) {
                        shown = true;
                        wallAtFrame = clock.nsecsElapsed();
                        cpuAtFrame = threadCpuMs();
                    }
                },
                Qt::DirectConnection);
            const double cpu0 = threadCpuMs();
            clock.start();
            open();
            push.push_back(double(clock.nsecsElapsed()) / 1e6);
            QElapsedTimer limit;
            limit.start();
            while (!shown && limit.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            QObject::disconnect(sync);
            QObject::disconnect(swapped);
            if (!shown)
                qFatal("no frame with message bubbles within 10 s of the open");
            wall.push_back(double(wallAtFrame) / 1e6);
            cpu.push_back(cpuAtFrame - cpu0);
            // Let the page settle (the scroll to the newest message) before it closes.
            QTest::qWait(150);
            close();
        }
        report("open 10,000 messages, push to the first frame with bubbles (wall)", wall);
        report("open 10,000 messages, push to the first frame with bubbles (client CPU)", cpu);
        report("  of which the push (the page made, the first page read into the model)", push);
    }

    // From the newest message to the oldest, one step a frame; the time of a
    // frame is the interval between two swaps, everything the client did in
    // between (older pages read and laid out included).
    void scrolling()
    {
        QQuickItem *page = open();
        QQuickItem *list = nullptr;
        QElapsedTimer limit;
        limit.start();
        while (!(list = findVisible(page, QStringLiteral("messageList"))) && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!list)
            qFatal("no message list on the conversation page");
        // At rest on the newest message.
        QTest::qWait(300);

        std::vector<double> wall;
        std::vector<double> cpu;
        bool swappedOnce = false;
        qint64 lastSwap = 0;
        double lastCpu = 0;
        QElapsedTimer clock;
        clock.start();
        const auto swapped = QObject::connect(_window, &QQuickWindow::frameSwapped, _window,
            [&] {
                swappedOnce = true;
            },
            Qt::DirectConnection);

        const auto top = [list] {
            return list->property("originY").toReal() - list->property("topMargin").toReal();
        };
        const auto rows = [list] { return list->property("count").toInt(); };
        int stalled = 0;
        lastSwap = clock.nsecsElapsed();
        lastCpu = threadCpuMs();
        for (;;) {
            const qreal y = list->property("contentY").toReal();
            const qreal next = std::max(y - scrollStep, top());
            if (next >= y - 0.5) {
                // At the top of what is loaded: done once every message is in.
                if (rows() >= stored)
                    break;
                // The older page comes with the next turns of the event loop.
                QCoreApplication::processEvents();
                if (++stalled > 1000)
                    qFatal("the older messages stopped loading at %d rows", rows());
                continue;
            }
            stalled = 0;
            swappedOnce = false;
            list->setProperty("contentY", next);
            limit.restart();
            while (!swappedOnce && limit.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (!swappedOnce)
                qFatal("no frame within 10 s of a scroll step");
            const qint64 now = clock.nsecsElapsed();
            const double nowCpu = threadCpuMs();
            wall.push_back(double(now - lastSwap) / 1e6);
            cpu.push_back(nowCpu - lastCpu);
            lastSwap = now;
            lastCpu = nowCpu;
        }
        QObject::disconnect(swapped);
        if (rows() != stored)
            qFatal("the list holds %d rows, not %d", rows(), stored);
        qInfo("scrolled %d messages in %d frames of %.0f px, %.1f s", rows(), int(wall.size()),
            double(scrollStep), double(clock.elapsed()) / 1e3);
        reportFrames("scroll 10,000 messages, frame to frame (wall)", wall);
        reportFrames("scroll 10,000 messages, frame to frame (client CPU)", cpu);
        close();
    }

private:
    Store _store;
    ScreenFake _fake;
    QQmlApplicationEngine _engine;
    QQuickWindow *_window = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    // The software renderer, with frames drawn as soon as they are asked for
    // (no idle wait before an update), so that a frame's time is its work.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    QGuiApplication app(argc, argv);
    Bench bench;
    bench.opening();
    bench.scrolling();
    return 0;
}
