/*
 * Drives the add-friend page state and the page itself against a scripted fake core. Search calls
 * are held back by the hook set in initTestCase, each with a counted id kept in held. answer()
 * delivers a result for one of those ids, so a test chooses when, and in which order, answers
 * arrive. After each step the tests read the state's searching flag, lastQuery and results model,
 * and they watch the request dialog through its signal before answerRequest sends or drops the
 * friend request. The last test loads AddFriendPage in a QML window and works it with keys and a
 * mouse click.
 */
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "contacts/AddFriendPageState.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>
#include "TestRegistry.h"

namespace {

// Climbs from the content item to the topmost item first, so items that sit beside the content
// item rather than under it are searched too.
QList<QQuickItem *> visibleItems(QQuickWindow *window, const char *name)
{
    QQuickItem *top = window->contentItem();
    while (top->parentItem())
        top = top->parentItem();
    return shownAll(top, QString::fromLatin1(name));
}

} // namespace

class TestAddFriend : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // Ids are appended in the order the searches are made, so held[0] is the test's first search;
    // init() empties the list.
    QStringList held; // search request ids held back

    // Wraps the result in a payload carrying the held request id and hands it to the async
    // response path. It then runs the event loop a few turns, so the state has handled the answer
    // before the test checks it.
    void answer(const QString &id, Json result)
    {
        Json payload = Json::object();
        payload["request_id"] = id.toStdString();
        payload["result"] = std::move(result);
        HandlerAsync::handleApiResponse(payload);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Builds a successful search answer whose users carry the given ids, each with the nickname "N
    // " plus the id. For "u1" that gives "N u1", which the dialog title check expects.
    static Json found(std::initializer_list<const char *> ids)
    {
        Json users = Json::array();
        for (const char *id : ids)
            users.push_back(Json::object({{"user_id", id}, {"nickname", std::string("N ") + id}}));
        return ScreenFake::ok(Json::object({{"users", users}}));
    }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        User me;
        me.userId = QStringLiteral("me-1");
        Global::setCurrentUser(me);
        // friend-1 is a friend; everyone else a stranger.
        fake.sync.insert(nameOf(M::Contacts::relationshipStatus), [](const QString &id) {
            return ScreenFake::ok(id == QLatin1String("friend-1") ? 1 : 0);
        });
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        // Wraps the fake's earlier async hook. Search calls get a counted id, recorded in held,
        // and their answers wait for answer(). Every other method falls through to the earlier
        // hook.
        fake.onAsync = [this, base = fake.onAsync](const QString &method, const QString &params) {
            if (method != QLatin1String(M::Contacts::search.name))
                return base(method, params);
            const QString id = QStringLiteral("search-%1").arg(++fake.asyncCounter);
            held << id;
            return id;
        };
    }
    void cleanupTestCase() { setHandler(nullptr); }
    void init()
    {
        fake.calls.clear();
        held.clear();
        // Only the tests that send a request install an addFriend answer; removing it here keeps
        // one test's answer from reaching the next.
        fake.async.remove(nameOf(M::Contacts::addFriend));
    }

    void blankTextSearchesNothing()
    {
        AddFriendPageState s;
        // Blank text trims to nothing, so no call is recorded, searching stays false and lastQuery
        // stays empty.
        s.searchUser(QStringLiteral("   "));
        QCOMPARE(fake.calls.size(), 0);
        QVERIFY(!s.searching());
        QCOMPARE(s.lastQuery(), QString());
    }

    void searchSendsTheTrimmedRawText()
    {
        AddFriendPageState s;
        s.searchUser(QStringLiteral("  id-7 "));
        // The recorded call carries "id-7", the text with its outer spaces removed, not the "
        // id-7 " that was typed.
        QCOMPARE(fake.calls, QStringList {recordedCall("async", M::Contacts::search, QStringLiteral("id-7"))});
        QVERIFY(s.searching());
        QCOMPARE(s.lastQuery(), QStringLiteral("id-7"));
        // An ok answer with no users key ends the search and leaves the model empty.
        answer(held[0], ScreenFake::ok(Json::object()));
        QVERIFY(!s.searching());
        QCOMPARE(s.results()->count(), 0); // missing users: none
    }

    void failedSearchEmptiesTheResults_data()
    {
        QTest::addColumn<QString>("failure");
        // Both rows fail after a good search: one has a nonzero code, the other has a users value
        // that is a number rather than a list.
        QTest::newRow("error code")
            << QStringLiteral(R"({"code":100000,"message":"Service timeout"})");
        QTest::newRow("users not a list") << QStringLiteral(R"({"code":0,"data":{"users":5}})");
    }
    void failedSearchEmptiesTheResults()
    {
        QFETCH(QString, failure);
        AddFriendPageState s;
        s.searchUser(QStringLiteral("a"));
        // A good search first fills two rows, so the zero count after the failure shows the rows
        // were emptied rather than never filled.
        answer(held[0], found({"u1", "u2"}));
        QCOMPARE(s.results()->count(), 2);
        s.searchUser(QStringLiteral("b"));
        answer(held[1], Json::parse(failure.toStdString()));
        QCOMPARE(s.results()->count(), 0);
        QVERIFY(!s.searching());
    }

    void newestSearchWins()
    {
        AddFriendPageState s;
        s.searchUser(QStringLiteral("old"));
        s.searchUser(QStringLiteral("new")); // Enter while the first runs
        // held[1] belongs to the second search. Answering it first, and the older held[0]
        // afterwards, checks that the late answer is ignored: one row remains and lastQuery stays
        // "new".
        answer(held[1], found({"new-1"}));
        QVERIFY(!s.searching());
        answer(held[0], found({"old-1", "old-2"}));
        QCOMPARE(s.results()->count(), 1);
        QCOMPARE(s.results()->users().first().userId, QStringLiteral("new-1"));
        QCOMPARE(s.lastQuery(), QStringLiteral("new"));
    }

    void requestDialogAndSend()
    {
        fake.async.insert(
            nameOf(M::Contacts::addFriend), [](const QString &) { return ScreenFake::ok(); });
        AddFriendPageState s;
        s.searchUser(QStringLiteral("u1"));
        answer(held[0], found({"u1"}));
        QSignalSpy dialog(&s, &AddFriendPageState::requestDialogRequested);
        s.sendRequest(QStringLiteral("u1"));
        // In the signal's arguments, index 1 is the dialog title and index 2 the prefilled
        // message, each compared with the localized text for nickname "N u1".
        QCOMPARE(dialog.size(), 1);
        QCOMPARE(
            dialog[0][1].toString(), L10n::instance().tr().addAsFriend(QStringLiteral("N u1")));
        QCOMPARE(dialog[0][2].toString(), L10n::instance().tr().helloIdLikeToAddYou());
        // Declining the dialog sends no addFriend call.
        s.answerRequest(QStringLiteral("u1"), false, QStringLiteral("x"));
        QCOMPARE(fake.count(nameOf(M::Contacts::addFriend)), 0);
        QSignalSpy done(&s, &AddFriendPageState::answered);
        // Accepting with a message of only spaces sends an empty message, as the recorded call
        // shows.
        s.answerRequest(QStringLiteral("u1"), true, QStringLiteral("  "));
        QVERIFY(done.wait());
        QCOMPARE(fake.calls.filter(nameOf(M::Contacts::addFriend)),
            QStringList {recordedCall("async", M::Contacts::addFriend, QStringLiteral(R"({"chat_id":"u1","message":""})"))});
    }

    // Oneself and a friend are found but offered no request; a stranger is.
    void selfAndFriendsAreNotOfferedAdd()
    {
        AddFriendPageState s;
        s.searchUser(QStringLiteral("x"));
        answer(held[0], found({"me-1", "friend-1", "stranger-1"}));
        // The user's own id and friend-1 count as related and the stranger does not; only the
        // stranger's sendRequest opens the dialog.
        QVERIFY(s.results()->isRelated(QStringLiteral("me-1")));
        QVERIFY(s.results()->isRelated(QStringLiteral("friend-1")));
        QVERIFY(!s.results()->isRelated(QStringLiteral("stranger-1")));
        QSignalSpy dialog(&s, &AddFriendPageState::requestDialogRequested);
        s.sendRequest(QStringLiteral("friend-1"));
        s.sendRequest(QStringLiteral("me-1"));
        QCOMPARE(dialog.size(), 0);
        s.sendRequest(QStringLiteral("stranger-1"));
        QCOMPARE(dialog.size(), 1);
    }

    // As a user meets it: the search field takes the keys at once and Enter searches; the
    // stranger's row alone has Add; the dialog's field takes the keys and Enter sends.
    void viewSearchesAndSendsFromTheKeyboard()
    {
        fake.async.insert(
            nameOf(M::Contacts::addFriend), [](const QString &) { return ScreenFake::ok(); });
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The page is loaded inside a StackView in an ApplicationWindow, with the app's QML module
        // taken from the qrc import path.
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 420; height: 800
                StackView { anchors.fill: parent; initialItem: AddFriendPage {} }
            })");
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        auto *field = window->findChild<QQuickItem *>(QStringLiteral("queryField"));
        QVERIFY(field);
        // The query field has focus without any click, so the key clicks go straight to it.
        QTRY_VERIFY(field->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_X);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(held.size(), 1);
        answer(held[0], found({"me-1", "friend-1", "stranger-1"}));
        // Of the three users found, only the stranger's row shows a visible Add button.
        QTRY_COMPARE(visibleItems(window, "addButton").size(), 1);
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("addfriend-results"));
        QQuickItem *add = visibleItems(window, "addButton").first();
        // The click lands on the button's centre, mapped into scene coordinates.
        const QPointF centre = add->mapToScene(QPointF(add->width() / 2, add->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(visibleItems(window, "requestMessageField").size(), 1);
        QQuickItem *message = visibleItems(window, "requestMessageField").first();
        QTRY_VERIFY(message->hasActiveFocus());
        QTRY_VERIFY(window->findChild<QObject *>(QStringLiteral("addFriendDialog"))
                        ->property("opened")
                        .toBool());
        // With the message field focused and the dialog open, Return sends the request for the
        // stranger.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(fake.count(recordedCall("async", M::Contacts::addFriend)), 1);
        QVERIFY(fake.calls.filter(nameOf(M::Contacts::addFriend)).first().contains(
            QStringLiteral(R"("chat_id":"stranger-1")")));
    }
};

QUILLMERE_TEST(TestAddFriend)
#include "tst_addfriend.moc"
