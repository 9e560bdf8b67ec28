/*
 * Tests SendContactCardPageState, which sends contact cards through a faked core in one of two
 * modes. In chat mode it fetches each selected friend's details with userInfo and sends their
 * cards into one chat. In contact mode it sends one fixed contact's card to each selected friend.
 * ScreenFake records every call as a string and answers userInfo and sendText from handlers
 * installed once in initTestCase. The users table and refuseSendNumber steer those answers, and
 * init resets both before each test. cards() reads the sent payloads back from the call log, so
 * tests can compare them with payloads built by cardMessage itself; the last test drives the real
 * QML page with mouse clicks.
 */
#include "QuickItems.h"
#include "ScreenFake.h"
#include "gen_l10n/L10n.h"
#include "contacts/SendContactCardPageState.h"


#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include "TestRegistry.h"

namespace { } // namespace

class TestSendContactCard : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // Read by the userInfo handler at call time; any id not in the table, such as "missing", gets
    // a 404 failure instead of an answer.
    QHash<QString, Json> users; // answers of storage.http.getUserInfo by id
    // The send is recorded before its handler runs, so the handler already counts it: with 2 the
    // second sendText fails yet two cards appear in the log, and with 0 no send is ever refused.
    int refuseSendNumber = 0; // 1-based card the core refuses; 0 none

    // Filters the call log by the prefix recordedCall builds for sendText with empty parameters,
    // then strips that prefix, leaving each send's parameters in the order they were made.
    QStringList cards() const
    {
        QStringList out;
        for (const QString &c : fake.calls.filter(recordedCall("async", M::Chat::sendText, QString())))
            out << c.mid(recordedCall("async", M::Chat::sendText, QString()).size());
        return out;
    }
    // Builds the expected payload with the same cardMessage the state uses and the same
    // toJson().dump() path, so comparisons check which cards went out and in what order;
    // cardHasItsFixedShape pins the JSON itself once.
    static QString card(const char *chatId, const char *convType, const char *userId,
        const char *nickname, const char *avatar)
    {
        return QString::fromStdString(SendContactCardPageState::cardMessage(
            QString::fromUtf8(chatId), QString::fromUtf8(convType), QString::fromUtf8(userId),
            QString::fromUtf8(nickname), QString::fromUtf8(avatar))
                                          .toJson()
                                          .dump());
    }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        // The lookup happens when the call arrives, so a test may replace an entry after init, as
        // failureStopsTheRun does for "a".
        fake.async.insert(nameOf(M::Contacts::userInfo), [this](const QString &id) {
            return users.contains(id) ? users.value(id) : ScreenFake::fail(404, "no such user");
        });
        fake.async.insert(nameOf(M::Chat::sendText), [this](const QString &) {
            return cards().size() == refuseSendNumber ? ScreenFake::fail(9, "peer unreachable")
                                                      : ScreenFake::ok();
        });
    }
    void cleanupTestCase() { setHandler(nullptr); }
    // Three fixtures cover the card fields: "a" has nickname and avatar, "b" only its id (so the
    // id stands in as nickname), "c" a nickname but no avatar.
    void init()
    {
        fake.calls.clear();
        refuseSendNumber = 0;
        users.clear();
        users.insert(QStringLiteral("a"),
            ScreenFake::ok({{"user_id", "a"}, {"nickname", "Ann"}, {"avatar_url", "https://x/a"}}));
        users.insert(QStringLiteral("b"), ScreenFake::ok({{"user_id", "b"}}));
        users.insert(QStringLiteral("c"), ScreenFake::ok({{"user_id", "c"}, {"nickname", "Cy"}}));
    }

    void cardHasItsFixedShape()
    {
        // The text is "Contact Card: " followed by the nickname, under the English locale chosen
        // in initTestCase.
        QCOMPARE(card("g9", "G", "a", "Ann", ""),
            QStringLiteral(R"({"chat_id":"g9","conv_type":"G","text":"Contact Card: Ann",)"
                           R"("content_type":"contact","contact":{"user_id":"a","nickname":"Ann",)"
                           R"("avatar_url":""}})"));
    }

    void nothingSelectedSendsNothing()
    {
        SendContactCardPageState s;
        s.setProperty("chatId", QStringLiteral("g9"));
        // With an empty selection doSend returns at once: sending never turns on, finished is not
        // awaited, and the core sees no call at all.
        s.doSend();
        QVERIFY(!s.sending());
        QCOMPARE(fake.calls.size(), 0);
    }

    void chatModeSendsEachFriendsCardInOrder()
    {
        SendContactCardPageState s;
        s.setProperty("chatId", QStringLiteral("g9"));
        s.setProperty("convType", QStringLiteral("G"));
        // No contactUserId is set, so the state is in chat mode and must look up each selected
        // friend.
        QVERIFY(!s.contactMode());
        // Selection order c, a, b is deliberately unsorted; both the userInfo lookups and the
        // cards must follow it.
        s.setSelection({QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")});
        QSignalSpy done(&s, &SendContactCardPageState::finished);
        s.doSend();
        // Still sending right after doSend: the run is asynchronous and ends with finished(true).
        QVERIFY(s.sending());
        QVERIFY(done.wait());
        QCOMPARE(done[0][0].toBool(), true);
        QVERIFY(!s.sending());
        QCOMPARE(fake.calls.filter(QStringLiteral("getUserInfo")),
            (QStringList {recordedCall("async", M::Contacts::userInfo, "c"), recordedCall("async", M::Contacts::userInfo, "a"),
                recordedCall("async", M::Contacts::userInfo, "b")}));
        // b has no nickname: its id stands in, also in the text.
        QCOMPARE(cards(),
            (QStringList {card("g9", "G", "c", "Cy", ""),
                card("g9", "G", "a", "Ann", "https://x/a"), card("g9", "G", "b", "b", "")}));
    }

    void contactModeSendsOneCardToEachFriend()
    {
        SendContactCardPageState s;
        s.setProperty("contactUserId", QStringLiteral("z"));
        s.setProperty("contactNickname", QStringLiteral("Zoe"));
        // Setting contactUserId switches to contact mode, where the card's content is known and no
        // userInfo lookup is needed.
        QVERIFY(s.contactMode());
        s.setSelection({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        QSignalSpy done(&s, &SendContactCardPageState::finished);
        s.doSend();
        QVERIFY(done.wait());
        QCOMPARE(done[0][0].toBool(), true);
        QCOMPARE(fake.count(QStringLiteral("getUserInfo")), 0);
        // Each friend's id becomes the chat id with conversation type "P"; the avatar is empty
        // because no contactAvatar was set.
        QCOMPARE(cards(),
            (QStringList {card("a", "P", "z", "Zoe", ""), card("b", "P", "z", "Zoe", ""),
                card("c", "P", "z", "Zoe", "")}));
    }

    void failureStopsTheRun_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::addColumn<int>("refuse");
        QTest::addColumn<int>("sent");
        // A number where the nickname text should be stops the run after c's card, so one card was
        // sent.
        QTest::newRow("nickname not a text") << "a" << 0 << 1;
        QTest::newRow("details refused") << "missing" << 0 << 1;
        // The refused send is still logged before it fails, hence two cards, and b is never sent a
        // third time.
        QTest::newRow("second card refused") << "" << 2 << 2;
    }
    void failureStopsTheRun()
    {
        QFETCH(QString, broken);
        QFETCH(int, refuse);
        QFETCH(int, sent);
        if (broken == QLatin1String("a"))
            users.insert(QStringLiteral("a"), ScreenFake::ok({{"user_id", "a"}, {"nickname", 5}}));
        refuseSendNumber = refuse;
        SendContactCardPageState s;
        s.setProperty("chatId", QStringLiteral("p1"));
        s.setProperty("convType", QStringLiteral("P"));
        // With no broken id the middle entry is plain "b", so the selection is c, b, b.
        const QString second = broken.isEmpty() ? QStringLiteral("b") : broken;
        s.setSelection({QStringLiteral("c"), second, QStringLiteral("b")});
        QSignalSpy done(&s, &SendContactCardPageState::finished);
        s.doSend();
        QVERIFY(done.wait());
        QCOMPARE(done[0][0].toBool(), false);
        QVERIFY(!s.sending());
        QCOMPARE(cards().size(), sent);
        // A failed run leaves the selection untouched, so the user can retry without picking
        // friends again.
        QCOMPARE(s.selectedUserIds().size(), 3); // the page keeps its selection
    }

    // The page and its selector load; picking a friend enables the send button.
    void viewPicksAndCounts()
    {
        // One friend "a" in both the recent and the full list gives the selector a row to click.
        fake.sync.insert(nameOf(M::Groups::contactSelectData), [](const QString &) {
            Json friends = Json::array({Json::object({{"user_id", "a"}, {"nickname", "Ann"}})});
            return ScreenFake::ok(
                Json::object({{"recent_contacts", friends}, {"all_friends", friends}}));
        });
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Any warning from the page's QML module under qrc fails the test, so a broken binding
        // cannot pass silently.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*qrc:/Quillmere/.*")));
        engine.loadData(pageWindowQml(QStringLiteral(
            R"(SendContactCardPage { contactUserId: "z"; contactNickname: "Zoe" })")));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *send = nullptr;
        QTRY_VERIFY((send = findVisible(window->contentItem(), QStringLiteral("sendButton"))));
        // The button starts disabled while nothing is selected, and the noTargetSelected hint is
        // shown.
        QVERIFY(!send->isEnabled());
        QVERIFY(findVisible(window->contentItem(), QStringLiteral("noTargetSelected")));
        QQuickItem *row = nullptr;
        QTRY_VERIFY(
            (row = findVisible(window->contentItem(), QStringLiteral("selectorFriendRow"))));
        // Clicks at the row's centre in scene coordinates, which is what the window-level
        // mouseClick expects.
        QTest::mouseClick(window, Qt::LeftButton, {},
            row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
        QTRY_VERIFY(send->isEnabled());
        // The button's label carries the number of selected friends, here one.
        QCOMPARE(send->property("text").toString(), QStringLiteral("Send (1)"));
        QTRY_VERIFY(findVisible(window->contentItem(), QStringLiteral("selectorChip")));
        window->close();
        delete window;
    }
};

QUILLMERE_TEST(TestSendContactCard)
#include "tst_sendcontactcard.moc"
