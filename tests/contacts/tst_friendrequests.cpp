/*
 * Tests the friend requests screen: loading requests and then sender details, the list model's
 * status part per row, the accept, reject, ignore and delete actions, age wording, reload on a
 * global event, dropping a stale load, and the QML view. The fake answers the request list from
 * requests and the sender details from senders, and init empties both. Constructing a
 * FriendRequestsPageState starts its first load by itself, and the details load follows the list
 * answer, so waitLoaded waits for sendersAnswered. The current user is "me", so a row whose sender
 * is "me" counts as outgoing. Action handlers are installed only by the rows that need them, and
 * init removes them.
 */
#include "QuickItems.h"
#include "ScreenFake.h"
#include "common/Clock.h"
#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "contacts/FriendRequestsPageState.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>
#include "TestRegistry.h"

namespace {

Json request(const char *chatId, const char *senderId, const char *status, qint64 time = 1000)
{
    // One row as the service sends it; the message is always "hi" and the time defaults to 1000
    // ms.
    return Json::object({{"chat_id", chatId}, {"sender_id", senderId}, {"status", status},
        {"message", "hi"}, {"create_time", time}});
}

} // namespace

class TestFriendRequests : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // Data of the list answer, read at call time.
    Json requests;
    // Details answer as a map from user id to that user's info; a party missing from it gets no
    // name.
    Json senders;

    QStringList callsOf(const quillmere::MethodSpec &method) const
    {
        // Recorded calls of one method; entries are "async <method> <params>".
        return fake.calls.filter(recordedCall("async", method, QString()));
    }
    // The requests screen in a window of its own, once shown; null when it does not show.
    static QQuickWindow *openScreen(QQmlApplicationEngine &engine)
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(pageWindowQml(QStringLiteral("FriendRequestsPage {}")));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        return window && QTest::qWaitForWindowExposed(window) ? window : nullptr;
    }
    // A fresh state whose first load and details load have been answered.
    void waitLoaded(FriendRequestsPageState &s)
    {
        // Waiting for the details answer covers the list answer too, because the details load only
        // starts after the list is answered.
        QSignalSpy details(&s, &FriendRequestsPageState::sendersAnswered);
        QVERIFY(details.wait());
    }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        // Decides direction: rows sent by this id are outgoing.
        Global::currentUserId = QStringLiteral("me");
        fake.async.insert(nameOf(M::Contacts::friendRequests),
            [this](const QString &) { return ScreenFake::ok(requests); });
        fake.async.insert(nameOf(M::Contacts::userSimpleInfos),
            [this](const QString &) { return ScreenFake::ok(senders); });
    }
    void cleanupTestCase() { setHandler(nullptr); }
    void init()
    {
        fake.calls.clear();
        requests = Json::array();
        senders = Json::object();
        // Removes the action handlers installed by earlier rows, so no test finds one left over.
        for (const char *m : {M::Contacts::acceptFriend.name, M::Contacts::rejectFriend.name, M::Contacts::ignoreFriend.name,
                 M::Contacts::deleteFriendRequest.name})
            fake.async.remove(QString::fromLatin1(m));
    }

    void detailsAskForEachPartyOnceInOrder()
    {
        // The rows name parties b, a and b; the details request is ["b","a"], in first-seen order
        // with the repeated b dropped and never "me".
        requests = Json::array({request("b", "b", "pending"), request("a", "me", "pending"),
            request("b", "me", "rejected")});
        senders = Json::object({{"b", {{"user_id", "b"}, {"nickname", "Bea"}}}});
        FriendRequestsPageState s;
        // Loading is already true right after construction.
        QVERIFY(s.loading());
        waitLoaded(s);
        QVERIFY(!s.loading());
        QCOMPARE(callsOf(M::Contacts::friendRequests),
            QStringList {recordedCall("async", M::Contacts::friendRequests, QString())});
        QCOMPARE(callsOf(M::Contacts::userSimpleInfos),
            QStringList {recordedCall("async", M::Contacts::userSimpleInfos, QStringLiteral(R"(["b","a"])"))});
        auto *m = s.model();
        QCOMPARE(m->count(), 3);
        // Row 0 takes its name from the details for b.
        QCOMPARE(m->data(m->index(0), FriendRequestListModel::DisplayNameRole).toString(),
            QStringLiteral("Bea"));
        // A party missing from the details has no name at all.
        QCOMPARE(
            m->data(m->index(1), FriendRequestListModel::DisplayNameRole).toString(), QString());
        // The nickname is empty as well for a party the details do not list.
        QCOMPARE(m->data(m->index(1), FriendRequestListModel::NicknameRole).toString(), QString());
    }

    void noRequestsStillAsksWithAnEmptyList()
    {
        FriendRequestsPageState s;
        waitLoaded(s);
        QCOMPARE(s.model()->count(), 0);
        // Even with no rows, details are still asked for, with an empty list.
        QCOMPARE(callsOf(M::Contacts::userSimpleInfos),
            QStringList {recordedCall("async", M::Contacts::userSimpleInfos, QStringLiteral("[]"))});
    }

    void failedLoadShowsNoRows_data()
    {
        QTest::addColumn<QString>("answer");
        // A nonzero code, data that is not a list, and a row whose create_time is a string all
        // count as a failed load.
        QTest::newRow("error code") << QStringLiteral(R"({"code":5,"message":"down"})");
        QTest::newRow("not a list") << QStringLiteral(R"({"code":0,"data":{"a":1}})");
        QTest::newRow("bad request")
            << QStringLiteral(R"({"code":0,"data":[{"create_time":"x"}]})");
    }
    void failedLoadShowsNoRows()
    {
        QFETCH(QString, answer);
        requests = Json::array({request("a", "a", "pending")});
        FriendRequestsPageState s;
        waitLoaded(s);
        // One row is shown before the failed reload.
        QCOMPARE(s.model()->count(), 1);
        fake.async.insert(nameOf(M::Contacts::friendRequests),
            [answer](const QString &) { return Json::parse(answer.toStdString()); });
        fake.calls.clear();
        QSignalSpy loaded(&s, &FriendRequestsPageState::requestsAnswered);
        s.loadRequests();
        QVERIFY(loaded.wait());
        // A failed reload clears the earlier row instead of keeping it.
        QCOMPARE(s.model()->count(), 0);
        QVERIFY(!s.loading());
        // No details are asked after a failed load.
        QCOMPARE(callsOf(M::Contacts::userSimpleInfos).size(), 0);
        // fake.async is not reset by init, so the default handler has to be put back here.
        fake.async.insert(nameOf(M::Contacts::friendRequests),
            [this](const QString &) { return ScreenFake::ok(requests); });
    }

    void failedDetailsKeepTheNamesShown()
    {
        requests = Json::array({request("a", "a", "pending")});
        senders = Json::object({{"a", {{"user_id", "a"}, {"nickname", "Ann"}}}});
        FriendRequestsPageState s;
        waitLoaded(s);
        fake.async.insert(nameOf(M::Contacts::userSimpleInfos),
            [](const QString &) { return ScreenFake::fail(7, "no"); });
        QSignalSpy details(&s, &FriendRequestsPageState::sendersAnswered);
        s.loadSenders();
        QVERIFY(details.wait());
        // The name from the first, successful details load is kept.
        QCOMPARE(s.model()
                     ->data(s.model()->index(0), FriendRequestListModel::DisplayNameRole)
                     .toString(),
            QStringLiteral("Ann"));
        // Puts the default details handler back for later tests.
        fake.async.insert(nameOf(M::Contacts::userSimpleInfos),
            [this](const QString &) { return ScreenFake::ok(senders); });
    }

    void statusPartByStatusAndDirection_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("actions");
        // Direction comes from comparing the sender with "me": pending and rejected give a
        // direction-specific part, while accepted and ignored give none.
        QTest::newRow("incoming pending") << "peer"
                                          << "pending"
                                          << "incomingPending";
        QTest::newRow("outgoing pending") << "me"
                                          << "pending"
                                          << "outgoingPending";
        QTest::newRow("outgoing rejected") << "me"
                                           << "rejected"
                                           << "outgoingRejected";
        QTest::newRow("incoming rejected") << "peer"
                                           << "rejected"
                                           << "incomingRejected";
        QTest::newRow("accepted") << "peer"
                                  << "accepted"
                                  << "";
        QTest::newRow("ignored, mine") << "me"
                                       << "ignored"
                                       << "";
    }
    void statusPartByStatusAndDirection()
    {
        QFETCH(QString, sender);
        QFETCH(QString, status);
        QFETCH(QString, actions);
        FriendRequest r;
        r.chatId = QStringLiteral("peer");
        r.senderId = sender;
        r.status = status;
        // actionsOf is static, so one bare FriendRequest is enough and no state or fake is
        // involved.
        QCOMPARE(FriendRequestListModel::actionsOf(r), actions);
    }

    void actionSendsItsFormAndReloadsOnSuccess_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("params");
        QTest::addColumn<int>("code");
        // Accept and reject send the bare id; ignore and delete wrap it as request_message_id in a
        // JSON object. The id "u 1" goes out unchanged, space included.
        QTest::newRow("accept") << "accept"
                                << M::Contacts::acceptFriend.name
                                << "u 1" << 0;
        QTest::newRow("reject") << "reject"
                                << M::Contacts::rejectFriend.name
                                << "u 1" << 0;
        QTest::newRow("ignore") << "ignore"
                                << M::Contacts::ignoreFriend.name
                                << R"({"request_message_id":"u 1"})" << 0;
        QTest::newRow("delete") << "deleteRequest"
                                << M::Contacts::deleteFriendRequest.name
                                << R"({"request_message_id":"u 1"})" << 0;
        QTest::newRow("accept fails") << "accept"
                                      << M::Contacts::acceptFriend.name
                                      << "u 1" << 3;
        QTest::newRow("delete fails") << "deleteRequest"
                                      << M::Contacts::deleteFriendRequest.name
                                      << R"({"request_message_id":"u 1"})" << 3;
    }
    void actionSendsItsFormAndReloadsOnSuccess()
    {
        QFETCH(QString, action);
        QFETCH(QString, method);
        QFETCH(QString, params);
        QFETCH(int, code);
        // Code 0 answers plain success; any other code answers failure with that code.
        fake.async.insert(method, [code](const QString &) {
            return code == 0 ? ScreenFake::ok() : ScreenFake::fail(code, "nope");
        });
        FriendRequestsPageState s;
        waitLoaded(s);
        fake.calls.clear();
        QSignalSpy done(&s, &FriendRequestsPageState::actionAnswered);
        // The action column is the name of an invokable method taking one QString.
        QMetaObject::invokeMethod(&s, action.toLatin1().constData(), Q_ARG(QString, "u 1"));
        QVERIFY(done.wait());
        // Resolves the method name to its spec so callsOf can filter on it.
        const quillmere::MethodSpec *called = methodNamed(method);
        QVERIFY(called);
        QCOMPARE(callsOf(*called),
            QStringList {QStringLiteral("async %1 %2").arg(method, params)});
        // Only a successful action reloads the list; a failed one leaves it.
        QCOMPARE(callsOf(M::Contacts::friendRequests).size(), code == 0 ? 1 : 0);
    }

    void timeAgo_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("label");
        // Labels are built from the current translation, English by default.
        const auto &tr = L10n::instance().tr();
        // Traces: 30 s gives just now; 59 min gives 59 minutes; 60 min gives 1 hour; 25 h rounds
        // down to 1 day; 3 days plus 5 ms gives 3 days; a time 3 hours in the future gives just
        // now.
        QTest::newRow("30 s") << qint64(30000) << tr.justNow();
        QTest::newRow("59 min") << qint64(59 * 60000) << tr.minutesAgo(59);
        QTest::newRow("60 min") << qint64(60 * 60000) << tr.hoursAgo(1);
        QTest::newRow("25 h") << qint64(25 * 3600000) << tr.daysAgo(1);
        QTest::newRow("3 days") << qint64(3 * 86400000 + 5) << tr.daysAgo(3);
        QTest::newRow("future") << qint64(-3 * 3600000) << tr.justNow();
    }
    void timeAgo()
    {
        QFETCH(qint64, age);
        QFETCH(QString, label);
        // A fixed now keeps the result independent of the clock.
        const qint64 now = 1700000000000;
        QCOMPARE(FriendRequestsPageState::timeAgo(now - age, now), label);
    }

    void friendRequestEventReloads()
    {
        FriendRequestsPageState s;
        waitLoaded(s);
        // Changed after the first load, so the count shows that a reload happened.
        requests = Json::array({request("new", "new", "pending")});
        QSignalSpy loaded(&s, &FriendRequestsPageState::requestsAnswered);
        emitGlobalEvent(GlobalEventType::friendRequest);
        QVERIFY(loaded.wait());
        QCOMPARE(s.model()->count(), 1);
        // Other events leave the list alone.
        emitGlobalEvent(GlobalEventType::friendContactsUpdate);
        // A 50 ms wait with no answer shows the other event did not reload.
        QVERIFY(!loaded.wait(50));
    }

    void newestLoadWins()
    {
        QStringList held;
        // Saved so the normal async path can be restored at the end.
        const auto base = fake.onAsync;
        // Holds every request-list call without answering it and returns a made-up request id;
        // other methods go through the saved path.
        fake.onAsync = [&](const QString &method, const QString &params) {
            if (method != QLatin1String(M::Contacts::friendRequests.name))
                return base(method, params);
            const QString id = QStringLiteral("held-%1").arg(++fake.asyncCounter);
            held << id;
            return id;
        };
        auto answer = [](const QString &id, Json rows) {
            // Builds a response keyed by a held request id and delivers it through the async
            // handler, then spins the event loop so queued deliveries run.
            Json payload = Json::object();
            payload["request_id"] = id.toStdString();
            payload["result"] = ScreenFake::ok(std::move(rows));
            HandlerAsync::handleApiResponse(payload);
            for (int i = 0; i < 3; ++i)
                QCoreApplication::processEvents();
        };
        {
            FriendRequestsPageState s;
            s.loadRequests();
            // Two loads are held: the one the constructor started and the explicit one.
            QCOMPARE(held.size(), 2);
            // The newer load is answered first, which alone ends loading.
            answer(held[1], Json::array({request("new", "new", "pending")}));
            QVERIFY(!s.loading());
            // The older answer arrives late, carrying two rows, and must be dropped.
            answer(
                held[0], Json::array({request("o1", "o1", "pending"), request("o2", "o2", "x")}));
            QCOMPARE(s.model()->count(), 1);
            // Only the newer load's row remains.
            QCOMPARE(s.model()->requests().first().chatId, QStringLiteral("new"));
        }
        // Restored after the block, so the state is destroyed while the override is still active.
        fake.onAsync = base;
    }

    // The delete button of a sent request tells what it does, in its one fixed word whatever
    // the language, while the pointer rests on it.
    void deleteTipKeepsItsFixedWord_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Japanese") << "ja";
    }
    void deleteTipKeepsItsFixedWord()
    {
        QFETCH(QString, language);
        // Set before the screen opens so the tooltip is built in that language; the guard restores
        // English.
        L10n::instance().setLocaleCode(language);
        const auto restore = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        // An outgoing rejected row, which shows a delete button.
        requests = Json::array({request("q", "me", "rejected")});
        QQmlApplicationEngine engine;
        QQuickWindow *window = openScreen(engine);
        QVERIFY(window);
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = findVisible(window->contentItem(), QStringLiteral("deleteButton"))));
        auto *tip = button->findChild<QObject *>(QStringLiteral("deleteButtonToolTip"));
        QVERIFY(tip);
        // Moving to a corner first makes the move onto the button's center a fresh hover.
        QTest::mouseMove(window, QPoint(1, 1));
        QTest::mouseMove(window,
            button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
        QTRY_VERIFY(tip->property("visible").toBool());
        // The same fixed text in every language row.
        QCOMPARE(tip->property("text").toString(), QStringLiteral("删除"));
        delete window;
    }

    // A row's age is worded in C++; a language switch words it again in the open screen.
    void requestAgeFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("Japanese") << "ja";
        QTest::newRow("Traditional Chinese") << "zh_TW";
    }
    void requestAgeFollowsTheLanguage()
    {
        QFETCH(QString, language);
        const auto restore = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        // Three hours and one minute ago, so the label stays three hours even as seconds pass
        // during the test.
        const qint64 threeHoursAgo = Clock::nowMs() - 3 * 3600000 - 60000;
        requests = Json::array({request("p", "p", "pending", threeHoursAgo)});
        QQmlApplicationEngine engine;
        // The unique_ptr deletes the window on every return path, early failures included.
        std::unique_ptr<QQuickWindow> window(openScreen(engine));
        QVERIFY(window);
        QQuickItem *age = nullptr;
        QTRY_VERIFY((age = findVisible(window->contentItem(), QStringLiteral("requestTime"))));
        const QString english = age->property("text").toString();
        // The age is first worded in English, the default.
        QCOMPARE(english, L10n::instance().tr().hoursAgo(3));
        L10n::instance().setLocaleCode(language);
        // Makes sure the language really words it differently; otherwise the next check would
        // prove nothing.
        QVERIFY(L10n::instance().tr().hoursAgo(3) != english);
        // Retried because the new wording reaches the open screen only after the switch has been
        // handled.
        QTRY_COMPARE(age->property("text").toString(), L10n::instance().tr().hoursAgo(3));
    }

    void viewShowsRowsAndTheEmptyView()
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*qrc:/Quillmere/.*")));
        // Loads the page twice in one engine: first with no rows, then with one incoming pending
        // and one outgoing rejected row.
        for (bool empty : {true, false}) {
            requests = empty
                ? Json::array()
                : Json::array({request("p", "p", "pending"), request("q", "me", "rejected")});
            engine.loadData(pageWindowQml(QStringLiteral("FriendRequestsPage {}")));
            // last() picks the window just loaded, because the earlier one is deleted but this
            // engine loaded it first.
            auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().last());
            QVERIFY(window);
            QVERIFY(QTest::qWaitForWindowExposed(window));
            if (empty) {
                QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("emptyView")));
            } else {
                // The incoming pending row shows an accept button and the outgoing rejected row a
                // delete button, and the empty view is hidden.
                QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("acceptButton")));
                QVERIFY(findVisible(window->contentItem(), QStringLiteral("deleteButton")));
                QVERIFY(!findVisible(window->contentItem(), QStringLiteral("emptyView")));
            }
            window->close();
            // Deleted before the next round, so findVisible only searches the current window.
            delete window;
        }
    }
};

QUILLMERE_TEST(TestFriendRequests)
#include "tst_friendrequests.moc"
