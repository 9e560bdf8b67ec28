// Loading, sorting and updating a conversation list of 10,000 rows, and the
// memory the list holds at that size. Every figure is the median of several
// runs; the answers of the fake core are made before each run starts, so only
// the list's own work is timed.
#include "FakeHandler.h"
#include "TestMethods.h"
#include "common/GlobalEvent.h"
#include "libso/KVStore.h"
#include "chatlist/ConversationListModel.h"
#include "chatlist/MessageListPageState.h"

#include "BenchSupport.h"

#include <QMutex>
#include <QtTest>

#include <algorithm>
#include <vector>

#include <time.h>

namespace {

const int rows = benchSize(10000, 300);

std::string chatId(int i)
{
    return "user-" + std::to_string(i) + "-0123456789abcdef0123456789abcdef";
}

qint64 updateTimeOf(int i)
{
    return qint64(1700000000000) + qint64((i * 7919) % rows) * 1000;
}

Json conversation(int i)
{
    Json c = Json::object();
    c["chat_id"] = chatId(i);
    c["conversation_type"] = i % 5 == 0 ? "G" : "P";
    c["display_name"] = "Conversation number " + std::to_string(i);
    c["display_avatar"]
        = i % 3 == 0 ? "https://cdn.example/avatars/" + std::to_string(i) + ".png" : "";
    c["last_message"] = "The last message of conversation " + std::to_string(i) + ", fairly long";
    c["unread_count"] = i % 7;
    c["is_deleted"] = 0;
    c["update_time"] = updateTimeOf(i);
    c["last_message_time"] = c["update_time"];
    return c;
}

// The core's order is not the shown order.
Json conversations()
{
    Json list = Json::array();
    for (int i = 0; i < rows; ++i)
        list.push_back(conversation(i));
    return list;
}

// A new message in one conversation: newer time, new text, one more unread.
void bump(Json &c)
{
    c["update_time"] = qint64(1800000000000);
    c["last_message_time"] = qint64(1800000000000);
    c["last_message"] = "A new message";
    c["unread_count"] = c["unread_count"].get<qint64>() + 1;
}

// The local core's order: newest update first.
Json byUpdateTime(Json list)
{
    std::stable_sort(list.begin(), list.end(), [](const Json &a, const Json &b) {
        return a["update_time"].get<qint64>() > b["update_time"].get<qint64>();
    });
    return list;
}

// CPU time of the calling thread.
qint64 threadCpuNs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

Json envelope(Json data)
{
    return Json::object({{"code", 0}, {"message", ""}, {"data", std::move(data)}});
}

QList<Conversation> records(const Json &list)
{
    QList<Conversation> out;
    out.reserve(qsizetype(list.size()));
    for (const Json &c : list)
        out << Conversation::fromJson(c);
    return out;
}

// The fake as the local core's bridge is: callable from any thread (a reload reads on a
// worker while the interface thread makes its own calls).
class LockedFakeHandler : public FakeHandler
{
public:
    Json callFunc(const CoreText &method, const CoreText &params) override
    {
        const QMutexLocker lock(&_mutex);
        return FakeHandler::callFunc(method, params);
    }
    void callFuncNoResp(const CoreText &method, const CoreText &params) override
    {
        const QMutexLocker lock(&_mutex);
        FakeHandler::callFuncNoResp(method, params);
    }
    std::string callFuncAsync(const CoreText &method, const CoreText &params) override
    {
        const QMutexLocker lock(&_mutex);
        return FakeHandler::callFuncAsync(method, params);
    }

private:
    QMutex _mutex;
};

} // namespace

class ConversationListBench : public QObject
{
    Q_OBJECT
    LockedFakeHandler fake;
    // Made before a run; the fake hands them over without a copy.
    Json nextList;
    Json nextFlags[2];
    int flagCalls = 0;
    Json flagsAnswer;
    // When set, the fake answers copies made during the call (memory).
    const Json *copyList = nullptr;
    // When set, the fake parses the list from this text, as the bridge parses the core's.
    const std::string *textList = nullptr;
    // When set, the fake answers one conversation's read with this text, parsed.
    const std::string *textOne = nullptr;

