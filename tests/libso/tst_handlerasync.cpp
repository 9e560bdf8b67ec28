/*
 * Tests HandlerAsync, which starts a core call through the installed handler and keeps a pending
 * slot under the request id that the start returns. It finishes the call's task when
 * handleApiResponse brings an answer with that id, when the call's time-out runs out, or when
 * PendingCalls::expireAll runs. FakeHandler takes the core's place: onAsync gives the request id
 * (the tests otherwise build ids as "req-" plus asyncCounter), onCall answers sync calls, and
 * calls logs each call made. Time-outs are scaled down so waiting cases end within milliseconds,
 * and a too-large refusal may lead to a second, sync call on the global thread pool.
 */
#include "FakeHandler.h"
#include "libso/HandlerAsync.h"
#include "libso/PendingCalls.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

#include <qcoro/qcorotimer.h>
#include "TestRegistry.h"

namespace {

// Builds the payload handleApiResponse reads: request_id, an optional service_name and the result;
// a null service leaves service_name out.
Json apiResponse(const QString &id, const Json &result, const char *service = "svc")
{
    Json p = Json::object();
    p["request_id"] = id.toStdString();
    if (service)
        p["service_name"] = service;
    p["result"] = result;
    return p;
}

// A successful result whose data is the given number, so the tests can tell each answer apart.
Json ok(int value)
{
    return Json {{"code", 0}, {"message", ""}, {"data", value}};
}

// The core's answer in place of a result longer than one event frame.
Json tooLarge(const char *message = "result too large for the event socket (70001 bytes)")
{
    return Json {{"code", 413}, {"message", message}, {"data", nullptr}};
}

// Runs a call to its end on the event loop and returns its answer.
Json finish(QCoro::Task<Json> task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

class TestHandlerAsync : public QObject
{
    Q_OBJECT
    FakeHandler fake;

private slots:
    void initTestCase()
    {
        // Every HandlerAsync call in this class reaches the fake from here on.
        setHandler(&fake);
        // 5 s becomes 25 ms, 15 s becomes 75 ms.
        HandlerAsync::setTimeoutScale(0.005);
    }
    void cleanupTestCase() { setHandler(nullptr); }
    void init()
    {
        fake.onAsync = nullptr;
        fake.onCall = [](const QString &, const QString &) { return Json::object(); };
        // Each test starts from the fake's own ids, sync calls answered with an empty object, and
        // an empty call log.
        fake.calls.clear();
    }
    // A test that leaves a slot behind fails here, after waiting long enough for any time-out to
    // clear it.
    void cleanup() { QTRY_COMPARE(HandlerAsync::pendingCount(), 0); }

    void timeoutRule_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("seconds");
        // A given of -1 stands for no time-out from the caller, so the method's own rule applies.
        QTest::newRow("storage.http. waits 15") << M::Account::updateMyProfile.name << -1 << 15;
        QTest::newRow("net. waits 15") << M::Chat::sendText.name << -1 << 15;
        QTest::newRow("raw bytes method waits 15") << M::Chat::sendImageBytes.name << -1 << 15;
        QTest::newRow("http. waits 15") << M::System::appConfig.name << -1 << 15;
        QTest::newRow("others wait 5") << M::Conversations::list.name << -1 << 5;
        QTest::newRow("caller's 10 wins") << M::System::topNews.name << 10 << 10;
        QTest::newRow("caller's 120 wins") << M::Backup::backupAccount.name << 120 << 120;
    }
    void timeoutRule()
    {
        QFETCH(QString, method);
        QFETCH(int, given);
        QFETCH(int, seconds);
        // The result is unscaled milliseconds, so 15 s compares as 15000 ms even though a scale
        // was set in initTestCase.
        const auto t
            = HandlerAsync::timeoutFor(method, given < 0 ? std::nullopt : std::optional(given));
        QCOMPARE(t, std::chrono::milliseconds(seconds * 1000));
    }

    void answerInTimeIsReturnedUnchanged()
    {
        auto task = HandlerAsync::callAsync(nameOf(M::Kv::set), QStringLiteral("{}"));
        // The slot is stored as soon as callAsync returns, before any answer.
        QCOMPARE(HandlerAsync::pendingCount(), 1);
        // Keys out of order and a non-zero code show that the result comes back as-is, neither
        // checked nor reordered.
        const Json result = Json::parse(R"({"code":7,"message":"x","data":{"b":1,"a":2}})");
        HandlerAsync::handleApiResponse(
            apiResponse(QStringLiteral("req-%1").arg(fake.asyncCounter), result));
        QCOMPARE(finish(std::move(task)).dump(), result.dump());
    }

    void answerBeforeTheStartReturnsIsStillTaken()
    {
        // The core may answer before CallFuncAsync has returned: the answer is
        // handled on the same thread after the slot was stored.
        fake.onAsync = [](const QString &, const QString &) {
            // A zero-delay timer: the answer runs on the event loop only after callAsync has
            // stored its slot under "early".
            QTimer::singleShot(
                0, [] { HandlerAsync::handleApiResponse(apiResponse("early", ok(1))); });
            return QStringLiteral("early");
        };
        const Json answer = finish(HandlerAsync::callAsync(nameOf(M::Kv::get), QString()));
        QCOMPARE(answer["data"].get<int>(), 1);
    }

    void timeoutAnswersServiceTimeoutAndLateAnswerIsIgnored()
    {
        // No answer is ever sent, so the method's scaled time-out ends the call with code 100000
        // and "Service timeout".
        const Json answer = finish(HandlerAsync::callAsync(nameOf(M::Kv::del), QString()));
        QCOMPARE(answer["code"].get<int>(), 100000);
        QCOMPARE(answer["message"].get<std::string>(), std::string("Service timeout"));
        QCOMPARE(HandlerAsync::pendingCount(), 0);
        // An answer after the time-out finds no slot and changes nothing.
        HandlerAsync::handleApiResponse(
            apiResponse(QStringLiteral("req-%1").arg(fake.asyncCounter), ok(1)));
        QCOMPARE(HandlerAsync::pendingCount(), 0);
    }

    void secondAnswerForOneIdFindsNothing()
    {
        auto task = HandlerAsync::callAsync(nameOf(M::Kv::set), QString());
        const QString id = QStringLiteral("req-%1").arg(fake.asyncCounter);
        HandlerAsync::handleApiResponse(apiResponse(id, ok(1)));
        // The first answer removes the slot, so the second finds nothing and the task keeps data
        // 1.
        HandlerAsync::handleApiResponse(apiResponse(id, ok(2)));
        QCOMPARE(finish(std::move(task))["data"].get<int>(), 1);
    }

    void malformedResults_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("withService");
        QTest::addColumn<QString>("message");
        QTest::newRow("null") << "null" << true << "Invalid response format: svc";
        QTest::newRow("list") << "[1]" << true << "Invalid response format: svc";
        QTest::newRow("text") << "\"ok\"" << true << "Invalid response format: svc";
        // Without service_name the message ends in "null" instead of the service's name.
        QTest::newRow("no service name") << "null" << false << "Invalid response format: null";
    }
    void malformedResults()
    {
        QFETCH(QString, result);
        QFETCH(bool, withService);
        QFETCH(QString, message);
        auto task = HandlerAsync::callAsync(nameOf(M::Kv::get), QString());
        // Every result that is not an object is refused with code 100000 and a message naming the
        // service.
        HandlerAsync::handleApiResponse(apiResponse(QStringLiteral("req-%1").arg(fake.asyncCounter),
            Json::parse(result.toStdString()), withService ? "svc" : nullptr));
        const Json answer = finish(std::move(task));
        QCOMPARE(answer["code"].get<int>(), 100000);
        QCOMPARE(QString::fromStdString(answer["message"].get<std::string>()), message);
    }

