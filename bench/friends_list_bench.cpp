// The contacts screen's friend list at 10,000 friends: loading it, applying one
// friendContactsUpdate, what a scrolling view asks of the rows, and the memory
// the list holds. Every figure is the median of several runs; the fake core's
// answers are made before the timed part, so only the client's own work
// (reading the answer and updating the rows) is timed.
#include "FakeHandler.h"
#include "TestMethods.h"
#include "common/GlobalEvent.h"
#include "libso/HandlerAsync.h"
#include "contacts/ContactsPageState.h"
#include "contacts/UserListModel.h"

#include "BenchSupport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <vector>

namespace {

const int friends = benchSize(10000, 1200);

std::string userId(int i)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", 0x9e3779b97f4a7c15ULL * unsigned(i + 1));
    return std::string(hex) + std::string(hex) + std::string(hex) + std::string(hex);
}

Json friendOf(int i)
{
    Json u = Json::object();
    u["user_id"] = userId(i);
    u["nickname"] = "Friend number " + std::to_string(100000 + i);
    u["avatar_url"] = i % 3 == 0 ? "https://cdn.example/avatars/" + std::to_string(i) + ".png" : "";
    u["remark"] = i % 11 == 0 ? "Remark " + std::to_string(i) : "";
    return u;
}

// The core's order: by shown name.
Json byName(Json list)
{
    const auto name = [](const Json &u) {
        const std::string &remark = u["remark"].get_ref<const std::string &>();
        return remark.empty() ? u["nickname"].get<std::string>() : remark;
    };
    std::stable_sort(
        list.begin(), list.end(), [&](const Json &a, const Json &b) { return name(a) < name(b); });
    return list;
}

Json allFriends()
{
    Json list = Json::array();
    for (int i = 0; i < friends; ++i)
        list.push_back(friendOf(i));
    return byName(std::move(list));
}

Json envelope(Json data)
{
    return Json::object({{"code", 0}, {"message", ""}, {"data", std::move(data)}});
}

QList<UserSimpleInfo> records(const Json &list)
{
    QList<UserSimpleInfo> out;
    out.reserve(qsizetype(list.size()));
    for (const Json &u : list)
        out << UserSimpleInfo::fromJson(u);
    return out;
}

} // namespace

class FriendsListBench : public QObject
{
    Q_OBJECT
    FakeHandler fake;
    // The friends the fake core holds, in its order.
    Json held;
    // Requests of "storage.http.getFriendsPaged" not yet answered.
    struct Request
    {
        QString id;
        Json params;
    };
    std::vector<Request> requests;

    // The answer of the oldest request, sliced from `held` (not timed).
    Json nextAnswer()
    {
        const Json &p = requests.front().params;
        const size_t offset = p["offset"].get<size_t>();
        const size_t limit = p["limit"].get<size_t>();
        Json page = Json::array();
        for (size_t i = offset; i < std::min(held.size(), offset + limit); ++i)
            page.push_back(held[i]);
        Json payload = Json::object();
        payload["request_id"] = requests.front().id.toStdString();
        payload["result"] = envelope(std::move(page));
        requests.erase(requests.begin());
        return payload;
    }

    // Hands the answer to the waiting load, which reads and applies it.
    static void deliver(const Json &payload)
    {
        HandlerAsync::handleApiResponse(payload);
        // The waiting coroutine resumes from the event loop.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

    // A state holding every friend, loaded page by page as a scrolling view would.
    ContactsPageState *loadedState()
    {
        auto *s = new ContactsPageState;
        deliver(nextAnswer());
        while (s->hasMore()) {
            s->onNearEnd();
            deliver(nextAnswer());
        }
        return s;
    }

    // One friendContactsUpdate with the friends changed from `before` to
    // `after`: the event (and the request it makes), then the answer.
    void contactsUpdate(const char *what, const Json &before, const Json &after)
    {
        held = before;
        std::unique_ptr<ContactsPageState> s(loadedState());
        QCOMPARE(s->model()->count(), int(before.size()));
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            held = i % 2 == 0 ? after : before;
            QElapsedTimer t;
            t.start();
            emitGlobalEvent(GlobalEventType::friendContactsUpdate);
            for (int turn = 0; turn < 3 && requests.empty(); ++turn)
                QCoreApplication::processEvents();
            double elapsed = double(t.nsecsElapsed());
            QCOMPARE(int(requests.size()), 1);
            const Json answer = nextAnswer();
            t.restart();
            deliver(answer);
            elapsed += double(t.nsecsElapsed());
            ms.push_back(elapsed / 1e6);
            QCOMPARE(s->model()->count(), int(held.size()));
        }
        report(what, ms);
    }

private slots:
    void initTestCase()
    {
        fake.onAsync = [this](const QString &method, const QString &params) {
            const QString id = QStringLiteral("req-%1").arg(++fake.asyncCounter);
            if (isMethod(method, M::Contacts::friendsPaged))
                requests.push_back({id, Json::parse(params.toStdString())});
            return id;
        };
        setHandler(&fake);
        held = allFriends();
    }
    void cleanupTestCase() { setHandler(nullptr); }
    void init()
    {
        requests.clear();
        fake.calls.clear();
    }

