// Delivery through the network directory: a quillmere-peer process sends texts as fast as it
// can to this process's core, which counts the chatMessageNew events; messages per second and
// the time from send (the message's timestamp) to the event, median and 99th percentile. Then
// "storage.getConversations" over 10,000 conversations.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include "CoreLibrary.h"

namespace {

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

class CoreNetBench : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void delivery();
    void conversationsOf10000();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }

    QTemporaryDir _root;
    EventClient _events;
    std::string _me;
    std::string _support;
};

void CoreNetBench::initTestCase()
{
    QVERIFY(CoreLibrary::load().empty());
    qputenv("XDG_RUNTIME_DIR", _root.path().toUtf8());
    qputenv("QUILLMERE_NETWORK_DIR", _root.filePath("net").toUtf8());
    qputenv("QUILLMERE_NET_POLL_MS", "5");
    _support = _root.filePath("me").toStdString();
    QVERIFY(connectClient(_events, Json::parse(core().initPublic(_support).value())));
    const Json reg
        = Json::parse(core().registerAndInit(_support, _support + "/cache", "Bench").value());
    QVERIFY(reg["code"] == 0);
    _me = core().call("getCurrentUser")["data"]["user_id"];
}

void CoreNetBench::delivery()
{
    const int count = qEnvironmentVariableIntValue("BENCH_MESSAGES") > 0
        ? qEnvironmentVariableIntValue("BENCH_MESSAGES")
        : 2000;
    // The peer reads its script from a file and writes its answers to one: this program runs no
    // event loop, so pipes to the peer would not be serviced (its writes would stall the peer
    // once the pipe is full, ours would stay in QProcess's buffer).
    QFile script(_root.filePath("peer-script.txt"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    for (int i = 0; i < count; ++i)
        script.write(("send " + _me + " message " + std::to_string(i) + "\n").c_str());
    script.write("quit\n");
    script.close();
    QProcess peer;
    peer.setProgram(QUILLMERE_PEER);
    peer.setArguments({"--support", _root.filePath("peer"), "--network", _root.filePath("net")});
    peer.setStandardInputFile(script.fileName());
    peer.setStandardOutputFile(_root.filePath("peer-output.txt"));
    peer.setStandardErrorFile(_root.filePath("peer-errors.txt"));
    peer.start();
    QVERIFY(peer.waitForStarted(10000));

    std::vector<std::int64_t> latencies;
    latencies.reserve(std::size_t(count));
    std::int64_t firstSent = std::numeric_limits<std::int64_t>::max();
    std::int64_t lastArrived = 0;
    while (int(latencies.size()) < count) {
        EventClient::Frame frame;
        if (_events.read(frame, 10000) != EventClient::Read::Frame)
            break;
        if (frame.name() != "chatMessageNew")
            continue;
        const std::int64_t now = nowMs();
        for (const Json &m : Json::parse(frame.payload())) {
            const std::int64_t sent = m["timestamp"].get<std::int64_t>();
            firstSent = std::min(firstSent, sent);
            latencies.push_back(now - sent);
        }
        lastArrived = now;
    }
    QVERIFY(peer.waitForFinished(30000));
    QFile errors(_root.filePath("peer-errors.txt"));
    QVERIFY(errors.open(QIODevice::ReadOnly));
    QVERIFY2(peer.exitCode() == 0, errors.readAll().constData());
    QCOMPARE(int(latencies.size()), count);
    std::sort(latencies.begin(), latencies.end());
    const double seconds = std::max<std::int64_t>(lastArrived - firstSent, 1) / 1000.0;
    std::printf("delivery: %d messages in %.2f s (first send to last chatMessageNew) = %.0f"
                " messages/s; send to chatMessageNew: median %lld ms, p99 %lld ms, max %lld ms\n",
        count, seconds, count / seconds, (long long)latencies[latencies.size() / 2],
        (long long)latencies[latencies.size() * 99 / 100], (long long)latencies.back());
}

void CoreNetBench::conversationsOf10000()
{
    // Filled straight into the account's store: 10,000 private conversations.
    const std::string path = _support + "/prod/users/" + _me + "/account.db";
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT OR IGNORE INTO conversations (chat_id, conversation_type, sender_id, last_message,"
        " last_message_id, unread_count, update_time, last_message_time)"
        " VALUES (?1, 'P', ?1, ?2, ?3, 1, ?3, ?3)",
        -1, &insert, nullptr);
    for (int i = 0; i < 10000; ++i) {
        const std::string id = "user" + std::to_string(i);
        const std::string text = "last message of conversation " + std::to_string(i);
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 3, 1700000000000 + i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    std::string method = "storage.getConversations";
    std::string params;
    QBENCHMARK
    {
        std::free(core().CallFunc(method.data(), params.data()));
    }
    QVERIFY(core().call("storage.getConversations")["data"].size() >= 10000);
}

QTEST_GUILESS_MAIN(CoreNetBench)
#include "core_net_delivery.moc"
