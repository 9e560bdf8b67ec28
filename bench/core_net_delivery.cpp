// Delivery through the network directory: a quillmere-peer process sends texts as fast as it
// can to this process's core, which counts the chatMessageNew events; messages per second and
// the time from send (the message's timestamp) to the event, median and 99th percentile. Then
// "storage.getConversations" over 10,000 conversations, and with 10,000 friends the friends
// pages, the contacts search and the directory's user search.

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
#include "TestMethods.h"
#include "BuildPaths.h"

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
    // Reads one row of them (after conversationsOf10000).
    void oneConversationOf10000();
    void friendsOf10000_data();
    void friendsOf10000();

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
    _me = core().call(M::Account::currentUser.name)["data"]["user_id"];
}

// The peer's answers (failures are answers with a non-zero code) and its standard error,
// for a failure's message.
static QByteArray peerReport(const QString &output, const QString &errors)
{
    QByteArray text;
    for (const QString &name : {output, errors}) {
        QFile f(name);
        if (f.open(QIODevice::ReadOnly))
            text += name.toUtf8() + ":\n" + f.readAll().right(2000) + "\n";
    }
    return text;
}

void CoreNetBench::delivery()
{
    const int count = qEnvironmentVariableIntValue("BENCH_MESSAGES") > 0
        ? qEnvironmentVariableIntValue("BENCH_MESSAGES")
        : (qEnvironmentVariableIntValue("BENCH_SMOKE") == 1 ? 20 : 2000);
    const QString output = _root.filePath("peer-output.txt");
    const QString errors = _root.filePath("peer-errors.txt");
    // The peer reads its script from a file and writes its answers to one: this program runs no
    // event loop, so pipes to the peer would not be serviced (its writes would stall the peer
    // once the pipe is full, ours would stay in QProcess's buffer).
    const auto runPeer = [&](const std::string &text, QProcess &peer) {
        QFile script(_root.filePath("peer-script.txt"));
        if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        script.write(text.c_str());
        script.close();
        peer.setProgram(buildFile(QUILLMERE_PEER));
        peer.setArguments(
            {"--support", _root.filePath("peer"), "--network", _root.filePath("net")});
        peer.setStandardInputFile(script.fileName());
        peer.setStandardOutputFile(output);
        peer.setStandardErrorFile(errors);
        peer.start();
        return peer.waitForStarted(10000);
    };

    // The peer sends only to a friend: it is made first, this user asks it, it accepts.
    std::string peerId;
    {
        QProcess peer;
        QVERIFY(runPeer("quit\n", peer));
        QVERIFY(peer.waitForFinished(30000));
        QVERIFY2(peer.exitCode() == 0, peerReport(output, errors).constData());
        QFile answers(output);
        QVERIFY(answers.open(QIODevice::ReadOnly));
        const Json first = Json::parse(answers.readLine().toStdString(), nullptr, false);
        QVERIFY2(first.is_object() && first.contains("user_id"),
            peerReport(output, errors).constData());
        peerId = first["user_id"].get<std::string>();
    }
    const Json asked
        = core().call(M::Contacts::addFriend.name, Json {{"chat_id", peerId}, {"message", ""}}.dump());
    QVERIFY2(asked.value("code", -1) == 0, asked.dump().c_str());

    std::string script = "wait friendRequest 10000\naccept " + _me + "\n";
    for (int i = 0; i < count; ++i)
        script += "send " + _me + " message " + std::to_string(i) + "\n";
    script += "quit\n";
    QProcess peer;
    QVERIFY(runPeer(script, peer));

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
            if (m.value("sender_id", "") != peerId)
                continue;
            const std::int64_t sent = m["timestamp"].get<std::int64_t>();
            firstSent = std::min(firstSent, sent);
            latencies.push_back(now - sent);
        }
        lastArrived = now;
    }
    QVERIFY(peer.waitForFinished(30000));
    QVERIFY2(peer.exitCode() == 0, peerReport(output, errors).constData());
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

    std::string method = M::Conversations::list.name;
    std::string params;
    QBENCHMARK
    {
        std::free(core().CallFunc(method.data(), params.data()));
    }
    QVERIFY(core().call(M::Conversations::list.name)["data"].size() >= 10000);
}

void CoreNetBench::oneConversationOf10000()
{
    // One of the list's 10,000 alone, as an update that names its chat reads it.
    std::string method = M::Conversations::one.name;
    std::string chat = "user4321";
    QVERIFY(core().call(M::Conversations::list.name)["data"].size() >= 10000);
    QBENCHMARK
    {
        std::free(core().CallFunc(method.data(), chat.data()));
    }
    QVERIFY(core().call(M::Conversations::one.name, chat)["data"]["chat_id"] == chat);
}

// Fills, once, 10,000 friends into the account's store and as many users into the directory.
static void fillFriends(const std::string &accountDb, const std::string &networkDb)
{
    static bool filled = false;
    if (filled)
        return;
    filled = true;
    const struct
    {
        const std::string &path;
        const char *sql;
    } targets[] = {
        {accountDb,
            "INSERT OR IGNORE INTO people (user_id, nickname, remark, relationship)"
            " VALUES (?1, ?2, CASE WHEN ?3 % 10 = 0 THEN 'remark ' || ?3 ELSE '' END, 1)"},
        {networkDb,
            "INSERT OR IGNORE INTO users (user_id, nickname, identity_public_key)"
            " VALUES (?1, ?2, 'key' || ?3)"},
    };
    for (const auto &target : targets) {
        sqlite3 *db = nullptr;
        if (sqlite3_open(target.path.c_str(), &db) != SQLITE_OK)
            qFatal("cannot open %s", target.path.c_str());
        sqlite3_busy_timeout(db, 5000);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt *insert = nullptr;
        sqlite3_prepare_v2(db, target.sql, -1, &insert, nullptr);
        for (int i = 0; i < 10000; ++i) {
            const std::string id = "friend" + std::to_string(i);
            const std::string nickname = "Friend " + std::to_string(i);
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, nickname.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, i);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
}

void CoreNetBench::friendsOf10000_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("params");
    QTest::addColumn<int>("expected");
    const char *paged = M::Contacts::friendsPaged.name;
    // The contacts screen: pages of 500; a search is one call of up to 10,000.
    QTest::newRow("first page of 500") << paged << R"({"offset":0,"limit":500})" << 500;
    QTest::newRow("last page of 500") << paged << R"({"offset":9500,"limit":500})" << 500;
    QTest::newRow("search, 111 found")
        << paged << R"({"offset":0,"limit":10000,"query":"friend 12"})" << 111;
    QTest::newRow("search, nothing found")
        << paged << R"({"offset":0,"limit":10000,"query":"nobody"})" << 0;
    // Adding a friend: the directory's search, at most 50 answers.
    QTest::newRow("user search") << M::Contacts::search.name
                                 << "Friend 12" << 50;
}

void CoreNetBench::friendsOf10000()
{
    QFETCH(QString, method);
    QFETCH(QString, params);
    QFETCH(int, expected);
    fillFriends(_support + "/prod/users/" + _me + "/account.db",
        _root.filePath("net/network.db").toStdString());
    std::string m = method.toStdString();
    std::string p = params.toStdString();
    QBENCHMARK
    {
        std::free(core().CallFunc(m.data(), p.data()));
    }
    const Json data = core().call(m, p)["data"];
    QCOMPARE(int((data.is_object() ? data["users"] : data).size()), expected);
}

QTEST_GUILESS_MAIN(CoreNetBench)
#include "core_net_delivery.moc"