    // The first page of 500 into the new screen's empty list.
    void firstPage()
    {
        measure(
            "first page of 500", [](int) {},
            [&](int) {
                ContactsPageState s;
                const Json answer = nextAnswer();
                deliver(answer);
                QCOMPARE(s.model()->count(), ContactsPageState::pageSize);
            });
    }

    // All 10,000 friends, in 20 pages as the view scrolls (the whole run timed).
    void allPagesByScrolling()
    {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            ContactsPageState s;
            double elapsed = 0;
            while (true) {
                const Json answer = nextAnswer();
                QElapsedTimer t;
                t.start();
                deliver(answer);
                if (s.hasMore())
                    s.onNearEnd();
                elapsed += double(t.nsecsElapsed());
                if (!s.hasMore())
                    break;
            }
            QCOMPARE(s.model()->count(), friends);
            ms.push_back(elapsed / 1e6);
        }
        report("10,000 friends in 20 pages", ms);
    }

    // A search that matches every friend: 10,000 rows in one answer.
    void searchOfTenThousand()
    {
        ContactsPageState s;
        deliver(nextAnswer());
        measure(
            "search answer of 10,000",
            [&](int i) {
                s.onSearchChanged(i % 2 ? QStringLiteral("friend") : QStringLiteral("Friend"));
            },
            [&](int) { deliver(nextAnswer()); });
        QCOMPARE(s.model()->count(), friends);
    }

    void updateUnchanged() { contactsUpdate("update, nothing changed", held, held); }

    // A new remark: the row changes and moves to its new place by name.
    void updateRemarkMoves()
    {
        Json after = held;
        after[size_t(friends * 4321 / 10000)]["remark"] = "Aardvark";
        contactsUpdate("update, one remark (row moves)", held, byName(after));
    }

    // A friend blocked or removed: the relationship changed, the row goes.
    void updateFriendRemoved()
    {
        Json after = held;
        after.erase(after.begin() + friends * 4321 / 10000);
        contactsUpdate("update, one friend gone", held, after);
    }

    // A friend request accepted: a new row appears in name order.
    void updateFriendAdded()
    {
        Json after = held;
        after.push_back(friendOf(friends + 1));
        contactsUpdate("update, one friend added", held, byName(after));
    }

    // The list model alone (records already read): one changed row.
    void modelOnlyOneChange()
    {
        const QList<UserSimpleInfo> a = records(held);
        QList<UserSimpleInfo> b = a;
        b[friends * 4321 / 10000].nickname = QStringLiteral("Renamed");
        UserListModel model;
        model.replaceAll(a);
        measure(
            "model only, one changed row", [](int) {},
            [&](int i) { model.replaceAll(i % 2 == 0 ? b : a); });
    }

    // What a view asks while it scrolls: every role of every row, with a
    // selection of every row (the pickers' "select all").
    void dataOfEveryRow()
    {
        UserListModel model;
        model.replaceAll(records(held));
        for (const UserSimpleInfo &u : model.users())
            model.setSelected(u.userId, true);
        const QList<int> roles = model.roleNames().keys();
        measure(
            "every role of 10,000 rows, all selected", [](int) {},
            [&](int) {
                qsizetype n = 0;
                for (int r = 0; r < model.count(); ++r) {
                    for (int role : roles)
                        n += model.data(model.index(r), role).isValid();
                }
                QCOMPARE(n, qsizetype(friends) * roles.size());
            });
        measure(
            "clearing that selection",
            [&](int) {
                for (const UserSimpleInfo &u : model.users())
                    model.setSelected(u.userId, true);
            },
            [&](int) { model.clearSelection(); });
    }

    void memoryAtTenThousand()
    {
        {
            // Process-wide things made on first use are not the list's.
            ContactsPageState warmUp;
            deliver(nextAnswer());
        }
        requests.clear();
        fake.calls.clear();
        fake.calls.squeeze();
        malloc_trim(0);
        const size_t start = heapInUse();
        ContactsPageState *s = loadedState();
        fake.calls.clear();
        fake.calls.squeeze();
        const size_t held = heapInUse() - start;
        qInfo("friend list with %d rows holds %.1f MiB (%.0f bytes a row)", friends,
            double(held) / (1024 * 1024), double(held) / friends);
        delete s;
    }
};

QTEST_MAIN(FriendsListBench)
#include "friends_list_bench.moc"
