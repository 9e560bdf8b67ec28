// Loading, sorting and updating a conversation list of 10,000 rows, and the
// memory the list holds at that size.
#include "FakeHandler.h"
#include "pages/ConversationListModel.h"
#include "pages/MessageListPageState.h"

#include <QtTest>

#include <malloc.h>

namespace {

constexpr int rows = 10000;

Json conversations(qint64 bump = -1)
{
    Json list = Json::array();
    for (int i = 0; i < rows; ++i) {
        Json c = Json::object();
        c["chat_id"] = "user-" + std::to_string(i) + "-0123456789abcdef0123456789abcdef";
        c["conversation_type"] = i % 5 == 0 ? "G" : "P";
        c["display_name"] = "Conversation number " + std::to_string(i);
        c["display_avatar"]
            = i % 3 == 0 ? "https://cdn.example/avatars/" + std::to_string(i) + ".png" : "";
        c["last_message"]
            = "The last message of conversation " + std::to_string(i) + ", fairly long";
        c["unread_count"] = i % 7;
        c["is_deleted"] = 0;
        // The core's order is not the shown order.
        c["update_time"] = qint64(1700000000000) + qint64((i * 7919) % rows) * 1000;
        c["last_message_time"] = c["update_time"];
        list.push_back(c);
    }
    if (bump >= 0)
        list[size_t(bump)]["update_time"] = qint64(1800000000000);
    return list;
}

Json envelope(Json data)
{
    return Json::object({{"code", 0}, {"message", ""}, {"data", std::move(data)}});
}

size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks;
}

} // namespace

class ConversationListBench : public QObject
{
    Q_OBJECT
    FakeHandler fake;
    Json answer;
    Json flagsAnswer;

private slots:
    void initTestCase()
    {
        answer = envelope(conversations());
        // Every tenth conversation pinned, every seventh muted.
        Json flags = Json::object();
        for (int i = 0; i < rows; i += 10)
            flags["pinned_conv:user-" + std::to_string(i) + "-0123456789abcdef0123456789abcdef"]
                = true;
        for (int i = 0; i < rows; i += 7)
            flags["muted_conv:user-" + std::to_string(i) + "-0123456789abcdef0123456789abcdef"]
                = true;
        flagsAnswer = envelope(std::move(flags));
        fake.onCall = [this](const QString &method, const QString &) {
            return method == QLatin1String("storage.getConversations") ? answer : flagsAnswer;
        };
        setHandler(&fake);
    }
    void cleanupTestCase() { setHandler(nullptr); }

    // The state's whole first load: the core call, the two batch reads, the
    // filter and sort, and the rows put into an empty model.
    void firstLoad()
    {
        QBENCHMARK
        {
            MessageListPageState s;
            QCOMPARE(s.model()->count(), rows);
        }
    }

    // Sorting and applying 10,000 records to an empty model.
    void sortIntoEmptyModel()
    {
        QList<Conversation> list;
        for (const Json &c : conversations())
            list << Conversation::fromJson(c);
        QBENCHMARK
        {
            ConversationListModel model;
            model.apply(
                list, [](const QString &) { return false; }, [](const QString &) { return false; });
        }
    }

    // One conversationUpdate: a reload in which one conversation moved to the top.
    void oneConversationUpdate()
    {
        MessageListPageState s;
        // Both answers are made beforehand: only the state's work is measured.
        const Json original = answer;
        const Json moved = envelope(conversations(4321));
        bool flip = false;
        QBENCHMARK
        {
            answer = flip ? original : moved;
            flip = !flip;
            s.loadConversations();
        }
        answer = original;
    }

    // The same update applied to the model alone (no core call, no JSON).
    void oneUpdateModelOnly()
    {
        QList<Conversation> before, after;
        for (const Json &c : conversations())
            before << Conversation::fromJson(c);
        after = before;
        after[4321].updateTime = 1800000000000;
        ConversationListModel model;
        const auto no = [](const QString &) { return false; };
        model.apply(before, no, no);
        bool flip = false;
        QBENCHMARK
        {
            model.apply(flip ? before : after, no, no);
            flip = !flip;
        }
    }

    void memoryAtTenThousand()
    {
        malloc_trim(0);
        const size_t start = heapInUse();
        auto *s = new MessageListPageState;
        const size_t held = heapInUse() - start;
        qInfo("conversation list state with %d rows holds %.1f MiB (%.0f bytes a row)", rows,
            double(held) / (1024 * 1024), double(held) / rows);
        delete s;
    }
};

QTEST_MAIN(ConversationListBench)
#include "conversation_list_bench.moc"
