/*
 * Checks that ChatService::inviteMember turns the core's answer to the invitation into a true or
 * false result. The fake core is installed for the whole test case, with async timeouts scaled
 * down. Each data row may plant a JSON answer for the invite method. The test then drives the
 * coroutine to its end on the event loop and compares both the result and the single call the fake
 * recorded.
 */
#include "ScreenFake.h"
#include "groups/ChatService.h"

#include <QtTest>

#include <qcoro/qcorotask.h>
#include "TestRegistry.h"

class TestChatService : public QObject
{
    Q_OBJECT
    ScreenFake fake;

    bool invite(const QString &group, const QString &user)
    {
        // The lambda coroutine starts at once and writes into result only when inviteMember
        // resumes. qWaitFor keeps the event loop turning until then, for at most 2000 ms.
        std::optional<bool> result;
        [](std::optional<bool> &out, QString g, QString u) -> QCoro::Task<> {
            out = co_await ChatService::inviteMember(g, u);
        }(result, group, user);
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 2000))
            qWarning("the invitation never completed");
        return result.value_or(true); // unfinished counts as a wrong answer below
    }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        HandlerAsync::setTimeoutScale(0.01); // 5 s -> 50 ms
    }
    void cleanupTestCase()
    {
        HandlerAsync::setTimeoutScale(1.0);
        setHandler(nullptr);
    }

    void answerDecides_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("expected");
        // Only code 0 counts as accepted; a null data field does not change that.
        QTest::newRow("accepted") << QStringLiteral(R"({"code":0,"message":"","data":null})")
                                  << true;
        QTest::newRow("refused") << QStringLiteral(R"({"code":7,"message":"not admin"})") << false;
        // The code must be a JSON integer: the string "0" is treated as a refusal, not as success.
        QTest::newRow("code not an integer") << QStringLiteral(R"({"code":"0"})") << false;
        QTest::newRow("no answer") << QString() << false;
    }
    void answerDecides()
    {
        QFETCH(QString, answer);
        QFETCH(bool, expected);
        fake.calls.clear();
        fake.async.clear();
        // The "no answer" row registers no handler, so the call has to finish by itself (within
        // the scaled timeout) as false.
        if (!answer.isEmpty())
            fake.async.insert(nameOf(M::Groups::inviteMember),
                [answer](const QString &) { return Json::parse(answer.toStdString()); });
        QCOMPARE(invite(QStringLiteral("g-1"), QStringLiteral("u-2")), expected);
        // Every row, the unanswered one included, must record exactly one async call, carrying the
        // ids as local_group_id and invitee_user_id.
        QCOMPARE(fake.calls,
            QStringList {recordedCall("async", M::Groups::inviteMember, R"({"local_group_id":"g-1","invitee_user_id":"u-2"})")});
    }
};

QUILLMERE_TEST(TestChatService)
#include "tst_chatservice.moc"
