// The poller of a signed-in core that nobody writes to: it sleeps, and still wakes at once for
// an item, for a burn that falls due on the core's clock (which these tests move), and (without
// change notices) falls back to reading at an interval. The core is in this process (its objects linked in); a peer writes into its mailbox
// with the core's own posting code, and nothing here reads the mailbox itself: the poller does.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "TestRegistry.h"
#include "account/identity.h"
#include "account/session.h"
#include "infra/log.h"
#include "infra/records.h"
#include "infra/text.h"
#include "infra/wakeup.h"
#include "methods/burn.h"
#include "net/inbox.h"
#include "net/kinds.h"
#include "net/network.h"

using namespace qmcore;

namespace {

std::mutex idleLogMutex;
std::vector<std::string> idleLogLines;

void captureIdleLog(const char *line)
{
    std::lock_guard lock(idleLogMutex);
    idleLogLines.emplace_back(line);
}

bool idleLogHas(const std::string &part)
{
    std::lock_guard lock(idleLogMutex);
    return std::any_of(idleLogLines.begin(), idleLogLines.end(),
        [&](const std::string &line) { return line.find(part) != std::string::npos; });
}

} // namespace

// One signed-in core in a temporary directory and a friend who writes to it.
class IdleCoreFixture
{
public:
    // Signs in a fresh account with the poller as the environment sets it.
    bool start(QTemporaryDir &root)
    {
        setLogSink(captureIdleLog);
        const char *dir = std::getenv("QUILLMERE_NETWORK_DIR");
        if (!dir || !*dir)
            qputenv("QUILLMERE_NETWORK_DIR", root.filePath("net").toUtf8());
        const std::string networkDir = std::getenv("QUILLMERE_NETWORK_DIR");
        const Reply registered = session::registerAccount(root.filePath("me/support").toStdString(),
            root.filePath("me/cache").toStdString(), "Vic", "");
        if (registered.code != 0)
            return false;
        _net = net::open(networkDir);
        fred = createIdentity("Fred", nowMs());
        const Json user {{"user_id", fred.userId}, {"nickname", fred.nickname}, {"avatar_url", ""},
            {"address", fred.userId}, {"info", ""}, {"short_link", ""},
            {"identity_public_key", base64(fred.signPublicKey)},
            {"prekey_public_key", base64(fred.prekeyPublicKey)},
            {"prekey_signature", base64(fred.prekeySignature)}, {"create_time", fred.createTime},
            {"update_time", fred.createTime}};
        {
            const auto lock = _net->lock();
            _net->transaction([&] { net::publishUser(*_net, user); });
        }
        Database &db = *me()->db;
        const auto lock = db.lock();
        db.transaction([&] { records::setRelationship(db, fred.userId, records::Friend); });
        return true;
    }

    std::shared_ptr<const session::Account> me() { return session::account(); }

    // Fred writes a text into the mailbox.
    void send(const std::string &clientMessageId)
    {
        const Json body {{"chat_type", "P"}, {"client_message_id", clientMessageId},
            {"content", Json {{"text", "hello"}}.dump()}, {"content_type", "text"},
            {"timestamp", nowMs()}, {"metadata", ""}};
        const auto lock = _net->lock();
        _net->transaction([&] {
            net::postText(fred, *_net, me()->identity.userId, kinds::kMessage, body.dump(),
                net::newId(""), nowMs());
        });
    }

    bool hasMessage(const std::string &clientMessageId) { return !status(clientMessageId).empty(); }

    // The stored message's status; empty when it is not stored.
    std::string status(const std::string &clientMessageId)
    {
        Database &db = *me()->db;
        const auto lock = db.lock();
        Statement query = db.prepare("SELECT status FROM messages WHERE client_message_id = ?1");
        query.bind(1, clientMessageId);
        return query.step() ? query.text(0) : std::string();
    }

    // A burn-after-reading message of Fred's, read here, that burns at expireAt.
    void storeBurning(const std::string &clientMessageId, std::int64_t expireAt)
    {
        Database &db = *me()->db;
        const auto lock = db.lock();
        db.transaction([&] {
            records::NewMessage message;
            message.chatId = fred.userId;
            message.chatType = "P";
            message.senderId = fred.userId;
            message.clientMessageId = clientMessageId;
            message.content = Json {{"text", "soon gone"}, {"burn_ttl", 2}}.dump();
            message.contentType = "text";
            message.timestamp = nowMs();
            message.status = "sent";
            const std::optional<Json> stored = records::storeMessage(db, message, true);
            QVERIFY(stored);
            QVERIFY(burn::start(db, (*stored)["id"].get<std::int64_t>(), expireAt));
        });
    }