    void answerWithoutRequestIdChangesNothing()
    {
        auto task = HandlerAsync::callAsync(nameOf(M::Kv::get), QString());
        Json p = Json::object();
        p["result"] = ok(1);
        // No request_id at all, then a numeric one: both are ignored, the slot stays, and the call
        // ends only by its time-out.
        HandlerAsync::handleApiResponse(p);
        HandlerAsync::handleApiResponse(Json::parse(R"({"request_id":5,"result":{}})"));
        QCOMPARE(HandlerAsync::pendingCount(), 1);
        QCOMPARE(
            finish(std::move(task))["message"].get<std::string>(), std::string("Service timeout"));
    }

    void failedStartIsAnInternalError_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("start throws") << true;
        QTest::newRow("empty request id") << false;
    }
    void failedStartIsAnInternalError()
    {
        QFETCH(bool, throws);
        // The start either throws or gives an empty id; both end the call at once with an internal
        // error and leave no slot.
        fake.onAsync = [throws](const QString &, const QString &) -> QString {
            if (throws)
                throw BridgeError("core returned a null pointer");
            return QString();
        };
        const Json answer = finish(HandlerAsync::callAsync(nameOf(M::Kv::get), QString()));
        QCOMPARE(answer["code"].get<int>(), 100000);
        // The message is the fixed internal-error prefix followed by the cause.
        QVERIFY(QString::fromStdString(answer["message"].get<std::string>())
                    .startsWith(QStringLiteral("系统内部错误: ")));
        QCOMPARE(HandlerAsync::pendingCount(), 0);
    }

    void timeoutOfAReusedIdLeavesTheNewerCallAlone()
    {
        // A core that hands out one id twice: the first call's time-out must not
        // take the second call's slot.
        fake.onAsync = [](const QString &, const QString &) { return QStringLiteral("same"); };
        // Time-outs of 0 and 10: the first expires at once while the second, under the same id,
        // still waits.
        auto first = HandlerAsync::callAsync(nameOf(M::Kv::get), QString(), 0);
        auto second = HandlerAsync::callAsync(nameOf(M::Kv::get), QString(), 10);
        QCOMPARE(
            finish(std::move(first))["message"].get<std::string>(), std::string("Service timeout"));
        // The second call's slot holds the id, so the first call's expiry must leave it in place.
        QCOMPARE(HandlerAsync::pendingCount(), 1);
        HandlerAsync::handleApiResponse(apiResponse("same", ok(9)));
        QCOMPARE(finish(std::move(second))["data"].get<int>(), 9);
    }

    void manyCallsEachGetTheirOwnAnswer()
    {
        std::vector<QCoro::Task<Json>> tasks;
        // Fifty calls, whose ids run from req-(last-49) to req-last.
        for (int i = 0; i < 50; ++i)
            tasks.push_back(HandlerAsync::callAsync(nameOf(M::Kv::get), QString(), 10));
        const int last = fake.asyncCounter;
        // Answered in reverse order: call i gets ok(i) and must see data i, so no answer reaches
        // another call's slot.
        for (int i = 49; i >= 0; --i)
            HandlerAsync::handleApiResponse(
                apiResponse(QStringLiteral("req-%1").arg(last - 49 + i), ok(i)));
        for (int i = 0; i < 50; ++i)
            QCOMPARE(finish(std::move(tasks[size_t(i)]))["data"].get<int>(), i);
    }

    void expireAllEndsOnlyTheWaitingCalls()
    {
        // Two calls that would wait for minutes; one of them has its answer on the way.
        auto answered = HandlerAsync::callAsync(nameOf(M::Kv::get), QString(), 100000);
        const QString answeredId = QStringLiteral("req-%1").arg(fake.asyncCounter);
        auto silent = HandlerAsync::callAsync(nameOf(M::Kv::set), QString(), 100000);
        QCOMPARE(HandlerAsync::pendingCount(), 2);
        // This answer is handled before expireAll, so only the silent call ends by time-out.
        HandlerAsync::handleApiResponse(apiResponse(answeredId, ok(4)));
        // expireAll ends every slot still waiting, at once and whatever its own time-out, with the
        // time-out answer.
        PendingCalls::expireAll();
        QTRY_VERIFY(answered.isReady() && silent.isReady());
        QCOMPARE(finish(std::move(answered))["data"].get<int>(), 4);
        const Json expired = finish(std::move(silent));
        QCOMPARE(expired["code"].get<int>(), 100000);
        QCOMPARE(expired["message"].get<std::string>(), std::string("Service timeout"));
        QCOMPARE(HandlerAsync::pendingCount(), 0);
    }

    void expireAllReachesACallWhoseIdWasReused()
    {
        // The second call's slot takes the table entry of the first; the first still waits.
        fake.onAsync = [](const QString &, const QString &) { return QStringLiteral("twice"); };
        auto first = HandlerAsync::callAsync(nameOf(M::Kv::get), QString(), 100000);
        auto second = HandlerAsync::callAsync(nameOf(M::Kv::get), QString(), 100000);
        // One entry only, since the second slot replaced the first in the table, yet expireAll
        // must still finish both calls.
        QCOMPARE(HandlerAsync::pendingCount(), 1);
        PendingCalls::expireAll();
        QTRY_VERIFY(first.isReady() && second.isReady());
        for (auto *task : {&first, &second})
            QCOMPARE(finish(std::move(*task))["message"].get<std::string>(),
                std::string("Service timeout"));
    }

    void answerTooLargeForTheSocket_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<bool>("callsAgain");
        const QByteArray socket = "result too large for the event socket (70001 bytes)";
        QTest::newRow("a sync call is made again")
            << nameOf(M::Kv::get) << "text" << socket << true;
        QTest::newRow("a list, named by the table") << nameOf(M::Contacts::friendRequests)
                                                    << "table" << socket << true;
        QTest::newRow("no sync call: the refusal stays")
            << nameOf(M::Contacts::friendsPaged) << "table" << socket << false;
        QTest::newRow("raw bytes: the refusal stays")
            << nameOf(M::Chat::sendImageBytes) << "bytes" << socket << false;
        QTest::newRow("a 413 of another kind stays")
            << nameOf(M::Kv::get) << "text" << QByteArray("file too large (over 100 MiB)") << false;
    }
    void answerTooLargeForTheSocket()
    {
        QFETCH(QString, method);
        QFETCH(QString, form);
        QFETCH(QByteArray, refusal);
        QFETCH(bool, callsAgain);
        // The method's table entry, used to start the call by its table name and to count its
        // calls in the log.
        const quillmere::MethodSpec *spec = methodNamed(method);
        QVERIFY(spec);
        // A non-ASCII key shows that the params reach the sync call unchanged.
        const QString params = QStringLiteral(R"({"key":"k","値":[1,2]})");
        // Echoes the params back, so a retried answer can be checked against them.
        fake.onCall = [](const QString &, const QString &p) {
            return Json {{"code", 0}, {"message", ""}, {"data", {{"echo", p.toStdString()}}}};
        };
        // Three ways to start: raw bytes through callComplexAsync, by the table entry's name, or
        // by the method string.
        auto task = form == QLatin1String("bytes")
            ? HandlerAsync::callComplexAsync(method, params, QByteArray(3, 'x'))
            : form == QLatin1String("table") ? HandlerAsync::callAsync(spec->name, params)
                                             : HandlerAsync::callAsync(method, params);
        const Json refused = tooLarge(refusal.constData());
        HandlerAsync::handleApiResponse(
            apiResponse(QStringLiteral("req-%1").arg(fake.asyncCounter), refused));
        const Json answer = finish(std::move(task));
        // The sync call runs on the global pool; waiting for it makes the call log complete.
        QThreadPool::globalInstance()->waitForDone();
        const QStringList calls = fake.callsOf(*spec);
        // When a sync call is made, its answer replaces the refusal, and this method shows two
        // logged calls, the start and the sync call.
        if (callsAgain) {
            QCOMPARE(answer.value("code", -1), 0);
            QCOMPARE(QString::fromStdString(answer["data"]["echo"].get<std::string>()), params);
            QCOMPARE(fake.calls.last(), recordedCall("sync", *spec, params));
            QCOMPARE(calls.size(), 2);
        } else {
            // Otherwise the refusal comes back unchanged and only the start was logged.
            QCOMPARE(answer.dump(), refused.dump());
            QCOMPARE(calls.size(), 1);
            QVERIFY(!fake.calls.last().startsWith(QLatin1String("sync ")));
        }
    }

    void failedSecondCallIsAnInternalError()
    {
        fake.onCall = [](const QString &, const QString &) -> Json {
            throw BridgeError("core returned a null pointer");
        };
        // A too-large answer sends this call to the sync call, which throws here.
        auto task = HandlerAsync::callAsync(nameOf(M::Conversations::list), QString());
        HandlerAsync::handleApiResponse(
            apiResponse(QStringLiteral("req-%1").arg(fake.asyncCounter), tooLarge()));
        const Json answer = finish(std::move(task));
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(answer["code"].get<int>(), 100000);
        QCOMPARE(QString::fromStdString(answer["message"].get<std::string>()),
            QStringLiteral("系统内部错误: core returned a null pointer"));
    }

    void firstTimeOutBoundsTheSecondCall()
    {
        // The sync call hangs until the test lets it go; the call's own 25 ms end it.
        QSemaphore hold;
        // The sync call blocks on the semaphore until the test releases it below.
        fake.onCall = [&hold](const QString &, const QString &) {
            hold.acquire();
            return ok(1);
        };
        auto task = HandlerAsync::callAsync(nameOf(M::Kv::get), QString());
        HandlerAsync::handleApiResponse(
            apiResponse(QStringLiteral("req-%1").arg(fake.asyncCounter), tooLarge()));
        // The call's own time-out ends it while the sync call still hangs.
        const Json answer = finish(std::move(task));
        QCOMPARE(answer["code"].get<int>(), 100000);
        QCOMPARE(answer["message"].get<std::string>(), std::string("Service timeout"));
        // Releasing lets the sync call finish, but its answer has no slot left.
        hold.release();
        QThreadPool::globalInstance()->waitForDone();
        // Two calls of Kv::get: the async start and the sync call.
        QCOMPARE(fake.callsOf(M::Kv::get).size(), 2);
        // The late sync answer reaches no one.
        QCoreApplication::processEvents();
        QCOMPARE(HandlerAsync::pendingCount(), 0);
    }

    void expireAllEndsACallWaitingForItsSecondCall()
    {
        QSemaphore hold;
        std::atomic<int> started {0};
        fake.onCall = [&hold, &started](const QString &, const QString &) {
            ++started;
            hold.acquire();
            return ok(1);
        };
        auto task = HandlerAsync::callAsync(nameOf(M::Kv::get), QString(), 100000);
        HandlerAsync::handleApiResponse(
            apiResponse(QStringLiteral("req-%1").arg(fake.asyncCounter), tooLarge()));
        // Wait until the sync call is running, so expireAll meets a call in its second step.
        QTRY_COMPARE(started.load(), 1);
        PendingCalls::expireAll();
        // expireAll finishes the task even though the sync call is still blocked.
        QTRY_VERIFY(task.isReady());
        hold.release();
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(finish(std::move(task))["message"].get<std::string>(), std::string("Service timeout"));
    }

    void rawBytesTwin()
    {
        auto task
            = HandlerAsync::callComplexAsync(nameOf(M::Chat::sendImageBytes),
                QStringLiteral("{}"), QByteArray(10, 'x'));
        // The fake logs the byte count after the params, so "{} 10" shows all ten bytes were
        // passed.
        QVERIFY(fake.calls.last().startsWith(
            recordedCall("complex", M::Chat::sendImageBytes, QStringLiteral("{} 10"))));
        HandlerAsync::handleApiResponse(
            apiResponse(QStringLiteral("req-%1").arg(fake.asyncCounter), ok(3)));
        QCOMPARE(finish(std::move(task))["data"].get<int>(), 3);

        // A call whose answer never comes, read through the Resp form: the time-out arrives as its
        // code and message fields.
        const auto resp = QCoro::waitFor(HandlerAsync::callComplexAsyncResp<Json>(
            QStringLiteral("m"), QString(), QByteArray(), RespConvert::json));
        QCOMPARE(resp.code, 100000);
        QCOMPARE(resp.message, QStringLiteral("Service timeout"));
    }
};

QUILLMERE_TEST(TestHandlerAsync)
#include "tst_handlerasync.moc"
