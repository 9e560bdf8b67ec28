// The conversation screen through its view, on the software renderer, opened
// the way the conversation list opens it (Navigation::pushPage from the list):
// - narrow: the page pushed over the list, made by the open or made ahead
//   while the app was idle (Navigation::setPreparedPages);
// - three columns, first open: the page pushed into the right-hand panel,
//   made either way;
// - three columns, switch: another conversation opened while one shows (the
//   page in the panel reopens on it);
// each from the call to the first frame that shows the opened conversation's
// bubbles; then a scroll from the newest message to the oldest, older pages
// loading as the list reaches them, every frame timed; and the resident memory
// of the process at rest, with the oldest of 10,000 messages shown, and in the
// 30 s after that conversation closed. A fake core answers
// the history reads from 10,000 prepared messages of mixed kinds for each of
// two conversations, newest first and paged as the local core pages them, so
// the time is the client's own.
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "TestMethods.h"
#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "models/User.h"
#include "ui/DesktopLayout.h"
#include "ui/Navigation.h"

#include "BenchSupport.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QFile>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <vector>

namespace {

const int stored = benchSize(10000, 300);
// The two conversations, each with its letter in its messages' ids.
const char *const peers[2] = {"peera-0123456789abcdef0123456789abcdef",
    "peerb-0123456789abcdef0123456789abcdef"};
const char letters[2] = {'a', 'b'};
const char *const me = "me-0123456789abcdef0123456789abcdef";
constexpr qint64 firstTimestamp = 1700000000000;

// How far the list moves between two frames while scrolling: a brisk scroll,
// about 3,600 pixels a second at 60 frames per second.
constexpr qreal scrollStep = 60;
// A frame that misses two refreshes of a 60 Hz screen.
constexpr double slowFrameMs = 32;
// How long the memory case waits for a page made ahead and for the message list
// (--wait-limit=<s>: longer under a heap profiler, which slows the page's making).
int waitLimitMs = 10000;

std::string clientMessageIdOf(int chat, int i)
{
    // Fixed width, so that the text order is the number order.
    char id[40];
    std::snprintf(id, sizeof id, "cm-%c-%06d-0123456789abcdef", letters[chat], i);
    return id;
}

// Message i of conversation chat (0 the oldest), its kind by i.
Json message(int chat, int i)
{
    const char *const peer = peers[chat];
    const bool mine = i % 3 == 1;
    Json m = Json::object();
    m["id"] = i + 1;
    m["chat_id"] = peer;
    m["chat_type"] = "P";
    m["sender_id"] = mine ? me : peer;
    m["client_message_id"] = clientMessageIdOf(chat, i);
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
                                      {"reply_to_client_message_id", clientMessageIdOf(chat, quoted)},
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
        for (int chat = 0; chat < 2; ++chat) {
            _newestFirst[chat].reserve(stored);
            for (int i = stored - 1; i >= 0; --i)
                _newestFirst[chat].push_back(message(chat, i));
        }
    }

    Json page(const QString &params) const
    {
        const Json p = Json::parse(params.toStdString(), nullptr, false);
        const std::string chatId = p.is_object() ? p.value("chat_id", std::string()) : std::string();
        const int chat = chatId == peers[0] ? 0 : chatId == peers[1] ? 1 : -1;
        if (chat < 0)
            return ScreenFake::fail(100, "unknown chat");
        const std::vector<Json> &newestFirst = _newestFirst[chat];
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
            const auto older = std::find_if(newestFirst.begin(), newestFirst.end(), [&](const Json &m) {
                const qint64 mts = m["timestamp"].get<qint64>();
                return mts < ts || (mts == ts && m["client_message_id"].get<std::string>() < id);
            });
            from = size_t(older - newestFirst.begin());
        }
        Json out = Json::array();
        for (size_t i = from; i < newestFirst.size() && out.size() < size_t(limit); ++i)
            out.push_back(newestFirst[i]);
        return ScreenFake::ok(std::move(out));
    }

private:
    std::vector<Json> _newestFirst[2];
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

// VmRSS of this process in MiB.
double residentMiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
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

// A bubble of the conversation on screen: its rows' keys carry the letter.
bool showsConversation(QQuickItem *item, int chat)
{
    if (!item->isVisible())
        return false;
    if (item->objectName() == QLatin1String("messageBubble")) {
        const QString marker = QStringLiteral("cm-%1-").arg(QLatin1Char(letters[chat]));
        if (item->property("messageKey").toString().contains(marker))
            return true;
    }
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(),
        [chat](QQuickItem *c) { return showsConversation(c, chat); });
}