    void prepare(const Json &list)
    {
        nextList = list;
        nextFlags[0] = flagsAnswer;
        nextFlags[1] = flagsAnswer;
        flagCalls = 0;
        fake.calls.clear();
    }

    // A reload of the state from `from` to `to` and back again.
    void stateUpdate(const Json &from, const Json &to)
    {
        const Json a = envelope(from);
        const Json b = envelope(to);
        prepare(a);
        MessageListPageState s;
        measure([&](int i) { prepare(i % 2 == 0 ? b : a); }, [&](int) { s.loadConversations(); });
        QCOMPARE(s.model()->count(), rows);
    }

    void modelUpdate(const Json &from, const Json &to)
    {
        const QList<Conversation> a = records(from);
        const QList<Conversation> b = records(to);
        ConversationListModel model;
        const auto no = [](const QString &) { return false; };
        model.apply(a, no, no);
        measure([](int) {}, [&](int i) { model.apply(i % 2 == 0 ? b : a, no, no); });
        QCOMPARE(model.count(), rows);
    }

private slots:
    void initTestCase()
    {
        // Every tenth conversation pinned, every seventh muted.
        Json flags = Json::object();
        for (int i = 0; i < rows; i += 10)
            flags["pinned_conv:" + chatId(i)] = true;
        for (int i = 0; i < rows; i += 7)
            flags["muted_conv:" + chatId(i)] = true;
        flagsAnswer = envelope(std::move(flags));
        fake.onCall = [this](const QString &method, const QString &) -> Json {
            if (isMethod(method, M::Conversations::one) && textOne)
                return Json::parse(*textOne);
            if (isMethod(method, M::Conversations::list)) {
                if (textList)
                    return Json::parse(*textList);
                return copyList ? *copyList : std::move(nextList);
            }
            if (copyList)
                return flagsAnswer;
            return std::move(nextFlags[flagCalls++ % 2]);
        };
        setHandler(&fake);
    }
    void cleanupTestCase() { setHandler(nullptr); }

    // The state's whole first load: the core call, the two batch reads, the
    // filter and sort, and the rows put into an empty model.
    void firstLoad()
    {
        const Json answer = envelope(conversations());
        measure([&](int) { prepare(answer); },
            [&](int) {
                MessageListPageState s;
                QCOMPARE(s.model()->count(), rows);
            });
    }

    // Sorting and applying 10,000 records to an empty model.
    void sortIntoEmptyModel()
    {
        const QList<Conversation> list = records(conversations());
        measure([](int) {},
            [&](int) {
                ConversationListModel model;
                model.apply(
                    list, [](const QString &) { return false; },
                    [](const QString &) { return false; });
            });
    }

    // One conversationUpdate: a new message in one conversation moves it to
    // the top; the core keeps its order.
    void oneConversationUpdate()
    {
        const Json list = conversations();
        Json moved = list;
        bump(moved[size_t(rows * 4321 / 10000)]);
        stateUpdate(list, moved);
    }

    // One conversationUpdate as the app takes it: the event, the reload on a worker thread (the
    // answer parsed from its text as the bridge parses the core's, read into records, the two
    // batch reads of the flags), the records applied on the interface thread. Reported: the
    // interface thread's CPU time from the event to the applied list, and the wall time of the
    // whole path. The core's own time for the answer is core_net_bench's conversationsOf10000.
    void oneConversationUpdateOffThread()
    {
        const Json list = conversations();
        Json moved = list;
        bump(moved[size_t(rows * 4321 / 10000)]);
        const std::string texts[2] = {envelope(moved).dump(), envelope(list).dump()};
        prepare(envelope(list));
        MessageListPageState s;
        s.setReloadOffThread(true);
        // The interface thread sleeps in its event loop while the worker reads.
        QEventLoop loop;
        connect(&s, &MessageListPageState::conversationsApplied, &loop, &QEventLoop::quit);
        std::vector<double> interfaceMs, wallMs;
        for (int i = 0; i < runs; ++i) {
            prepare(Json());
            textList = &texts[i % 2];
            const qint64 cpu = threadCpuNs();
            QElapsedTimer wall;
            wall.start();
            emitGlobalEvent(GlobalEventType::conversationUpdate);
            loop.exec();
            wallMs.push_back(double(wall.nsecsElapsed()) / 1e6);
            interfaceMs.push_back(double(threadCpuNs() - cpu) / 1e6);
        }
        textList = nullptr;
        report("interface thread (CPU)", interfaceMs);
        report("the whole path, event to applied list (wall)", wallMs);
        QCOMPARE(s.model()->count(), rows);
    }

