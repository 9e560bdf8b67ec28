// A conversation's history as the conversation screens read it: the first page, older and newer
// pages through cursors (with messages that share a timestamp: they keep the order they were
// stored in, whatever their client ids), the window around a message at either end of the
// conversation, one message's details, deleting messages on this device, and the refusals of bad
// parameters.

#include <sqlite3.h>

#include <QTemporaryDir>
#include <QTest>

#include "CoreLibrary.h"
#include "JsonCompare.h"
#include "TestRegistry.h"
#include "TestSql.h"

namespace {

// A message of the fixture: its time and client message id.
struct Row
{
    std::int64_t ts;
    std::string id;
};

std::vector<Row> rowsOf(const QString &spec)
{
    // "100:a 200:b" -> rows
    std::vector<Row> out;
    for (const QString &item : spec.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(':');
        out.push_back({parts[0].toLongLong(), parts[1].toStdString()});
    }
    return out;
}

// The keys of a page, "ts:id" each, in the order the core answered.
QString keysOf(const Json &page)
{
    QStringList out;
    for (const Json &m : page)
        out << QString::number(m["timestamp"].get<std::int64_t>()) + ":"
                + QString::fromStdString(m["client_message_id"].get<std::string>());
    return out.join(' ');
}

} // namespace

class CoreHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void olderPagesWalkTheWholeConversation_data();
    void olderPagesWalkTheWholeConversation();
    void newerPagesAreTheAdjacentMessages_data();
    void newerPagesAreTheAdjacentMessages();
    void contextHoldsTheTargetAtEitherEnd_data();
    void contextHoldsTheTargetAtEitherEnd();
    void contextOfAnUnknownMessageIsRefused();
    void detailReadsTheKindsFigures();
    void deleteLocalRemovesOnlyNamedRows();
    void deleteLocalWithNothingMatchedSaysSo();
    void badParametersAreRefused_data();
    void badParametersAreRefused();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    Json call(const std::string &method, const Json &params)
    {
        return core().call(method, params.is_string() ? params.get<std::string>() : params.dump());
    }
    // Replaces the chat's messages with these rows (sender: the peer unless the id starts with
    // "m", which is this user's).
    void fill(const std::vector<Row> &rows, const std::string &contentType = "text",
        const std::string &content = R"({"text":"x"})");
    void exec(const std::string &sql);
    int stored();

    QTemporaryDir _root;
    std::string _me;
    std::string _dbPath;
    const std::string _chat = "4Peer111111111111111111111111111111111111";
};

// Runs once before any test: loads the core, points the runtime and network directories into the
// temporary root, registers a user and records its id and the path of that user's account
// database, which every later direct SQL write depends on.
void CoreHistoryTest::initTestCase()
{
    // An empty result from load() is taken as success; anything else fails the whole suite.
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    qputenv("XDG_RUNTIME_DIR", _root.path().toUtf8());
    qputenv("QUILLMERE_NETWORK_DIR", _root.filePath("net").toUtf8());
    const std::string support = _root.filePath("me").toStdString();
    QVERIFY(core().initPublic(support).has_value());
    const Json reg
        = Json::parse(core().registerAndInit(support, support + "/cache", "Ada").value());
    JSON_COMPARE(reg["code"], 0);
    // The user id is needed both for the database path and as the sender of fixture rows whose ids
    // start with "m".
    _me = core().call(M::Account::currentUser.name)["data"]["user_id"];
    _dbPath = support + "/prod/users/" + _me + "/account.db";
}

void CoreHistoryTest::init()
{
    // Qt Test calls init() before every test function, so each one starts with no messages and no
    // conversations; fill() clears messages again but not conversations.
    exec("DELETE FROM messages; DELETE FROM conversations;");
}

void CoreHistoryTest::exec(const std::string &sql)
{
    QVERIFY(execSql(_dbPath, sql));
}

// Counts the chat's messages through the core's own page call; the limit of 1000 is far above any
// fixture here, so the count is the whole chat.
int CoreHistoryTest::stored()
{
    const Json page = call(M::History::page.name, Json {{"chat_id", _chat}, {"limit", 1000}});
    return int(page["data"].size());
}