// The home screen as far as the conversation list's opening goes: the list's
// column (the caller) and, in the three-column layout, the right-hand panel.
const char *const windowQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere
ApplicationWindow {
    visible: true; width: 480; height: 800
    StackView {
        objectName: "rootStack"; anchors.fill: parent
        initialItem: Item {
            Item { objectName: "listColumn"; width: 360; height: parent.height }
            StackView {
                objectName: "rightPanelStack"
                x: 361; width: parent.width - 361; height: parent.height
                visible: width > 0
                clip: true
                initialItem: Item {}
            }
        }
    }
}
)";

enum class Layout { narrow, threeColumn };

// With --timeline: the stages of every frame from an open call to the frame
// timed, in ms of the main thread's CPU time from the call (the frame's
// start, the end of its polish, its sync and its drawing), printed for each run.
class Timeline : public QObject
{
public:
    explicit Timeline(QQuickWindow *window) : _window(window) { }

    void start()
    {
        _marks.clear();
        _cpu0 = threadCpuMs();
        _window->installEventFilter(this);
        const auto mark = [this](const char *what) {
            return [this, what] { note(what); };
        };
        _connections = {
            QObject::connect(_window, &QQuickWindow::afterAnimating, _window, mark("polished"),
                Qt::DirectConnection),
            QObject::connect(_window, &QQuickWindow::beforeSynchronizing, _window, mark("sync"),
                Qt::DirectConnection),
            QObject::connect(_window, &QQuickWindow::afterSynchronizing, _window, mark("synced"),
                Qt::DirectConnection),
            QObject::connect(_window, &QQuickWindow::afterRendering, _window, mark("drawn"),
                Qt::DirectConnection),
            QObject::connect(_window, &QQuickWindow::frameSwapped, _window, mark("swapped"),
                Qt::DirectConnection)};
    }
    void rows(int laidOut, int shown) { _rows = QByteArray::number(laidOut) + '/' + QByteArray::number(shown); }
    void note(const char *what) { _marks.push_back({what, threadCpuMs() - _cpu0}); }
    void stop(const char *run)
    {
        _window->removeEventFilter(this);
        for (const auto &c : _connections)
            QObject::disconnect(c);
        QByteArray line(run);
        line += " rows laid out/shown=" + _rows;
        _rows.clear();
        for (const auto &[what, ms] : _marks)
            line += ' ' + QByteArray(what) + '=' + QByteArray::number(ms, 'f', 2);
        qInfo("%s", line.constData());
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == _window && e->type() == QEvent::UpdateRequest)
            note("frame");
        return false;
    }

