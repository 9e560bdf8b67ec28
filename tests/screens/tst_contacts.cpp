/*
 * Tests the contacts screen state against a fake handler that intercepts the paged friend fetch
 * and parks each request, so the test decides when and in what order each one is answered. Each
 * test builds a ContactsPageState, which starts its first load at construction. Answers are fed in
 * through release, which hands them to HandlerAsync as if the core had replied. All other
 * synchronous and asynchronous methods go to the fake's own answer tables, which init empties
 * before every test along with the parked requests.
 */
#include "ScreenFake.h"
#include "pages/ContactsPageState.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Builds n user records numbered from `from`; users(500, 2) gives ids "u500" and "u501" with
// nicknames "User 500" and "User 501".
Json users(int from, int n)
{
    Json list = Json::array();
    for (int i = from; i < from + n; ++i) {
        Json u = Json::object();
        u["user_id"] = "u" + std::to_string(i);
        u["nickname"] = "User " + std::to_string(i);
        list.push_back(u);
    }
    return list;
}

} // namespace

class TestContacts : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // Answers of "storage.http.getFriendsPaged", held back until released.
    struct Pending
    {
        QString id;
        Json params;
    };
    // Parked requests in the order they were made; release removes by index, so the indexes of
    // later entries shift down after each release.
    std::vector<Pending> pending;

    // The request is copied out and erased before answering, so any follow-up request made while
    // the answer is handled is appended and can be counted by the caller. The three processEvents
    // passes let queued work triggered by the answer settle before the test checks state.
    void release(int i, Json answer)
    {
        const Pending p = pending.at(size_t(i));
        pending.erase(pending.begin() + i);
        Json payload = Json::object();
        payload["request_id"] = p.id.toStdString();
        payload["result"] = std::move(answer);
        HandlerAsync::handleApiResponse(payload);
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        // Wraps the fake's existing async hook: only getFriendsPaged is parked under a fresh
        // "friends-N" id taken from the shared counter, and every other method still goes to the
        // captured previous hook.
        fake.onAsync = [this, base = fake.onAsync](const QString &method, const QString &params) {
            if (method != QLatin1String("storage.http.getFriendsPaged"))
                return base(method, params);
            const QString id = QStringLiteral("friends-%1").arg(++fake.asyncCounter);
            pending.push_back({id, Json::parse(params.toStdString())});
            return id;
        };
    }
    void cleanupTestCase() { setHandler(nullptr); }
    // Clears recorded calls, both answer tables and the parked requests; the hook installed in
    // initTestCase stays in place.
    void init()
    {
        fake.calls.clear();
        fake.sync.clear();
        fake.async.clear();
        pending.clear();
    }

    // A full first page of 500 rows leaves hasMore set, so the next request asks from offset 500.
    // An empty page then ends paging and keeps the 500 rows.
    void pagesByOffsetUntilAShortPage()
    {
        ContactsPageState s;
        QCOMPARE(int(pending.size()), 1);
        QCOMPARE(pending[0].params.dump(), std::string(R"({"offset":0,"limit":500,"query":""})"));
        QVERIFY(s.loading());
        release(0, ScreenFake::ok(users(0, 500)));
        QCOMPARE(s.model()->count(), 500);
        QVERIFY(s.hasMore());
        s.onNearEnd();
        s.onNearEnd(); // a second scroll event while the page loads asks nothing
        QCOMPARE(int(pending.size()), 1);
        QCOMPARE(pending[0].params.dump(), std::string(R"({"offset":500,"limit":500,"query":""})"));
        release(0, ScreenFake::ok(Json::array()));
        QVERIFY(!s.hasMore());
        QCOMPARE(s.model()->count(), 500);
        s.onNearEnd();
        QCOMPARE(int(pending.size()), 0);
    }

    // A failure with code 7 on page two keeps the rows, keeps hasMore and clears loadingMore, so
    // scrolling again re-asks from offset 500.
    void failedNextPageKeepsRowsAndTriesAgain()
    {
        ContactsPageState s;
        release(0, ScreenFake::ok(users(0, 500)));
        s.onNearEnd();
        release(0, ScreenFake::fail(7, "Service timeout"));
        QCOMPARE(s.model()->count(), 500);
        QVERIFY(s.hasMore());
        QVERIFY(!s.loadingMore());
        s.onNearEnd();
        QCOMPARE(int(pending.size()), 1);
        QCOMPARE(pending[0].params["offset"], Json(500));
    }

    // A non-empty query, trailing space kept, is sent once with limit 10000, and no further page
    // is asked even for 600 results. Clearing the text returns to paging by 500.
    void searchAsksForEveryMatchAsTyped()
    {
        ContactsPageState s;
        release(0, ScreenFake::ok(users(0, 3)));
        s.onSearchChanged(QStringLiteral("a "));
        QCOMPARE(
            pending[0].params.dump(), std::string(R"({"offset":0,"limit":10000,"query":"a "})"));
        release(0, ScreenFake::ok(users(0, 600)));
        QCOMPARE(s.model()->count(), 600);
        QVERIFY(!s.hasMore());
        s.onNearEnd();
        QCOMPARE(int(pending.size()), 0);
        s.onSearchChanged(QString());
        QCOMPARE(pending[0].params.dump(), std::string(R"({"offset":0,"limit":500,"query":""})"));
    }

    // Text typed while the first load is outstanding sends no request of its own. Only the latest
    // text, "bo", is searched once that load ends, and its single row replaces the ten.
    void textTypedDuringALoadIsSearchedWhenItEnds()
    {
        ContactsPageState s;
        s.onSearchChanged(QStringLiteral("b")); // guarded: the first load runs
        s.onSearchChanged(QStringLiteral("bo"));
        QCOMPARE(int(pending.size()), 1);
        release(0, ScreenFake::ok(users(0, 10)));
        QCOMPARE(int(pending.size()), 1);
        QCOMPARE(pending[0].params["query"], Json("bo"));
        release(0, ScreenFake::ok(users(0, 1)));
        QCOMPARE(s.model()->count(), 1);
    }

    // A contacts update reloads the list while page two is still outstanding. The reload, parked
    // at index 1, is answered first, and the older page's 500 rows must then be ignored.
    void nextPageOfAnOlderListIsDropped()
    {
        ContactsPageState s;
        release(0, ScreenFake::ok(users(0, 500)));
        s.onNearEnd();
        emitGlobalEvent(GlobalEventType::friendContactsUpdate);
        QTRY_COMPARE(int(pending.size()), 2);
        // The reload answers first, then the stale next page.
        release(1, ScreenFake::ok(users(0, 2)));
        release(0, ScreenFake::ok(users(500, 500)));
        QCOMPARE(s.model()->count(), 2);
        QVERIFY(!s.loadingMore());
    }

    // A failed first load must not leave the screen stuck in its loading state.
    void failedFirstLoadShowsTheEmptyList()
    {
        ContactsPageState s;
        release(0, ScreenFake::fail(3, "no network"));
        QCOMPARE(s.model()->count(), 0);
        QVERIFY(!s.loading());
    }

    // The badge after a friendRequest event: true sets the dot, null clears it, and a non-zero
    // code leaves the dot as the first answer set it.
    void badges_data()
    {
        QTest::addColumn<QString>("unreadAnswer");
        QTest::addColumn<bool>("dot");
        QTest::newRow("true") << QStringLiteral(R"({"code":0,"data":true})") << true;
        QTest::newRow("null is false") << QStringLiteral(R"({"code":0,"data":null})") << false;
        QTest::newRow("failure keeps the dot")
            << QStringLiteral(R"({"code":2,"data":false})") << true;
    }
    void badges()
    {
        QFETCH(QString, unreadAnswer);
        QFETCH(bool, dot);
        fake.sync.insert(QStringLiteral("storage.hasUnreadFriendRequests"),
            [](const QString &) { return ScreenFake::ok(true); });
        ContactsPageState s;
        QVERIFY(s.unreadRequests());
        fake.sync.insert(QStringLiteral("storage.hasUnreadFriendRequests"),
            [unreadAnswer](const QString &) { return Json::parse(unreadAnswer.toStdString()); });
        emitGlobalEvent(GlobalEventType::friendRequest);
        // Expects two calls: one made at construction and one made after the event.
        QTRY_COMPARE(fake.count(QStringLiteral("storage.hasUnreadFriendRequests")), 2);
        QCOMPARE(s.unreadRequests(), dot);
    }

    // apps is captured by reference, so the refetch after the group-join event sees the added
    // pending item.
    void applicationsDotOnlyOnApplicationEvents()
    {
        Json apps = Json::array({Json::object({{"status", "approved"}})});
        fake.async.insert(QStringLiteral("chat.getMyGroupApplications"),
            [&apps](const QString &) { return ScreenFake::ok(apps); });
        ContactsPageState s;
        QSignalSpy answered(&s, &ContactsPageState::applicationsAnswered);
        QVERIFY(answered.wait());
        QVERIFY(!s.pendingApplications());
        apps.push_back(Json::object({{"status", "pending"}}));
        emitGlobalEvent(GlobalEventType::groupJoinApproved);
        QVERIFY(answered.wait());
        QVERIFY(s.pendingApplications());
        QCOMPARE(int(pending.size()), 1); // the friend list was not reloaded
    }
};

QTEST_MAIN(TestContacts)
#include "tst_contacts.moc"