void CoreHistoryTest::fill(
    const std::vector<Row> &rows, const std::string &contentType, const std::string &content)
{
    // Starting with a delete makes fill() a replacement, so rows from an earlier data row never
    // leak into the next.
    std::string sql = "DELETE FROM messages;";
    for (const Row &r : rows) {
        // rfind with position 0 is a prefix test: "m1" is sent by this user, while "a" or "k2" is
        // sent by the peer, whose id is the chat id.
        const std::string sender = r.id.rfind("m", 0) == 0 ? _me : _chat;
        // %Q quotes each string and escapes embedded quotes, so ids and JSON content go into the
        // SQL as literals; rows are inserted in vector order, which is the stored order that
        // breaks timestamp ties.
        char *q = sqlite3_mprintf(
            "INSERT INTO messages (chat_id, chat_type, sender_id, client_message_id, content,"
            " content_type, timestamp, status) VALUES (%Q, 'P', %Q, %Q, %Q, %Q, %lld, 'sent');",
            _chat.c_str(), sender.c_str(), r.id.c_str(), content.c_str(), contentType.c_str(),
            static_cast<long long>(r.ts));
        sql += q;
        // Memory from sqlite3_mprintf must be released with sqlite3_free once appended.
        sqlite3_free(q);
    }
    exec(sql);
}

void CoreHistoryTest::olderPagesWalkTheWholeConversation_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");
    // Pages come newest first; the cursor for the next page is the oldest row of the current one,
    // so with limit 2 the walk reads e d, then c b, then a, then an empty page.
    QTest::newRow("distinct times") << "100:a 200:b 300:c 400:d 500:e" << 2
                                    << "500:e 400:d 300:c 200:b 100:a";
    // A page boundary inside a run of equal times: the order they were stored in decides,
    // nothing is skipped or repeated.
    QTest::newRow("ties across a page boundary")
        << "100:a 200:b 200:c 200:d 200:e 300:f" << 2 << "300:f 200:e 200:d 200:c 200:b 100:a";
    // Stored q, p, r, s at one time: the later stored counts as newer, so limit 3 gives s r p and
    // the next page gives q.
    QTest::newRow("all at one time") << "7:q 7:p 7:r 7:s" << 3 << "7:s 7:r 7:p 7:q";
    // Random client ids sent within one millisecond: stored order, not the ids' order.
    QTest::newRow("one millisecond, ids out of order")
        << "2095:k2 2095:a9 2095:z1 2095:c4 2095:b0 2096:x" << 2
        << "2096:x 2095:b0 2095:c4 2095:z1 2095:a9 2095:k2";
    // With limit 1 every cursor sits inside the tie, so each step must move by exactly one stored
    // row.
    QTest::newRow("one per page") << "1:a 1:b 2:c" << 1 << "2:c 1:b 1:a";
    QTest::newRow("one per page, ids out of order") << "1:b 1:a 2:c" << 1 << "2:c 1:a 1:b";
}

void CoreHistoryTest::olderPagesWalkTheWholeConversation()
{
    QFETCH(QString, rows);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    fill(rowsOf(rows));
    Json page = call(M::History::page.name, Json {{"chat_id", _chat}, {"limit", limit}});
    JSON_COMPARE(page["code"], 0);
    QStringList walked;
    // The guard caps the walk at 50 pages so a cursor that never advances ends the test with a
    // wrong list instead of looping.
    for (int guard = 0; guard < 50 && !page["data"].empty(); ++guard) {
        // A page may be shorter than the limit but never longer.
        QVERIFY(int(page["data"].size()) <= limit);
        walked << keysOf(page["data"]);
        const Json &oldest = page["data"].back();
        page = call(M::History::page.name,
            Json {{"chat_id", _chat}, {"limit", limit}, {"less_than_ts", oldest["timestamp"]},
                {"less_than_client_message_id", oldest["client_message_id"]}});
        JSON_COMPARE(page["code"], 0);
    }
    // Concatenated pages must equal the whole chat, newest first, with no row missing or repeated.
    QCOMPARE(walked.join(' '), expected);
}