private:
    QQuickWindow *_window;
    double _cpu0 = 0;
    QByteArray _rows;
    std::vector<std::pair<const char *, double>> _marks;
    std::vector<QMetaObject::Connection> _connections;
};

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
            nameOf(M::History::page), [this](const QString &p) { return _store.page(p); });
        _fake.sync.insert(nameOf(M::Contacts::relationshipStatus),
            [](const QString &) { return ScreenFake::ok(1); });
        _fake.async.insert(nameOf(M::Contacts::simpleInfoFetched), [](const QString &id) {
            return ScreenFake::ok(Json {{"user_id", id.toStdString()}, {"nickname", "Peer"}});
        });
        _fake.async.insert(
            nameOf(M::Contacts::checkUserUpdated), [](const QString &) { return ScreenFake::ok(); });
        setHandler(&_fake);
        _engine.addImportPath(QStringLiteral("qrc:/"));
        _engine.loadData(windowQml);
        if (_engine.rootObjects().isEmpty())
            qFatal("the window did not load");
        _window = qobject_cast<QQuickWindow *>(_engine.rootObjects().constFirst());
        if (!_window || !QTest::qWaitForWindowExposed(_window))
            qFatal("the window was not shown");
        _root = PageTest::findItem(_window, QStringLiteral("rootStack"));
        _list = PageTest::findItem(_window, QStringLiteral("listColumn"));
        _panel = PageTest::findItem(_window, QStringLiteral("rightPanelStack"));
        if (!_root || !_list || !_panel)
            qFatal("the home screen's items are missing");
        Navigation::setRootStack(_root);
        Navigation::setRightPanelStack(_panel);
        // What the home screen does with a page for the panel.
        _panelEvents = listenGlobalEvents(_window, [this](const GlobalEvent &e) {
            if (e.type != GlobalEventType::pushRightPanel)
                return;
            Navigation::popToFirst(_panel);
            Navigation::pushOnStack(_panel, e.data.value<PageSpec>(), Navigation::Placement::followsLayout);
        });
    }
    ~Bench()
    {
        _panelEvents.cancel();
        setHandler(nullptr);
    }

    // The rows the list has laid out, and how many of them the view shows.
    void noteRows()
    {
        QQuickItem *page = shownPage();
        QQuickItem *list = page ? findVisible(page, QStringLiteral("messageList")) : nullptr;
        if (!list)
            return;
        auto *content = list->property("contentItem").value<QQuickItem *>();
        const qreal top = list->property("contentY").toReal();
        const qreal bottom = top + list->height();
        int laidOut = 0;
        int shown = 0;
        for (QQuickItem *row : content->childItems()) {
            if (row->objectName() != QLatin1String("messageBubble") || !row->isVisible())
                continue;
            ++laidOut;
            if (row->y() + row->height() > top && row->y() < bottom)
                ++shown;
        }
        _timeline->rows(laidOut, shown);
    }

    void grab(const QString &path)
    {
        if (!_window->grabWindow().save(path))
            qFatal("could not write %s", qPrintable(path));
    }
    void recordTimeline() { _timeline = std::make_unique<Timeline>(_window); }
    void breakDownObjects() { _objectBreakdown = true; }

    // With --objects: what the page holds at its first frame, by type and by the
    // named parts that hold the most (each part's objects, itself included).
    static void printObjects(QObject *page)
    {
        const auto typeOf = [](const QObject *o) {
            QByteArray name = o->metaObject()->className();
            const qsizetype cut = name.indexOf("_QML");
            return cut > 0 ? name.left(cut) : name;
        };
        // The objects under an object: its children and, for an item, its child items
        // (a list's rows have no parent object), each once.
        std::set<QObject *> seen;
        const std::function<qsizetype(QObject *)> under = [&](QObject *o) -> qsizetype {
            qsizetype n = 0;
            const auto visit = [&](QObject *c) {
                if (seen.insert(c).second)
                    n += 1 + under(c);
            };
            for (QObject *c : o->children())
                visit(c);
            if (auto *item = qobject_cast<QQuickItem *>(o))
                for (QQuickItem *c : item->childItems())
                    visit(c);
            return n;
        };
        std::map<QObject *, qsizetype> sizes;
        const std::function<void(QObject *)> collect = [&](QObject *o) {
            seen.clear();
            sizes[o] = under(o);
        };
        collect(page);
        const std::set<QObject *> all = seen;
        std::map<QByteArray, int> byType;
        std::vector<std::pair<qsizetype, QByteArray>> parts;
        for (QObject *o : all) {
            ++byType[typeOf(o)];
            if (!o->objectName().isEmpty()) {
                seen.clear();
                parts.push_back({under(o) + 1, o->objectName().toUtf8() + '(' + typeOf(o) + ')'});
            }
        }
        qInfo("  objects under the page with its rows: %lld", qlonglong(all.size()));
        std::vector<std::pair<int, QByteArray>> types;
        for (const auto &[type, n] : byType)
            types.push_back({n, type});
        std::sort(types.rbegin(), types.rend());
        QByteArray line = "  by type:";
        for (const auto &[n, type] : types)
            line += ' ' + type + '=' + QByteArray::number(n);
        qInfo("%s", line.constData());
        std::sort(parts.rbegin(), parts.rend());
        line = "  by named part:";
        for (const auto &[n, name] : parts)
            if (n >= 4)
                line += ' ' + name + '=' + QByteArray::number(n);
        qInfo("%s", line.constData());
    }

    void setLayout(Layout layout)
    {
        _window->setWidth(layout == Layout::narrow ? 480 : 1280);
        settle(100);
        if (isDesktopThreeColumn(_list) != (layout == Layout::threeColumn))
            qFatal("the window's width does not give the layout");
    }

    // The conversation list's tap on a row.
    void open(int chat)
    {
        PageSpec spec;
        spec.component = QStringLiteral("PrivateChatPage");
        spec.properties = {{QStringLiteral("chatId"), QString::fromLatin1(peers[chat])},
            {QStringLiteral("title"), QStringLiteral("Peer")},
            {QStringLiteral("targetSenderId"), QString()},
            {QStringLiteral("targetClientMessageId"), QString()}};
        Navigation::pushPage(_list, spec);
    }

    QQuickItem *shownPage() const
    {
        return Navigation::depth(_root) > 1 ? Navigation::currentPage(_root)
            : Navigation::depth(_panel) > 1 ? Navigation::currentPage(_panel)
                                            : nullptr;
    }

    // Back to the list alone: the pages closed and deleted.
    void closeAll()
    {
        Navigation::popToFirst(_root);
        Navigation::popToFirst(_panel);
        settle(400);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    void settle(int ms) { QTest::qWait(ms); }

    struct Timing
    {
        double wall = 0;
        double cpu = 0;
        double call = 0;
    };

    // From the open call to the first frame swapped with a bubble of the
    // conversation on screen.
    Timing timeOpen(int chat)
    {
        bool inScene = false;
        bool shown = false;
        Timing t;
        qint64 wallAtFrame = 0;
        double cpuAtFrame = 0;
        QElapsedTimer clock;
        // The scene as the frame will draw it, checked before it renders.
        const auto sync = QObject::connect(_window, &QQuickWindow::beforeSynchronizing, _window,
            [&] {
                if (!inScene) {
                    inScene = showsConversation(_window->contentItem(), chat);
                    if (inScene && _timeline)
                        noteRows();
                }
            },
            Qt::DirectConnection);
        const auto swapped = QObject::connect(_window, &QQuickWindow::frameSwapped, _window,
            [&] {
                if (inScene && !shown) {
                    shown = true;
                    wallAtFrame = clock.nsecsElapsed();
                    cpuAtFrame = threadCpuMs();
                }
            },
            Qt::DirectConnection);
        if (_timeline)
            _timeline->start();
        const double cpu0 = threadCpuMs();
        clock.start();
        open(chat);
        t.call = double(clock.nsecsElapsed()) / 1e6;
        if (_timeline)
            _timeline->note("called");
        QElapsedTimer limit;
        limit.start();
        while (!shown && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QObject::disconnect(sync);
        QObject::disconnect(swapped);
        if (_timeline)
            _timeline->stop(chat == 0 ? "open a:" : "open b:");
        if (!shown)
            qFatal("no frame with the conversation's bubbles within 10 s of the open");
        t.wall = double(wallAtFrame) / 1e6;
        t.cpu = cpuAtFrame - cpu0;
        return t;
    }

    static void reportTimings(const QByteArray &what, const std::vector<Timing> &ts, const char *callWhat)
    {
        std::vector<double> wall, cpu, call;
        for (const Timing &t : ts) {
            wall.push_back(t.wall);
            cpu.push_back(t.cpu);
            call.push_back(t.call);
        }
        report(QByteArray(what).append(" (wall)").constData(), wall);
        report(QByteArray(what).append(" (client CPU)").constData(), cpu);
        if (callWhat)
            report(callWhat, call);
    }

    // A page for every open, over the list or into the empty panel: made by
    // the open, or made ahead while the event loop was idle (as the app does).
    void firstOpens(Layout layout, bool madeAhead)
    {
        const QString component = QStringLiteral("PrivateChatPage");
        Navigation::setPreparedPages(madeAhead ? QStringList {component} : QStringList());
        setLayout(layout);
        std::vector<Timing> ts;
        for (int run = 0; run < runs; ++run) {
            if (madeAhead) {
                QElapsedTimer wait;
                wait.start();
                while (!Navigation::preparedPage(component) && wait.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
                if (!Navigation::preparedPage(component))
                    qFatal("no page was made ahead within 10 s");
                settle(50);
            }
            ts.push_back(timeOpen(run % 2));
            // What the open made: the objects under the page at its first frame (the popups
            // made in idle time after it are not yet there).
            if (run == 0 && shownPage()) {
                qInfo("objects under the page at the first frame: %lld",
                    qlonglong(shownPage()->findChildren<QObject *>().size()));
                if (_objectBreakdown)
                    printObjects(shownPage());
            }
            // The page settles (the scroll to the newest message) before it closes.
            settle(150);
            closeAll();
        }
        Navigation::setPreparedPages({});
        const QByteArray how = madeAhead ? "page made ahead at idle" : "page made by the open";
        if (layout == Layout::narrow)
            reportTimings("narrow, open 10,000 messages, " + how + ", to the first frame", ts,
                "  of which the push (the page pushed, the first rows read into the model)");
        else
            reportTimings("three columns, first open of 10,000 messages, " + how + ", to the first frame",
                ts, nullptr);
    }

    // One conversation shows in the panel; the other opens in its page.
    void switches()
    {
        setLayout(Layout::threeColumn);
        timeOpen(0);
        settle(300);
        QQuickItem *page = shownPage();
        std::vector<Timing> ts;
        for (int run = 0; run < runs; ++run) {
            ts.push_back(timeOpen((run + 1) % 2));
            if (shownPage() != page)
                qFatal("the switch made a new page");
            settle(150);
        }
        reportTimings("three columns, switch between two conversations of 10,000, page reused", ts,
            "  of which the open call (the old conversation closed, the first rows read)");
        closeAll();
    }

    // The shown conversation page's message list, once it is there (10 s at most, or the
    // --wait-limit).
    QQuickItem *waitForMessageList()
    {
        QQuickItem *list = nullptr;
        QElapsedTimer limit;
        limit.start();
        while (!(list = shownPage() ? findVisible(shownPage(), QStringLiteral("messageList")) : nullptr)
            && limit.elapsed() < waitLimitMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!list)
            qFatal("no message list on the conversation page");
        return list;
    }

    // From the newest message to the oldest, one step a frame; the time of a
    // frame is the interval between two swaps, everything the client did in
    // between (older pages read and laid out included). The steps run inside
    // an event loop, as the app's own scrolling does: what a row drops
    // (deleteLater) is deleted at the next turn. Steps taken from outside any
    // loop leave it all undeleted until the next explicit flush, and every
    // garbage collection then marks it again.
    void scrolling()
    {
        setLayout(Layout::narrow);
        open(0);
        QQuickItem *list = waitForMessageList();
        // At rest on the newest message.
        QTest::qWait(800);
        QQuickItem *page = shownPage();
        const qsizetype objectsAtStart = page->findChildren<QObject *>().size();

        std::vector<double> wall;
        std::vector<double> cpu;
        QElapsedTimer clock;
        clock.start();
        qint64 lastSwap = clock.nsecsElapsed();
        double lastCpu = threadCpuMs();
        const auto top = [list] {
            return list->property("originY").toReal() - list->property("topMargin").toReal();
        };
        const auto rows = [list] { return list->property("count").toInt(); };

        QEventLoop loop;
        QTimer noFrame;
        noFrame.setSingleShot(true);
        noFrame.setInterval(10000);
        QObject::connect(&noFrame, &QTimer::timeout, [] { qFatal("no frame within 10 s of a scroll step"); });
        // A step waits for its frame; at the top of what is loaded, the older
        // page comes with the next turns of the loop.
        bool awaitingFrame = false;
        QElapsedTimer stalled;
        std::function<void()> step = [&] {
            const qreal y = list->property("contentY").toReal();
            const qreal next = std::max(y - scrollStep, top());
            if (next >= y - 0.5) {
                // Done once every message is in.
                if (rows() >= stored) {
                    loop.quit();
                    return;
                }
                if (!stalled.isValid())
                    stalled.start();
                else if (stalled.elapsed() > 10000)
                    qFatal("the older messages stopped loading at %d rows", rows());
                QMetaObject::invokeMethod(&loop, step, Qt::QueuedConnection);
                return;
            }
            stalled.invalidate();
            awaitingFrame = true;
            noFrame.start();
            list->setProperty("contentY", next);
        };
        const auto swapped = QObject::connect(_window, &QQuickWindow::frameSwapped, _window,
            [&] {
                if (!awaitingFrame)
                    return;
                awaitingFrame = false;
                noFrame.stop();
                const qint64 now = clock.nsecsElapsed();
                const double nowCpu = threadCpuMs();
                wall.push_back(double(now - lastSwap) / 1e6);
                cpu.push_back(nowCpu - lastCpu);
                lastSwap = now;
                lastCpu = nowCpu;
                QMetaObject::invokeMethod(&loop, step, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        QMetaObject::invokeMethod(&loop, step, Qt::QueuedConnection);
        loop.exec();
        QObject::disconnect(swapped);
        const qsizetype objectsAtEnd = page->findChildren<QObject *>().size();
        if (rows() != stored)
            qFatal("the list holds %d rows, not %d", rows(), stored);
        qInfo("scrolled %d messages in %d frames of %.0f px, %.1f s", rows(), int(wall.size()),
            double(scrollStep), double(clock.elapsed()) / 1e3);
        reportFrames("scroll 10,000 messages, frame to frame (wall)", wall);
        reportFrames("scroll 10,000 messages, frame to frame (client CPU)", cpu);
        // What the page holds (its rows, their parts and anything dropped
        // but not yet deleted) at the newest message and at the oldest.
        qInfo("objects under the page: %lld at the newest message, %lld at the oldest",
            qlonglong(objectsAtStart), qlonglong(objectsAtEnd));
        closeAll();
    }

    // The conversation opened, scrolled to its oldest message and closed, as the app does it
    // (the conversation screens made ahead at idle): the resident memory at rest before the
    // open, at the oldest message, and at times after the close while the app idles.
    void memoryAfterClose()
    {
        const int idleSeconds = smokeRun ? 2 : 30;
        const QString component = QStringLiteral("PrivateChatPage");
        Navigation::setPreparedPages({component});
        setLayout(Layout::narrow);
        const auto waitPrepared = [&] {
            QElapsedTimer wait;
            wait.start();
            while (!Navigation::preparedPage(component) && wait.elapsed() < waitLimitMs)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (!Navigation::preparedPage(component))
                qFatal("no page was made ahead within %d s", waitLimitMs / 1000);
        };
        // One open and close first: what stays for the run (the engine's compiled types, the
        // caches of fonts and glyphs) is part of the rest state, not of the conversation.
        waitPrepared();
        open(1);
        settle(500);
        closeAll();
        waitPrepared();
        settle(idleSeconds * 1000);
        const double idle = residentMiB();
        const double idleHeap = heapMiB();
        stopIfAt("rest");

        open(0);
        QQuickItem *list = waitForMessageList();
        settle(500);
        // Up to the oldest message, a screen at a time, the older pages loading on the way.
        QElapsedTimer limit;
        limit.start();
        while (list->property("count").toInt() < stored && limit.elapsed() < 120000) {
            const qreal top = list->property("originY").toReal() - list->property("topMargin").toReal();
            list->setProperty("contentY", std::max(top, list->property("contentY").toReal() - 800));
            QTest::qWait(5);
        }
        if (list->property("count").toInt() < stored)
            qFatal("the older messages stopped loading at %d rows", list->property("count").toInt());
        settle(500);
        const double oldest = residentMiB();
        const double oldestHeap = heapMiB();
        closeAll();
        struct After
        {
            int at;
            double resident;
            double heap;
        };
        std::vector<After> after;
        QElapsedTimer since;
        since.start();
        for (int at : {0, 1, 5, 10, idleSeconds}) {
            if (at > idleSeconds || (!after.empty() && at <= after.back().at))
                continue;
            settle(std::max(0, int(at * 1000 - since.elapsed())));
            after.push_back({at, residentMiB(), heapMiB()});
        }
        qInfo("resident at rest %.1f MiB; with the oldest of %d messages shown %.1f MiB (+%.1f)",
            idle, stored, oldest, oldest - idle);
        qInfo("  of which the C heap in use: %.1f MiB at rest, %+.1f at the oldest message", idleHeap,
            oldestHeap - idleHeap);
        for (const After &a : after)
            qInfo("  %2d s after the close: %.1f MiB (%+.1f over rest; heap in use %+.1f)", a.at,
                a.resident, a.resident - idle, a.heap - idleHeap);
        stopIfAt("closed");
        malloc_trim(0);
        const double trimmed = residentMiB();
        qInfo("  then after malloc_trim here: %.1f MiB (%+.1f over rest)", trimmed, trimmed - idle);
        Navigation::setPreparedPages({});
    }

    // --stop-at=<rest|closed>: the memory case ends the process there, without freeing
    // anything, so that a heap profiler run over it (heaptrack) lists what is held then.
    void setStopAt(const QString &stage) { _stopAt = stage; }
    void setMapsPrefix(const QString &prefix) { _mapsPrefix = prefix; }

private:
    static double heapMiB() { return double(heapInUse()) / (1024 * 1024); }
    void stopIfAt(const char *stage) const
    {
        // --maps=<prefix>: the process's memory map with each mapping's resident size, as
        // <prefix><stage>.txt, to tell the C heap from the JS engine's and other mappings.
        if (!_mapsPrefix.isEmpty()) {
            QFile maps(QStringLiteral("/proc/self/smaps"));
            QFile out(_mapsPrefix + QLatin1String(stage) + QStringLiteral(".txt"));
            if (maps.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
                out.write(maps.readAll());
        }
        if (_stopAt != QLatin1String(stage))
            return;
        qInfo("stopped at %s", stage);
        fflush(stdout);
        fflush(stderr);
        _exit(0);
    }

    QString _stopAt;
    QString _mapsPrefix;
    Store _store;
    ScreenFake _fake;
    QQmlApplicationEngine _engine;
    QQuickWindow *_window = nullptr;
    QQuickItem *_root = nullptr;
    QQuickItem *_list = nullptr;
    QQuickItem *_panel = nullptr;
    GlobalEventSubscription _panelEvents;
    std::unique_ptr<Timeline> _timeline;
    bool _objectBreakdown = false;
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
    // --only=<case> runs one case (for a profiler): narrow, narrow-ahead,
    // panel, panel-ahead, switch or scroll; --timeline prints the stages of
    // the frames of every open; --objects what the page holds at its first frame.
    const QStringList args = app.arguments();
    QString only;
    for (const QString &a : args) {
        if (a.startsWith(QLatin1String("--only=")))
            only = a.mid(7);
    }
    const QStringList cases {QStringLiteral("narrow"), QStringLiteral("narrow-ahead"),
        QStringLiteral("panel"), QStringLiteral("panel-ahead"), QStringLiteral("switch"),
        QStringLiteral("scroll"), QStringLiteral("memory")};
    if (!only.isEmpty() && !cases.contains(only))
        qFatal("unknown case %s (one of %s)", qPrintable(only), qPrintable(cases.join(QLatin1String(", "))));
    const auto wanted = [&](const char *name) { return only.isEmpty() || only == QLatin1String(name); };
    Bench bench;
    // --grab=<prefix>: no timing, the settled screen of each conversation (and
    // three pages further up) saved as <prefix><n>.png, to compare the looks of two builds.
    QString grabPrefix;
    for (const QString &a : args) {
        if (a.startsWith(QLatin1String("--grab=")))
            grabPrefix = a.mid(7);
    }
    if (!grabPrefix.isEmpty()) {
        bench.setLayout(Layout::threeColumn);
        for (int i = 0; i < 6; ++i) {
            bench.open(i % 2);
            bench.settle(600);
            bench.grab(grabPrefix + QString::number(i) + QStringLiteral(".png"));
            if (i >= 2)
                continue;
            for (int k = 1; k <= 3; ++k) {
                QQuickItem *list = findVisible(bench.shownPage(), QStringLiteral("messageList"));
                if (!list)
                    qFatal("no message list on the conversation page");
                list->setProperty("contentY", list->property("contentY").toReal() - 600);
                bench.settle(300);
                bench.grab(grabPrefix + QString::number(i) + QLatin1Char('-') + QString::number(k)
                    + QStringLiteral(".png"));
            }
        }
        return 0;
    }
    for (const QString &a : args) {
        if (a.startsWith(QLatin1String("--stop-at=")))
            bench.setStopAt(a.mid(10));
        if (a.startsWith(QLatin1String("--maps=")))
            bench.setMapsPrefix(a.mid(7));
        if (a.startsWith(QLatin1String("--wait-limit=")))
            waitLimitMs = std::max(1, a.mid(13).toInt()) * 1000;
    }
    if (args.contains(QStringLiteral("--timeline")))
        bench.recordTimeline();
    if (args.contains(QStringLiteral("--objects")))
        bench.breakDownObjects();
    if (wanted("narrow"))
        bench.firstOpens(Layout::narrow, false);
    if (wanted("narrow-ahead"))
        bench.firstOpens(Layout::narrow, true);
    if (wanted("panel"))
        bench.firstOpens(Layout::threeColumn, false);
    if (wanted("panel-ahead"))
        bench.firstOpens(Layout::threeColumn, true);
    if (wanted("switch"))
        bench.switches();
    if (wanted("scroll") && !args.contains(QStringLiteral("--no-scroll")))
        bench.scrolling();
    if (wanted("memory") && !args.contains(QStringLiteral("--no-memory")))
        bench.memoryAfterClose();
    return 0;
}
