// A text sent by this process's core (M::Chat::sendText.name through the C interface) until it
// is in a second core's store (a quillmere-peer process, a friend on the same network
// directory): median and 99th percentile over 1,000 texts, sent one after another. The second
// core's store is read directly, so the figure is the whole path: the sender's store, the
// directory, the receiver's poll and its store. The receiver wakes on the directory's change
// notices, or reads every $QUILLMERE_NET_POLL_MS when that is set.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include "CoreLibrary.h"
#include "TestMethods.h"
#include "BuildPaths.h"

class CoreSendToStoreBench : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sendToPeersStore();
    void cleanupTestCase();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    // The peer's user id, from the first line it prints.
    std::string peerId();

    QTemporaryDir _root;
    EventClient _events;
    QProcess _peer;
    std::string _me;
};

void CoreSendToStoreBench::initTestCase()
{
    QVERIFY(CoreLibrary::load().empty());
    qputenv("XDG_RUNTIME_DIR", _root.path().toUtf8());
    qputenv("QUILLMERE_NETWORK_DIR", _root.filePath("net").toUtf8());
    const std::string support = _root.filePath("me").toStdString();
    QVERIFY(connectClient(_events, Json::parse(core().initPublic(support).value())));
    const Json reg
        = Json::parse(core().registerAndInit(support, support + "/cache", "Sender").value());
    QVERIFY(reg["code"] == 0);
    _me = core().call(M::Account::currentUser.name)["data"]["user_id"];
}

std::string CoreSendToStoreBench::peerId()
{
    QFile out(_root.filePath("peer-output.txt"));
    for (int i = 0; i < 200; ++i) {
        if (out.open(QIODevice::ReadOnly)) {
            const QByteArray line = out.readLine();
            out.close();
            const Json first = Json::parse(line.toStdString(), nullptr, false);
            if (first.is_object() && first.contains("user_id"))
                return first["user_id"];
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

void CoreSendToStoreBench::sendToPeersStore()
{
    const int count = qEnvironmentVariableIntValue("BENCH_MESSAGES") > 0
        ? qEnvironmentVariableIntValue("BENCH_MESSAGES")
        : 1000;
    // The peer asks for friendship, waits for the answer, then stays up while the texts come.
    // Its script and answers are files: this program runs no event loop to serve pipes.
    QFile script(_root.filePath("peer-script.txt"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(("add " + _me + " bench\nwait friendRequestAccept 20000\nsleep 3600000\n").c_str());
    script.close();
    _peer.setProgram(buildFile(QUILLMERE_PEER));
    const QString peerSupport = _root.filePath("peer");
    _peer.setArguments({"--support", peerSupport, "--network", _root.filePath("net")});
    _peer.setStandardInputFile(script.fileName());
    _peer.setStandardOutputFile(_root.filePath("peer-output.txt"));
    _peer.setStandardErrorFile(_root.filePath("peer-errors.txt"));
    _peer.start();
    QVERIFY(_peer.waitForStarted(10000));
    const std::string peer = peerId();
    QVERIFY(!peer.empty());
    QVERIFY(_events.waitForEvent("friendRequest", 20000).has_value());
    QVERIFY(core().call(M::Contacts::acceptFriend.name, peer)["code"] == 0);

    const std::string peerStore
        = peerSupport.toStdString() + "/prod/users/" + peer + "/account.db";
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open_v2(peerStore.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *stored = nullptr;
    QCOMPARE(sqlite3_prepare_v2(db,
                 "SELECT 1 FROM messages WHERE sender_id = ?1 AND client_message_id = ?2", -1,
                 &stored, nullptr),
        SQLITE_OK);
    auto inStore = [&](const std::string &cmid) {
        sqlite3_bind_text(stored, 1, _me.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(stored, 2, cmid.c_str(), -1, SQLITE_TRANSIENT);
        const bool found = sqlite3_step(stored) == SQLITE_ROW;
        sqlite3_reset(stored);
        return found;
    };
    // The peer takes the acceptance with its next poll; until then a send is refused.
    const std::string probe = Json {{"chat_id", peer}, {"conv_type", "P"}, {"text", "first"},
        {"content_type", "text"}}.dump();
    bool friends = false;
    for (int i = 0; i < 200 && !friends; ++i) {
        friends = core().call(M::Chat::sendText.name, probe)["code"] == 0;
        if (!friends)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    QVERIFY(friends);

    using Clock = std::chrono::steady_clock;
    std::vector<double> latencies;
    latencies.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::string params = Json {{"chat_id", peer}, {"conv_type", "P"},
            {"text", "message " + std::to_string(i)}, {"content_type", "text"}}.dump();
        const auto sent = Clock::now();
        const Json answer = core().call(M::Chat::sendText.name, params);
        QVERIFY2(answer["code"] == 0, answer.dump().c_str());
        const std::string cmid = answer["data"]["client_message_id"];
        const auto deadline = sent + std::chrono::seconds(10);
        while (!inStore(cmid)) {
            QVERIFY2(Clock::now() < deadline, "a text did not reach the peer's store in 10 s");
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        latencies.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
    }
    sqlite3_finalize(stored);
    sqlite3_close(db);
    std::sort(latencies.begin(), latencies.end());
    const QByteArray poll = qgetenv("QUILLMERE_NET_POLL_MS");
    const std::string receiver = poll.isEmpty() ? std::string("woken by change notices")
                                                : "reading every " + poll.toStdString() + " ms";
    std::printf("send to the peer's store: %d texts, receiver %s: median %.2f ms, p99 %.2f ms,"
                " max %.2f ms\n",
        count, receiver.c_str(), latencies[latencies.size() / 2],
        latencies[latencies.size() * 99 / 100], latencies.back());
}

void CoreSendToStoreBench::cleanupTestCase()
{
    if (_peer.state() != QProcess::NotRunning) {
        _peer.kill();
        _peer.waitForFinished(5000);
    }
}

QTEST_GUILESS_MAIN(CoreSendToStoreBench)
#include "core_send_to_store.moc"