void CoreHistoryTest::newerPagesAreTheAdjacentMessages_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("cursor");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");
    const QString rows = "100:a 200:b 200:c 200:d 300:e 400:f";
    // The three rows stored right after a are b, c, d; they come back newest first as d c b.
    QTest::newRow("from the oldest") << rows << "100:a" << 3 << "200:d 200:c 200:b";
    // After c in stored order come d then e; limit 2 takes those two and returns them newest
    // first.
    QTest::newRow("inside a tie") << rows << "200:c" << 2 << "300:e 200:d";
    QTest::newRow("near the newest") << rows << "300:e" << 30 << "400:f";
    // Nothing is newer than the newest row, so the page is empty and keysOf gives an empty string.
    QTest::newRow("at the newest") << rows << "400:f" << 30 << "";
    // Stored order inside the tie at 200 is q, c, m, b, so ties follow insertion, not the ids'
    // alphabetical order.
    const QString shuffled = "100:a 200:q 200:c 200:m 200:b 300:e";
    QTest::newRow("ids out of order, from before the tie")
        << shuffled << "100:a" << 3 << "200:m 200:c 200:q";
    // After c come m, b, then e at 300; returned newest first as e b m.
    QTest::newRow("ids out of order, inside the tie") << shuffled << "200:c" << 3
                                                       << "300:e 200:b 200:m";
    // A cursor that is not stored (removed meanwhile) gives its whole millisecond again.
    QTest::newRow("cursor no longer stored") << shuffled << "200:gone" << 30
                                             << "300:e 200:b 200:m 200:c 200:q";
}

void CoreHistoryTest::newerPagesAreTheAdjacentMessages()
{
    QFETCH(QString, rows);
    QFETCH(QString, cursor);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    fill(rowsOf(rows));
    // rowsOf reuses the "ts:id" syntax to build the cursor, so "200:gone" names a timestamp with
    // an id that has no row.
    const Row at = rowsOf(cursor).front();
    const Json page = call(M::History::newer.name,
        Json {{"chat_id", _chat}, {"timestamp", at.ts}, {"client_message_id", at.id},
            {"limit", limit}});
    JSON_COMPARE(page["code"], 0);
    QCOMPARE(keysOf(page["data"]), expected);
}

void CoreHistoryTest::contextHoldsTheTargetAtEitherEnd_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("half");
    QTest::addColumn<QString>("expected");
    // The tie at 200 was stored c, b, d: that is its order.
    QTest::newRow("oldest") << "100:a" << 2 << "200:b 200:c 100:a";
    QTest::newRow("newest") << "400:f" << 2 << "400:f 300:e 200:d";
    // Half 1 around b takes one neighbour each side in stored order: c before, d after, giving d b
    // c.
    QTest::newRow("middle, in a tie") << "200:b" << 1 << "200:d 200:b 200:c";
    QTest::newRow("window wider than the chat") << "300:e" << 25
                                                << "400:f 300:e 200:d 200:b 200:c 100:a";
}

void CoreHistoryTest::contextHoldsTheTargetAtEitherEnd()
{
    QFETCH(QString, target);
    QFETCH(int, half);
    QFETCH(QString, expected);
    fill(rowsOf("100:a 200:c 200:b 200:d 300:e 400:f"));
    const Row at = rowsOf(target).front();
    // sender_id is the chat id because every fixture row without an "m" prefix is the peer's.
    const Json page = call(M::History::context.name,
        Json {{"chat_id", _chat}, {"sender_id", _chat}, {"client_message_id", at.id},
            {"half_window", half}});
    JSON_COMPARE(page["code"], 0);
    QCOMPARE(keysOf(page["data"]), expected);
}

void CoreHistoryTest::contextOfAnUnknownMessageIsRefused()
{
    fill(rowsOf("100:a 200:b"));
    // Known id, other sender: a message is its sender and its id together.
    const Json answer = call(M::History::context.name,
        Json {{"chat_id", _chat}, {"sender_id", _me}, {"client_message_id", "a"},
            {"half_window", 25}});
    // The id "a" exists but was sent by the peer, so looking it up with this user as sender finds
    // nothing and is refused.
    QVERIFY(answer["code"] != 0);
    // value() with a default avoids inserting a "data" key while checking that the refusal carries
    // no data.
    QVERIFY(answer.value("data", Json()).is_null());
}

