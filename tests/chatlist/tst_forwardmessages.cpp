/*
 * Tests forwarding messages, through ForwardMessageState and through the page built on it, with
 * every handler call routed to a fake. Each state test gives the state messages and targets, calls
 * doForward, and checks both the finished signal and the forward calls the fake recorded. The fake
 * answers every forward call with the shared reply field. init resets that reply to a success
 * before each test, so a failing answer set by one test never reaches the next. The last test
 * loads the ForwardMessage page in its own engine and drives it by object name, with the groups it
 * offers served by a sync handler on the same fake.
 */
#include "QuickItems.h"
#include "ScreenFake.h"
#include "gen_l10n/L10n.h"
#include "chatlist/ForwardMessageState.h"


#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include "TestRegistry.h"

class TestForwardMessages : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    // The answer the forward handler installed in initTestCase returns; a test sets it before
    // doForward to choose success or failure.
    Json reply;

    // Two text messages in one chat that differ only by id and client message id, so a request
    // body that keeps both can be told apart from one that repeats the first.
    static QList<Message> twoMessages()
    {
        Message a;
        a.id = 1;
        a.chatId = QStringLiteral("p1");
        a.content = QStringLiteral(R"({"text":"hi"})");
        a.contentType = QStringLiteral("text");
        Message b = a;
        b.id = 2;
        b.clientMessageId = QStringLiteral("c-2");
        return {a, b};
    }
    // Forward calls found by the recorded-call prefix with an empty argument, so each entry is
    // that prefix followed by the whole request body.
    QStringList forwards() const
    {
        return fake.calls.filter(recordedCall("async", M::Chat::forward, QString()));
    }

private slots:
    void initTestCase()
    {
        // Routes handler calls to the fake for the whole class; cleanupTestCase undoes it.
        setHandler(&fake);
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        fake.async.insert(
            nameOf(M::Chat::forward), [this](const QString &) { return reply; });
    }
    void cleanupTestCase() { setHandler(nullptr); }
    void init()
    {
        fake.calls.clear();
        reply = ScreenFake::ok();
    }

    void noTargetSendsNothing()
    {
        ForwardMessageState s;
        s.setMessages(twoMessages());
        QCOMPARE(s.targetCount(), 0);
        // With zero targets, doForward returns without sending and without entering the sending
        // state.
        s.doForward();
        QVERIFY(!s.sending());
        QCOMPARE(fake.calls.size(), 0);
    }

    void oneRequestCarriesBothLists()
    {
        ForwardMessageState s;
        QVariantList values;
        for (const Message &m : twoMessages())
            values << QVariant::fromValue(m);
        // Set as a QVariantList through the property, the way the view passes them, instead of
        // through setMessages.
        s.setProperty("messages", values); // as the view hands them over
        s.setSelection({QStringLiteral("u1")}, {QStringLiteral("g1"), QStringLiteral("g2")});
        QCOMPARE(s.targetCount(), 3);
        QSignalSpy done(&s, &ForwardMessageState::finished);
        s.doForward();
        QVERIFY(s.sending());
        // A second press while the first request is in flight must not send again; the comparison
        // below expects exactly one forward call.
        s.doForward(); // pressed again while sending
        QVERIFY(done.wait());
        QCOMPARE(done[0][0].toBool(), true);
        QVERIFY(!s.sending());
        Json expected = Json::object();
        // One request body holds the messages and both id lists; one user plus two groups gives
        // the target count of 3 checked above.
        expected["messages"] = Json::array({twoMessages()[0].toJson(), twoMessages()[1].toJson()});
        expected["user_ids"] = Json::array({"u1"});
        expected["local_group_ids"] = Json::array({"g1", "g2"});
        QCOMPARE(forwards(),
            QStringList {recordedCall("async", M::Chat::forward, QString())
                + QString::fromStdString(expected.dump())});
    }

    void failureKeepsThePageForARetry_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("refused") << QStringLiteral(
            R"({"code":100000,"message":"Service timeout"})");
        // A code that is not a number must also count as a failure, not as success.
        QTest::newRow("unreadable") << QStringLiteral(R"({"code":"x"})");
    }
    void failureKeepsThePageForARetry()
    {
        QFETCH(QString, answer);
        reply = Json::parse(answer.toStdString());
        ForwardMessageState s;
        s.setMessages(twoMessages());
        s.setSelection({}, {QStringLiteral("g1")});
        QSignalSpy done(&s, &ForwardMessageState::finished);
        s.doForward();
        QVERIFY(done.wait());
        QCOMPARE(done[0][0].toBool(), false);
        QVERIFY(!s.sending());
        // The selection survives the failure, so the retry below sends the identical body, which
        // the last comparison checks.
        QCOMPARE(s.targetCount(), 1);
        reply = ScreenFake::ok();
        s.doForward();
        QVERIFY(done.wait());
        QCOMPARE(done[1][0].toBool(), true);
        QCOMPARE(forwards().size(), 2);
        QCOMPARE(forwards()[0], forwards()[1]);
    }

    void viewLoadsWithGroupsOffered()
    {
        fake.sync.insert(nameOf(M::Groups::contactSelectData), [](const QString &) {
            return ScreenFake::ok(Json::object({{"groups",
                Json::array({Json::object({{"local_group_id", "g1"}, {"name", "Team"}})})}}));
        });
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Any warning from the app's own QML modules fails the test, so the page must load without
        // one.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*qrc:/Quillmere/.*")));
        engine.loadData(pageWindowQml(QStringLiteral("ForwardMessage {}")));
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QQuickItem *send = nullptr;
        QTRY_VERIFY((send = findVisible(window->contentItem(), QStringLiteral("sendButton"))));
        // No target has been chosen yet, so the send button stays disabled until the group row is
        // clicked.
        QVERIFY(!send->isEnabled());
        QQuickItem *group = nullptr;
        QTRY_VERIFY(
            (group = findVisible(window->contentItem(), QStringLiteral("selectorGroupRow"))));
        click(window, group);
        QTRY_VERIFY(send->isEnabled());
        // The single selected group shows as a count of one in the button text.
        QVERIFY(send->property("text").toString().endsWith(QStringLiteral("Send (1)")));
        window->close();
        delete window;
    }
};

QUILLMERE_TEST(TestForwardMessages)
#include "tst_forwardmessages.moc"
