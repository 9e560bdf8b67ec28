#include "ScreenFake.h"
#include "gen_l10n/L10n.h"
#include "contacts/AddFriendPageState.h"

#include <QSignalSpy>
#include <QtTest>
#include "TestRegistry.h"

class TestAddFriend : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    QStringList held; // search request ids held back

    void answer(const QString &id, Json result)
    {
        Json payload = Json::object();
        payload["request_id"] = id.toStdString();
        payload["result"] = std::move(result);
        HandlerAsync::handleApiResponse(payload);
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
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
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        fake.onAsync = [this, base = fake.onAsync](const QString &method, const QString &params) {
            if (method != QLatin1String("http.searchUser"))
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
        fake.async.remove(QStringLiteral("http.addFriend"));
    }

    void blankTextSearchesNothing()
    {
        AddFriendPageState s;
        s.searchUser(QStringLiteral("   "));
        QCOMPARE(fake.calls.size(), 0);
        QVERIFY(!s.searching());
        QCOMPARE(s.lastQuery(), QString());
    }

    void searchSendsTheTrimmedRawText()
    {
        AddFriendPageState s;
        s.searchUser(QStringLiteral("  id-7 "));
        QCOMPARE(fake.calls, QStringList {QStringLiteral("async http.searchUser id-7")});
        QVERIFY(s.searching());
        QCOMPARE(s.lastQuery(), QStringLiteral("id-7"));
        answer(held[0], ScreenFake::ok(Json::object()));
        QVERIFY(!s.searching());
        QCOMPARE(s.results()->count(), 0); // missing users: none
    }

    void failedSearchEmptiesTheResults_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("error code")
            << QStringLiteral(R"({"code":100000,"message":"Service timeout"})");
        QTest::newRow("users not a list") << QStringLiteral(R"({"code":0,"data":{"users":5}})");
    }
    void failedSearchEmptiesTheResults()
    {
        QFETCH(QString, failure);
        AddFriendPageState s;
        s.searchUser(QStringLiteral("a"));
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
            QStringLiteral("http.addFriend"), [](const QString &) { return ScreenFake::ok(); });
        AddFriendPageState s;
        s.searchUser(QStringLiteral("u1"));
        answer(held[0], found({"u1"}));
        QSignalSpy dialog(&s, &AddFriendPageState::requestDialogRequested);
        s.sendRequest(QStringLiteral("u1"));
        QCOMPARE(dialog.size(), 1);
        QCOMPARE(
            dialog[0][1].toString(), L10n::instance().tr().addAsFriend(QStringLiteral("N u1")));
        QCOMPARE(dialog[0][2].toString(), L10n::instance().tr().helloIdLikeToAddYou());
        s.answerRequest(QStringLiteral("u1"), false, QStringLiteral("x"));
        QCOMPARE(fake.count(QStringLiteral("http.addFriend")), 0);
        QSignalSpy done(&s, &AddFriendPageState::answered);
        s.answerRequest(QStringLiteral("u1"), true, QStringLiteral("  "));
        QVERIFY(done.wait());
        QCOMPARE(fake.calls.filter(QStringLiteral("http.addFriend")),
            QStringList {QStringLiteral(R"(async http.addFriend {"chat_id":"u1","message":""})")});
    }
};

QUILLMERE_TEST(TestAddFriend)
#include "tst_addfriend.moc"