void CoreHistoryTest::detailReadsTheKindsFigures()
{
    // The content JSON is stored verbatim; detail must read the figures out of it for the content
    // type given.
    fill(rowsOf("100:v"), "video",
        R"({"video":{"duration":125000,"width":640,"height":480,"file_size":2048}})");
    Json detail = call(M::History::detail.name,
        Json {{"sender_id", _chat}, {"chat_id", _chat}, {"client_message_id", "v"}});
    JSON_COMPARE(detail["code"], 0);
    const Json &d = detail["data"];
    JSON_COMPARE(d["client_message_id"], "v");
    JSON_COMPARE(d["chat_type"], "P");
    JSON_COMPARE(d["content_type"], "video");
    JSON_COMPARE(d["timestamp"], 100);
    // The video duration comes back as stored, 125000, and the voice duration of a video is 0.
    JSON_COMPARE(d["video_duration"], 125000);
    JSON_COMPARE(d["voice_duration"], 0);
    JSON_COMPARE(d["width"], 640);
    JSON_COMPARE(d["height"], 480);
    JSON_COMPARE(d["file_size"], 2048);
    // A private message has no server time; a message stored without a signature has none.
    JSON_COMPARE(d["server_ts"], 0);
    JSON_COMPARE(d["fingerprint"], "");
    JSON_COMPARE(d["valid"], false);

    fill(rowsOf("100:o"), "voice", R"({"voice":{"duration":7}})");
    detail = call(M::History::detail.name,
        Json {{"sender_id", _chat}, {"chat_id", _chat}, {"client_message_id", "o"}});
    // A voice content duration of 7 comes back as 7000, so the voice figure is scaled by 1000
    // while the video figure is not.
    JSON_COMPARE(detail["data"]["voice_duration"], 7000);

    // Same id, wrong sender: detail keys a message by sender and id together, so this lookup is
    // refused.
    detail = call(M::History::detail.name,
        Json {{"sender_id", _me}, {"chat_id", _chat}, {"client_message_id", "o"}});
    QVERIFY(detail["code"] != 0);
}

void CoreHistoryTest::deleteLocalRemovesOnlyNamedRows()
{
    fill(rowsOf("100:a 200:b 300:m1"));
    // The conversation row points its last_message_id at m1's row id, so deleting m1 obliges the
    // core to move it to an older row.
    char *q = sqlite3_mprintf("INSERT INTO conversations (chat_id, conversation_type,"
                              " last_message, last_message_id, update_time) VALUES (%Q, 'P',"
                              " 'x', (SELECT id FROM messages WHERE client_message_id = 'm1'), 1)",
        _chat.c_str());
    exec(q);
    sqlite3_free(q);
    // The newest and one that does not exist; "a" from another sender is not named.
    const Json answer = call(M::History::deleteLocal.name,
        Json {{"messages",
            Json::array({Json {{"sender_id", _me}, {"client_message_id", "m1"}},
                Json {{"sender_id", _me}, {"client_message_id", "a"}},
                Json {{"sender_id", _chat}, {"client_message_id", "b"}}})}});
    JSON_COMPARE(answer["code"], 0);
    // Only m1 (this user's) and b (the peer's) match sender and id; "a" under this user matches
    // nothing, so the count is 2, not 3.
    JSON_COMPARE(answer["data"]["deleted"], 2);
    // No limit is given here, so the core's default page size applies; it covers the one row left.
    const Json left = call(M::History::page.name, Json {{"chat_id", _chat}});
    QCOMPARE(keysOf(left["data"]), QString("100:a"));
    // The conversation's last message is the newest one left.
    const Json list = core().call(M::Conversations::list.name)["data"];
    QCOMPARE(int(list.size()), 1);
    // The conversation's last message must now be the row id of a, the only message left.
    JSON_COMPARE(list[0]["last_message_id"], left["data"][0]["id"]);
}