    Identity fred;

private:
    std::shared_ptr<Database> _net;
};

class CoreIdleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { setLogSink(nullptr); }

    void idleCoreWakesRarelyAndStillReceives();
    void itemWhileABurnIsPendingArrivesAtOnce();

private:
    QTemporaryDir _root;
    IdleCoreFixture _core;
};

void CoreIdleTest::initTestCase()
{
    QVERIFY(_root.isValid());
    qunsetenv("QUILLMERE_NET_POLL_MS");
    qunsetenv("QUILLMERE_NET_WATCH");
    QVERIFY(_core.start(_root));
    QTRY_COMPARE(inbox::link().status, int(inbox::Connected));
    QVERIFY(idleLogHas("mailbox: woken by changes to the network directory"));
}

// Moves the core's clock on by ms in steps, each taken in by the sleeping poller before the next.
bool advanceIdleClock(std::int64_t ms, int steps)
{
    for (int i = 0; i < steps; ++i) {
        clock::advanceForTests(ms / steps);
        const std::int64_t target = nowMs();
        if (!QTest::qWaitFor([&] { return wakeup::lastSeenTime() >= target; }, 2000))
            return false;
    }
    return true;
}

void CoreIdleTest::idleCoreWakesRarelyAndStillReceives()
{
    clock::setForTests(nowMs());
    const auto systemTimeAgain = qScopeGuard([] { clock::setForTests(-1); });
    // The reads after signing in settle first.
    QVERIFY(advanceIdleClock(1000, 50));
    const std::uint64_t before = inbox::wakes();
    // Idle is a stretch of the core's time: nothing writes, nothing is due.
    QVERIFY(advanceIdleClock(20000, 100));
    const std::uint64_t woken = inbox::wakes() - before;
    qInfo("the poller woke %llu times in 20 s", static_cast<unsigned long long>(woken));
    QVERIFY2(woken <= 40, ("woke " + std::to_string(woken) + " times in 20 s").c_str());

    // A message sent now arrives without waiting for the next safety read.
    _core.send("after-idle");
    QTRY_VERIFY_WITH_TIMEOUT(_core.hasMessage("after-idle"), 3000);
}

void CoreIdleTest::itemWhileABurnIsPendingArrivesAtOnce()
{
    clock::setForTests(nowMs());
    const auto systemTimeAgain = qScopeGuard([] { clock::setForTests(-1); });
    // A burn due in two seconds: the poller sleeps until then, unless something arrives.
    const auto start = std::chrono::steady_clock::now();
    _core.storeBurning("burning", nowMs() + 2000);
    QVERIFY(advanceIdleClock(300, 1));
    _core.send("while-burn-pending");
    QTRY_VERIFY_WITH_TIMEOUT(_core.hasMessage("while-burn-pending"), 1500);
    QCOMPARE(_core.status("burning"), std::string("sent"));
    // The burn comes at its time, not before it and not at the next safety read.
    QVERIFY(advanceIdleClock(1699, 1));
    QCOMPARE(_core.status("burning"), std::string("sent"));
    QVERIFY(advanceIdleClock(1, 1));
    QTRY_COMPARE_WITH_TIMEOUT(_core.status("burning"), std::string("burned"), 3500);
    QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4000));
}

// A directory without change notices (as on a filesystem that gives none): the poller says so
// and reads at an interval.
class CoreNoNoticesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { setLogSink(nullptr); }

    void withoutNoticesTheCoreStillReceives();

private:
    QTemporaryDir _root;
    IdleCoreFixture _core;
};

void CoreNoNoticesTest::initTestCase()
{
    QVERIFY(_root.isValid());
    qunsetenv("QUILLMERE_NET_POLL_MS");
    qputenv("QUILLMERE_NET_WATCH", "off");
    QVERIFY(_core.start(_root));
    QTRY_COMPARE(inbox::link().status, int(inbox::Connected));
}

void CoreNoNoticesTest::withoutNoticesTheCoreStillReceives()
{
    QVERIFY(idleLogHas("mailbox: no change notices"));
    QVERIFY(idleLogHas("reading every 20 ms"));
    _core.send("no-notices");
    QTRY_VERIFY_WITH_TIMEOUT(_core.hasMessage("no-notices"), 3000);
}

QUILLMERE_TEST(CoreIdleTest)
QUILLMERE_TEST(CoreNoNoticesTest)
#include "tst_core_idle.moc"