    // One conversationUpdate that names its chat, as the app takes it: the event, that chat's
    // row read on a worker thread (its answer parsed from text as the bridge parses the
    // core's), the row put into the list on the interface thread. At 10 and at 10,000
    // conversations; the row is the newest one (a new message where the talk is) or one from
    // the middle of the list, which moves to the top and back.
    void oneChatsRow_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("fromTheMiddle");
        QTest::newRow("10, the newest row") << 10 << false;
        QTest::newRow("10, a row from the middle") << 10 << true;
        const QByteArray many = QByteArray::number(rows);
        QTest::newRow(many + ", the newest row") << rows << false;
        QTest::newRow(many + ", a row from the middle") << rows << true;
    }
    void oneChatsRow()
    {
        QFETCH(int, count);
        QFETCH(bool, fromTheMiddle);
        Json list = Json::array();
        for (int i = 0; i < count; ++i)
            list.push_back(conversation(i));
        list = byUpdateTime(std::move(list));
        const size_t at = fromTheMiddle ? size_t(count / 2) : 0;
        Json changed = list[at];
        if (fromTheMiddle) {
            bump(changed);
        } else {
            changed["last_message"] = "A new message";
            changed["unread_count"] = changed["unread_count"].get<qint64>() + 1;
        }
        const std::string texts[2] = {envelope(changed).dump(), envelope(list[at]).dump()};
        const QString chat = QString::fromStdString(list[at]["chat_id"].get<std::string>());
        prepare(envelope(list));
        MessageListPageState s;
        s.setReloadOffThread(true);
        QCOMPARE(s.model()->count(), count);
        QEventLoop loop;
        connect(&s, &MessageListPageState::conversationsApplied, &loop, &QEventLoop::quit);
        std::vector<double> interfaceMs, wallMs;
        for (int i = 0; i < runs; ++i) {
            textOne = &texts[i % 2];
            fake.calls.clear();
            const qint64 cpu = threadCpuNs();
            QElapsedTimer wall;
            wall.start();
            emitGlobalEvent(GlobalEventType::conversationUpdate, chat);
            loop.exec();
            wallMs.push_back(double(wall.nsecsElapsed()) / 1e6);
            interfaceMs.push_back(double(threadCpuNs() - cpu) / 1e6);
            const auto &shownRows = s.model()->rows();
            const auto row = std::find_if(shownRows.cbegin(), shownRows.cend(),
                [&chat](const ConversationListModel::Row &r) { return r.conversation.chatId == chat; });
            QVERIFY(row != shownRows.cend());
            QCOMPARE(row->conversation.lastMessage == QLatin1String("A new message"), i % 2 == 0);
        }
        textOne = nullptr;
        report("interface thread (CPU)", interfaceMs);
        report("the whole path, event to applied row (wall)", wallMs);
        QCOMPARE(s.model()->count(), count);
        QCOMPARE(fake.calls.filter(nameOf(M::Conversations::list)).size(), 0);
    }

    // The same with the local core's order, where the row moves in the answer too.
    void oneConversationUpdateCoreOrder()
    {
        const Json list = byUpdateTime(conversations());
        Json moved = list;
        bump(moved[size_t(rows * 4321 / 10000)]);
        stateUpdate(list, byUpdateTime(moved));
    }

    // An unread count that changes without a move.
    void oneUnreadCountChange()
    {
        const Json list = conversations();
        Json read = list;
        read[size_t(rows * 4321 / 10000)]["unread_count"] = 0;
        stateUpdate(list, read);
    }

    // A conversationUpdate that changes nothing.
    void unchangedReload()
    {
        const Json list = conversations();
        stateUpdate(list, list);
    }

    // A new conversation on top, and one removed elsewhere.
    void insertAndRemove()
    {
        const Json list = conversations();
        Json other = list;
        other.erase(other.begin() + rows * 777 / 10000);
        Json fresh = conversation(rows + 1);
        bump(fresh);
        other.insert(other.begin(), fresh);
        stateUpdate(list, other);
    }

    // The bump applied to the model alone (no core call, no JSON).
    void oneUpdateModelOnly()
    {
        const Json list = conversations();
        Json moved = list;
        bump(moved[size_t(rows * 4321 / 10000)]);
        modelUpdate(list, moved);
    }

    // A row moved down (unpinned, or older time): a single move as well.
    void oneMoveDownModelOnly()
    {
        const Json list = conversations();
        Json older = list;
        // The newest row becomes the oldest.
        for (int i = 0; i < rows; ++i) {
            if (updateTimeOf(i) == qint64(1700000000000) + qint64(rows - 1) * 1000)
                older[size_t(i)]["update_time"] = 1;
        }
        modelUpdate(list, older);
    }

    // The two batch reads of a load alone: the muted flags by key, the pinned
    // flags by chat id (10,000 keys each, the fake's answer made beforehand).
    void batchReads()
    {
        QStringList ids, mutedKeys;
        for (int i = 0; i < rows; ++i) {
            ids << QString::fromStdString(chatId(i));
            mutedKeys << KVKeys::mutedConvKey(ids.last());
        }
        int muted = 0, pinned = 0;
        measure(
            [&](int) {
                prepare(Json());
                fake.calls.clear();
            },
            [&](int) {
                muted = int(KVStore::getBatch(mutedKeys).size());
                pinned = int(KVStore::getPinnedFlags(ids).size());
            });
        QCOMPARE(muted, rows / 7 + 1 + rows / 10);
        QCOMPARE(pinned, muted);
    }

    // The request text of one batch read of 10,000 keys: written directly,
    // and (for comparison) built as JSON and dumped.
    void batchRequestText()
    {
        QStringList ids;
        for (int i = 0; i < rows; ++i)
            ids << QString::fromStdString(chatId(i));
        const QString prefix = KVKeys::pinnedConvKey(QString());
        QString direct, dumped;
        qInfo("written directly:");
        measure([](int) {}, [&](int) { direct = KVDetail::batchParams(prefix, ids); });
        qInfo("built as JSON and dumped:");
        measure([](int) {},
            [&](int) {
                Json list = Json::array();
                for (const QString &id : ids)
                    list.push_back((prefix + id).toStdString());
                Json params = Json::object();
                params["keys"] = std::move(list);
                dumped = QString::fromStdString(params.dump());
            });
        QCOMPARE(direct, dumped);
    }

    // Reading the core's list: all new, and all as in the previous load.
    void readFresh()
    {
        const Json list = conversations();
        measure([](int) {}, [&](int) { QCOMPARE(readConversations(list).size(), rows); });
    }
    void readUnchanged()
    {
        const Json list = conversations();
        const QList<Conversation> previous = readConversations(list);
        measure([](int) {}, [&](int) { QCOMPARE(readConversations(list, previous).size(), rows); });
    }

    void memoryAtTenThousand()
    {
        const Json answer = envelope(conversations());
        // The answers are made and freed inside the load, as the real core's are.
        copyList = &answer;
        {
            // Process-wide things made on first use (translations) are not the list's.
            const Json empty = envelope(Json::array());
            copyList = &empty;
            MessageListPageState warmUp;
            copyList = &answer;
        }
        fake.calls.clear();
        fake.calls.squeeze();
        malloc_trim(0);
        const size_t start = heapInUse();
        auto *s = new MessageListPageState;
        // The fake's log of the calls (10,000 keys in each batch read) is not the list's.
        fake.calls.clear();
        fake.calls.squeeze();
        const size_t held = heapInUse() - start;
        qInfo("conversation list state with %d rows holds %.1f MiB (%.0f bytes a row)", rows,
            double(held) / (1024 * 1024), double(held) / rows);
        // The part of it that the model's rows hold beside the state's records.
        const size_t beforeModel = heapInUse();
        {
            ConversationListModel copy;
            const auto no = [](const QString &) { return false; };
            copy.apply(s->conversations(), no, no);
            qInfo("model rows over shared records: %.0f bytes a row",
                double(heapInUse() - beforeModel) / rows);
        }
        delete s;
        copyList = nullptr;
    }
};

QTEST_MAIN(ConversationListBench)
#include "conversation_list_bench.moc"