void CoreHistoryTest::deleteLocalWithNothingMatchedSaysSo()
{
    fill(rowsOf("100:a"));
    // "a" exists only as the peer's message, so naming it with this user as sender matches no row.
    const Json answer = call(M::History::deleteLocal.name,
        Json {{"messages", Json::array({Json {{"sender_id", _me}, {"client_message_id", "a"}}})}});
    // When no row matches, the call is refused with a message rather than succeeding with a count
    // of 0.
    QVERIFY(answer["code"] != 0);
    QVERIFY(!answer["message"].get<std::string>().empty());
    // The refused delete left the one stored row in place.
    QCOMPARE(stored(), 1);
}

void CoreHistoryTest::badParametersAreRefused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("params");
    // Each row pairs a method with raw parameter text; "PEER" is replaced with the chat id before
    // the call.
    QTest::newRow("page not an object") << M::History::page.name
                                        << "[]";
    QTest::newRow("page without chat") << M::History::page.name << R"({"limit":50})";
    QTest::newRow("page limit zero") << M::History::page.name << R"({"chat_id":"c","limit":0})";
    QTest::newRow("page cursor id without time")
        << M::History::page.name << R"({"chat_id":"c","less_than_client_message_id":"a"})";
    QTest::newRow("page time not a number")
        << M::History::page.name << R"({"chat_id":"c","less_than_ts":"5"})";
    QTest::newRow("newer without time")
        << M::History::newer.name << R"({"chat_id":"c","client_message_id":"a","limit":30})";
    QTest::newRow("newer limit too big")
        << M::History::newer.name
        << R"({"chat_id":"c","timestamp":1,"client_message_id":"a","limit":100000})";
    QTest::newRow("context without sender")
        << M::History::context.name << R"({"chat_id":"c","client_message_id":"a"})";
    QTest::newRow("context negative window")
        << M::History::context.name
        << R"({"chat_id":"c","sender_id":"s","client_message_id":"a","half_window":-1})";
    QTest::newRow("detail not json") << M::History::detail.name
                                     << "{sender_id}";
    QTest::newRow("detail without sender")
        << M::History::detail.name << R"({"chat_id":"PEER","client_message_id":"a"})";
    QTest::newRow("detail with a number for the chat")
        << M::History::detail.name << R"({"sender_id":"PEER","chat_id":5,"client_message_id":"a"})";
    QTest::newRow("detail of a message in another chat")
        << M::History::detail.name
        << R"({"sender_id":"PEER","chat_id":"elsewhere","client_message_id":"a"})";
    QTest::newRow("resend without a message id")
        << M::Chat::resend.name << R"({"chat_id":"PEER"})";
    // The fixture's "a" is the peer's message, so resending it as this user's own is refused.
    QTest::newRow("resend of the peer's message, not the user's own")
        << M::Chat::resend.name << R"({"chat_id":"PEER","client_message_id":"a"})";
    QTest::newRow("delete without list") << M::History::deleteLocal.name
                                         << "{}";
    QTest::newRow("delete empty list") << M::History::deleteLocal.name << R"({"messages":[]})";
    QTest::newRow("delete item without id")
        << M::History::deleteLocal.name << R"({"messages":[{"sender_id":"s"}]})";
    QTest::newRow("delete item with a number")
        << M::History::deleteLocal.name << R"({"messages":[{"sender_id":"s","client_message_id":5}]})";
    // One bad item refuses the whole list: the good item before it must not be deleted either.
    QTest::newRow("delete some good, one bad")
        << M::History::deleteLocal.name
        << R"({"messages":[{"sender_id":"PEER","client_message_id":"a"},"x"]})";
}

void CoreHistoryTest::badParametersAreRefused()
{
    QFETCH(QString, method);
    QFETCH(QString, params);
    fill(rowsOf("100:a 200:b"));
    // "PEER" stands for the sender of the fixture's messages.
    const Json answer = core().call(method.toStdString(),
        params.replace("PEER", QString::fromStdString(_chat)).toStdString());
    // Every case must be refused with code 400 specifically, with a non-empty message.
    JSON_COMPARE(answer["code"], 400);
    QVERIFY(!answer["message"].get<std::string>().empty());
    // Both fixture rows still being there shows that no refused call, including the delete and
    // resend cases, changed stored history.
    QCOMPARE(stored(), 2);
}

QUILLMERE_TEST(CoreHistoryTest)
#include "tst_core_history.moc"
