// The long lists the client reloads often: the conversation list and the friends pages. Their
// answers are compared as exact text, from rows written straight into the account's store,
// with names and texts that need escaping or repair on the way to JSON. The conversation list
// also names a last message without text by its kind, in the client's language.

#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include "TestRegistry.h"
#include "CoreLibrary.h"
#include "JsonCompare.h"

namespace {

// Runs statements on an SQLite file, each with its text arguments (null for nullopt).
struct Writer
{
    // Open connection to the account store, or null when the open failed; callers check it with
    // QVERIFY before running anything.
    sqlite3 *db = nullptr;
    explicit Writer(const std::string &path)
    {
        // A five-second busy timeout makes each statement wait for a lock held by another
        // connection to the same file, instead of failing at once with SQLITE_BUSY.
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
            db = nullptr;
        else
            sqlite3_busy_timeout(db, 5000);
    }
    // sqlite3_close accepts a null handle as a no-op, so a Writer whose open failed can still be
    // destroyed.
    ~Writer() { sqlite3_close(db); }
    // Copying is deleted so that exactly one object owns and closes each handle.
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Prepares only the first statement in sql, binds the arguments in order, steps once and
    // reports success only on SQLITE_DONE. A statement that yields a row, a constraint error, or a
    // prepare failure all return false, which fails the caller's QVERIFY.
    bool run(const std::string &sql, const std::vector<std::optional<std::string>> &arguments)
    {
        sqlite3_stmt *stmt = nullptr;
        // On a prepare failure stmt stays null, so there is nothing to finalize before returning.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return false;
        // SQLite parameters are numbered from 1, so argument i binds to ?(i+1). A placeholder used
        // twice, such as ?1 in the group insert, takes the same value both times.
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            // A nullopt argument becomes SQL NULL, which the conversation list reports as JSON
            // null. SQLITE_TRANSIENT makes SQLite copy the text, so the row vector may go away
            // once the step is done.
            if (arguments[i])
                sqlite3_bind_text(stmt, int(i + 1), arguments[i]->data(), int(arguments[i]->size()),
                    SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(stmt, int(i + 1));
        }
        // One step is enough for INSERT and UPSERT statements; any row or error result is treated
        // as failure.
        const int rc = sqlite3_step(stmt);
        // The statement is finalized on every path that prepared it, whatever the step returned.
        sqlite3_finalize(stmt);
        return rc == SQLITE_DONE;
    }

    // The first column of the first row as text; nothing without a row or for null.
    std::optional<std::string> text(const std::string &sql)
    {
        // Used to read back stored columns and check that listing did not rewrite them.
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            return std::nullopt;
        std::optional<std::string> out;
        // A NULL column and a missing row both give nullopt. This keeps them distinct from an
        // empty string, which comes back as an engaged optional.
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_type(stmt, 0) != SQLITE_NULL)
            out = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
        // The column text is copied into out before finalize, because finalize frees the buffer
        // that sqlite3_column_text returned.
        sqlite3_finalize(stmt);
        return out;
    }
};

using Row = std::vector<std::optional<std::string>>;

} // namespace

// Tests that read the list answers as raw text, so every byte of escaping, ordering and number
// formatting is checked, not only the parsed values.
class CoreListsTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every test. It loads the library, registers an account, then writes people,
    // a group, conversations and one message straight into that account's SQLite store.
    void initTestCase();

    void conversationListIsExact();
    // Checks that the asynchronous answer carries the synchronous answer's text unchanged inside
    // its envelope.
    void conversationListIsTheSameAsynchronously();
    void oneConversationIsItsEntryOfTheList();
    // Each row supplies the raw params for one friends-page call and the exact answer expected.
    void friendPagesAreExact_data();
    void friendPagesAreExact();

    // Gives one row per kind and language, plus rows whose stored text must survive.
    void lastMessageWithoutTextIsNamedByItsKind_data();
    void lastMessageWithoutTextIsNamedByItsKind();
    void languageChangeShowsAtTheNextLoad();

private:
    // Every call goes through the shared library object that CoreLibrary::load prepared.
    CoreLibrary &core() { return CoreLibrary::get(); }
    // Returns the answer text unparsed, so comparisons see exactly the bytes the core produced.
    std::string rawCall(const std::string &method, const std::string &params = {});
    // The client's own language setting; the empty text removes it.
    void setLanguage(const std::string &language);
    // The "last_message" of a conversation in the list's answer.
    Json lastMessageOf(const std::string &chatId);
    // Built from _support and _me, so it is only meaningful after initTestCase has filled in both.
    std::string storePath() const { return _support + "/prod/users/" + _me + "/account.db"; }

    // Temporary root that holds the support directory and the runtime directory; it is removed
    // when the test object is destroyed.
    QTemporaryDir _root;
    // Connection that receives the core's pushed frames; the asynchronous test reads API responses
    // from it.
    EventClient _events;
    // Support directory inside the temporary root, passed to both init calls.
    std::string _support;
    // Current user's id as reported after registration; it selects the account's store path.
    std::string _me;
};

// Copies method and params into local strings because CallFunc takes mutable char pointers. A
// missing result turns into the text "(null)", so an exact comparison fails with a readable value.
std::string CoreListsTest::rawCall(const std::string &method, const std::string &params)
{
    std::string m = method;
    std::string p = params;
    return takeString(core().CallFunc(m.data(), p.data())).value_or("(null)");
}

void CoreListsTest::initTestCase()
{
    // An empty result from load means the library loaded.
    QVERIFY(CoreLibrary::load().empty());
    // Points XDG_RUNTIME_DIR at the temporary root before the core is initialised.
    qputenv("XDG_RUNTIME_DIR", _root.path().toUtf8());
    _support = _root.filePath("me").toStdString();
    // The public init answer is what connectClient uses to connect _events, and it must succeed
    // before anything else runs.
    QVERIFY(connectClient(_events, Json::parse(core().initPublic(_support).value())));
    // Registration creates the account whose store the rows below are written into; code 0 means
    // it succeeded.
    const Json reg
        = Json::parse(core().registerAndInit(_support, _support + "/cache", "Lists").value());
    QVERIFY(reg["code"] == 0);
    // Taken from the current-user call rather than the registration answer; storePath depends on
    // it.
    _me = core().call(M::Account::currentUser.name)["data"]["user_id"];

    // Writes bypass the core's API, so the rows can hold values the API might not accept, such as
    // invalid UTF-8 and control characters.
    Writer db(storePath());
    QVERIFY(db.db);
    // Only relationship "1" rows appear in the friend pages: the "everyone" page has exactly those
    // eight, while u-blocked ("2") and u-stranger ("0") are absent.
    const std::string people = "INSERT INTO people (user_id, nickname, avatar_url, remark,"
                               " relationship) VALUES (?1, ?2, ?3, ?4, ?5)";
    const std::vector<Row> peopleRows = {
        {"u-remark", "Kim", "https://a.example/kim.png", "Boss \"Kim\"", "1"},
        {"u-unicode", "美香 🌸", "", "", "1"},
        {"u-control", "tab\there\x01\x1f\x7f", "", "", "1"},
        {"u-broken", "bad \xff\xfe bytes \xc3", "", "", "1"},
        {"u-slash", "back\\slash /", "", "", "1"},
        {"u-blocked", "Blocked One", "", "", "2"},
        {"u-stranger", "", "", "", "0"},
        {"u-nonick", "", "", "Remark only", "1"},
        {"u-case", "alice", "", "", "1"},
        {"u-Case", "Alice", "", "", "1"},
    };
    for (const Row &row : peopleRows)
        QVERIFY(db.run(people, row));
    // ?1 fills both local_group_id and server_group_id. The name's backslash, quotes and newline
    // must come out in display_name as \\, \" and \n.
    QVERIFY(db.run("INSERT INTO groups (local_group_id, server_group_id, name, avatar,"
                   " create_time) VALUES (?1, ?1, ?2, ?3, 5)",
        {"g-known", "Climbers \\ \"club\"\n", "https://a.example/g.png"}));
    const std::string conversations
        = "INSERT INTO conversations (chat_id, conversation_type, sender_id, send_status,"
          " last_message, last_message_id, unread_count, is_deleted, update_time,"
          " last_message_time, draft) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
    // These rows are the source of the exact list. Display names come from the remark, else the
    // nickname, else the group name. u-nobody has no people row and u-stranger has an empty
    // nickname, so both show their chat id. g-gone has no group row and shows an empty name.
    // Number columns bound as text come back as JSON numbers, including -5 and the largest signed
    // 64-bit value, and g-gone is still listed although is_deleted is 1.
    const std::vector<Row> conversationRows = {
        {"u-remark", "P", "u-remark", "sent", "hi \"there\"", "7", "2", "0", "1700000000009",
            "1700000000009", ""},
        {"u-unicode", "P", "u-unicode", "", "こんにちは\u2028", "8", "0", "0", "1700000000008",
            "1700000000001", "line1\nline2\ttab"},
        {"u-control", "P", "", "", std::nullopt, std::nullopt, "0", "0", "1700000000007", "0",
            "\b\f\r"},
        {"u-broken", "P", "u-broken", "failed", "\xe2\x82 cut", "9", "1", "0", "1700000000007", "3",
            "\xed\xa0\x80"},
        {"g-known", "G", "u-slash", "", "[image]", "10", "12", "0", "1700000000006", "6", ""},
        {"g-gone", "G", "", "", std::nullopt, std::nullopt, "0", "1", "1700000000005", "0", ""},
        {"u-nobody", "P", "u-nobody", "", "from a stranger", "11", "1", "0", "1700000000004", "4",
            ""},
        {"u-stranger", "P", "", "", "", "12", "0", "0", "-5", "9223372036854775807", ""},
    };
    // Insertion order differs from the expected order. Expected entries run by falling
    // update_time, with u-broken placed before u-control where both have 1700000000007.
    for (const Row &row : conversationRows)
        QVERIFY(db.run(conversations, row));
    // The group's last message is an image without a caption.
    QVERIFY(db.run("INSERT INTO messages (id, chat_id, chat_type, sender_id, client_message_id,"
                   " content, content_type, timestamp) VALUES (10, 'g-known', 'G', 'u-slash',"
                   " 'c-10', ?1, 'image', 6)",
        {R"({"text":"","image":{"width":640,"height":480}})"}));
}

// An empty language deletes the "language" key, and any other value stores it. QVERIFY2 inside
// this helper only returns from the helper, so a failure is recorded but the calling test keeps
// running.
void CoreListsTest::setLanguage(const std::string &language)
{
    const Json answer = language.empty()
        ? core().call(M::PublicKv::del.name, R"({"key":"language"})")
        : core().call(M::PublicKv::set.name,
            Json {{"key", "language"}, {"value", language}, {"ttl_seconds", 0}}.dump());
    QVERIFY2(answer["code"] == 0, answer.dump().c_str());
}

// Loads the whole list and picks one entry's last_message. Failures come back as descriptive
// strings rather than errors, so the caller's string comparison fails showing what went wrong.
Json CoreListsTest::lastMessageOf(const std::string &chatId)
{
    const Json answer = core().call(M::Conversations::list.name);
    if (answer["code"] != 0 || !answer["data"].is_array())
        return "(failed: " + answer.dump() + ")";
    for (const Json &c : answer["data"])
        if (c["chat_id"] == chatId)
            return c["last_message"];
    return "(no conversation " + chatId + ")";
}

// The answer as it was before the list was written out directly, byte for byte, but for the
// image without a caption, which is named in the client's language (English here).
void CoreListsTest::conversationListIsExact()
{
    // Invalid bytes become U+FFFD: the two leading bad bytes and the cut-off trailing byte of
    // u-broken's nickname give three marks, and its three-byte draft gives three. Tab, \x01 and
    // \x1f are escaped while \x7f and U+2028 pass through raw, since JSON only requires escaping
    // below 0x20. g-known's stored "[image]" appears as "[Image]".
    const QByteArray expected
        = R"({"code":0,"message":"","data":[)"
          R"({"chat_id":"u-remark","conversation_type":"P","display_name":"Boss \"Kim\"","display_avatar":"https://a.example/kim.png","sender_id":"u-remark","send_status":"sent","last_message":"hi \"there\"","last_message_id":7,"unread_count":2,"is_deleted":0,"update_time":1700000000009,"last_message_time":1700000000009,"draft":""},)"
          R"({"chat_id":"u-unicode","conversation_type":"P","display_name":"美香 🌸","display_avatar":"","sender_id":"u-unicode","send_status":"","last_message":"こんにちは)"
          "\u2028"
          R"(","last_message_id":8,"unread_count":0,"is_deleted":0,"update_time":1700000000008,"last_message_time":1700000000001,"draft":"line1\nline2\ttab"},)"
          R"({"chat_id":"u-broken","conversation_type":"P","display_name":"bad �� bytes �","display_avatar":"","sender_id":"u-broken","send_status":"failed","last_message":"� cut","last_message_id":9,"unread_count":1,"is_deleted":0,"update_time":1700000000007,"last_message_time":3,"draft":"���"},)"
          R"({"chat_id":"u-control","conversation_type":"P","display_name":"tab\there\u0001\u001f)"
          "\177"
          R"(","display_avatar":"","sender_id":"","send_status":"","last_message":null,"last_message_id":null,"unread_count":0,"is_deleted":0,"update_time":1700000000007,"last_message_time":0,"draft":"\b\f\r"},)"
          R"({"chat_id":"g-known","conversation_type":"G","display_name":"Climbers \\ \"club\"\n","display_avatar":"https://a.example/g.png","sender_id":"u-slash","send_status":"","last_message":"[Image]","last_message_id":10,"unread_count":12,"is_deleted":0,"update_time":1700000000006,"last_message_time":6,"draft":""},)"
          R"({"chat_id":"g-gone","conversation_type":"G","display_name":"","display_avatar":"","sender_id":"","send_status":"","last_message":null,"last_message_id":null,"unread_count":0,"is_deleted":1,"update_time":1700000000005,"last_message_time":0,"draft":""},)"
          R"({"chat_id":"u-nobody","conversation_type":"P","display_name":"u-nobody","display_avatar":"","sender_id":"u-nobody","send_status":"","last_message":"from a stranger","last_message_id":11,"unread_count":1,"is_deleted":0,"update_time":1700000000004,"last_message_time":4,"draft":""},)"
          R"({"chat_id":"u-stranger","conversation_type":"P","display_name":"u-stranger","display_avatar":"","sender_id":"","send_status":"","last_message":"","last_message_id":12,"unread_count":0,"is_deleted":0,"update_time":-5,"last_message_time":9223372036854775807,"draft":""})"
          R"(]})";
    // Compared as bytes, so any change in key order, spacing or escaping fails the test.
    QCOMPARE(QByteArray::fromStdString(rawCall(M::Conversations::list.name)), expected);
}

void CoreListsTest::conversationListIsTheSameAsynchronously()
{
    // Takes the synchronous answer first; the asynchronous result must equal it exactly.
    const std::string sync = rawCall(M::Conversations::list.name);
    // The returned request id is what identifies the matching frame among the pushed events.
    const std::string id = core().callAsync(M::Conversations::list.name);
    QVERIFY(!id.empty());
    std::optional<std::string> payload;
    // Reads at most 100 frames, each waiting up to 5000 ms. Frames with other names or ids are
    // skipped, and a read timeout fails the test at once.
    for (int i = 0; i < 100 && !payload; ++i) {
        EventClient::Frame frame;
        QVERIFY(_events.read(frame, 5000) == EventClient::Read::Frame);
        if (frame.name() == "apiResponse" && frame.payload().find(id) != std::string::npos)
            payload = frame.payload();
    }
    QVERIFY(payload);
    // The expected envelope embeds the synchronous text verbatim as result, so the result must not
    // be re-encoded.
    QCOMPARE(QByteArray::fromStdString(*payload),
        QByteArray::fromStdString(R"({"request_id":")" + id
            + R"(","service_name":")" + M::Conversations::list.name + R"(","result":)" + sync + "}"));
}

// One chat's row is its entry of the list, byte for byte; a chat without a conversation gives
// null, and a missing chat id is refused.
void CoreListsTest::oneConversationIsItsEntryOfTheList()
{
    // Each entry is re-serialised with Json::dump, so this test also needs the core's bytes to
    // match that serialisation.
    const Json list = Json::parse(rawCall(M::Conversations::list.name));
    QVERIFY(list["data"].is_array());
    // More than five entries ensures the loop covers the varied rows written in setup.
    QVERIFY(list["data"].size() > 5);
    for (const Json &entry : list["data"]) {
        const std::string chatId = entry["chat_id"].get<std::string>();
        // The parameter is the bare chat id, not a JSON object.
        const std::string one = rawCall(M::Conversations::one.name, chatId);
        QCOMPARE(QByteArray::fromStdString(one),
            QByteArray::fromStdString(R"({"code":0,"message":"","data":)" + entry.dump() + "}"));
    }
    // An unknown chat is a success with null data, not an error code.
    QCOMPARE(QByteArray::fromStdString(rawCall(M::Conversations::one.name, "u-no-such-chat")),
        QByteArray(R"({"code":0,"message":"","data":null})"));
    // A chat id that only looks like a pattern matches nothing.
    QVERIFY(Json::parse(rawCall(M::Conversations::one.name, "%"))["data"].is_null());
    // An empty chat id is refused with code 400 rather than answered with null.
    const Json empty = Json::parse(rawCall(M::Conversations::one.name, ""));
    QCOMPARE(empty["code"].get<int>(), 400);
}

void CoreListsTest::friendPagesAreExact_data()
{
    // params is passed as raw text to the call; expected is compared byte for byte.
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("everyone")
        << QByteArray(R"({"offset":0,"limit":500})")
        << QByteArray(
               R"({"code":0,"message":"","data":[)"
               R"({"user_id":"u-Case","nickname":"Alice","avatar_url":"","remark":""},)"
               R"({"user_id":"u-case","nickname":"alice","avatar_url":"","remark":""},)"
               R"({"user_id":"u-slash","nickname":"back\\slash /","avatar_url":"","remark":""},)"
               R"({"user_id":"u-broken","nickname":"bad �� bytes �","avatar_url":"","remark":""},)"
               R"({"user_id":"u-remark","nickname":"Kim","avatar_url":"https://a.example/kim.png","remark":"Boss \"Kim\""},)"
               R"({"user_id":"u-nonick","nickname":"","avatar_url":"","remark":"Remark only"},)"
               R"({"user_id":"u-control","nickname":"tab\there\u0001\u001f)"
               "\177"
               R"(","avatar_url":"","remark":""},)"
               R"({"user_id":"u-unicode","nickname":"美香 🌸","avatar_url":"","remark":""})"
               R"(]})");
    // Offset 2 and limit 3 take the third to fifth entries of the "everyone" page: u-slash,
    // u-broken and u-remark.
    QTest::newRow("a page inside")
        << QByteArray(R"({"offset":2,"limit":3})")
        << QByteArray(
               R"({"code":0,"message":"","data":[)"
               R"({"user_id":"u-slash","nickname":"back\\slash /","avatar_url":"","remark":""},)"
               R"({"user_id":"u-broken","nickname":"bad �� bytes �","avatar_url":"","remark":""},)"
               R"({"user_id":"u-remark","nickname":"Kim","avatar_url":"https://a.example/kim.png","remark":"Boss \"Kim\""})"
               R"(]})");
    // An offset beyond the eight friends gives an empty array, not an error.
    QTest::newRow("past the end") << QByteArray(R"({"offset":20,"limit":5})")
                                  << QByteArray(R"({"code":0,"message":"","data":[)"
                                                R"(]})");
    // "ALICE" matches both "Alice" and "alice", so the query ignores case.
    QTest::newRow("by nickname, any case")
        << QByteArray(R"({"offset":0,"limit":10000,"query":"ALICE"})")
        << QByteArray(R"({"code":0,"message":"","data":[)"
                      R"({"user_id":"u-Case","nickname":"Alice","avatar_url":"","remark":""},)"
                      R"({"user_id":"u-case","nickname":"alice","avatar_url":"","remark":""})"
                      R"(]})");
    // "boss" matches only u-remark's remark "Boss \"Kim\"", since no nickname contains it.
    QTest::newRow("by remark")
        << QByteArray(R"({"offset":0,"limit":10000,"query":"boss"})")
        << QByteArray(
               R"({"code":0,"message":"","data":[)"
               R"({"user_id":"u-remark","nickname":"Kim","avatar_url":"https://a.example/kim.png","remark":"Boss \"Kim\""})"
               R"(]})");
    // The query also matches user ids.
    QTest::newRow("by identifier")
        << QByteArray(R"({"offset":0,"limit":10000,"query":"u-unicode"})")
        << QByteArray(R"({"code":0,"message":"","data":[)"
                      R"({"user_id":"u-unicode","nickname":"美香 🌸","avatar_url":"","remark":""})"
                      R"(]})");
    // "Blocked" matches only u-blocked's nickname, but that row's relationship is "2", so the page
    // is empty.
    QTest::newRow("not a friend") << QByteArray(R"({"offset":0,"limit":10000,"query":"Blocked"})")
                                  << QByteArray(R"({"code":0,"message":"","data":[)"
                                                R"(]})");
    // Used as a LIKE pattern, "%" would match every friend; the empty page shows it is taken as a
    // literal character.
    QTest::newRow("wildcards are literal")
        << QByteArray(R"({"offset":0,"limit":10000,"query":"%"})")
        << QByteArray(R"({"code":0,"message":"","data":[)"
                      R"(]})");
}

void CoreListsTest::friendPagesAreExact()
{
    QFETCH(QByteArray, params);
    QFETCH(QByteArray, expected);
    QCOMPARE(
        QByteArray::fromStdString(rawCall(M::Contacts::friendsPaged.name, params.toStdString())),
        expected);
}

void CoreListsTest::lastMessageWithoutTextIsNamedByItsKind_data()
{
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("metadata");
    // Preview text written into the conversation row, which must be unchanged after the list is
    // read.
    QTest::addColumn<QString>("stored"); // the conversation's stored preview
    // When false, no message row is written, so the conversation's last_message_id points at
    // nothing.
    QTest::addColumn<bool>("messageKept"); // whether the message row is still there
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("shown");

    // Every kind without text in every language, as the core stores them.
    const char *languages[] = {"en", "zh", "zh_TW", "es", "ja", "ko"};
    const struct
    {
        const char *kind;
        const char *content;
        // labels[i] is the expected text for languages[i].
        const char *labels[6];
    } kinds[] = {
        {"image", R"({"text":"","image":{"width":1}})",
            {"[Image]", "[图片]", "[圖片]", "[Imagen]", "[画像]", "[사진]"}},
        {"video", R"({"text":"","video":{"duration":1000}})",
            {"[Video]", "[视频]", "[影片]", "[Video]", "[動画]", "[동영상]"}},
        {"voice", R"({"text":"","voice":{"duration":3}})",
            {"[Voice message]", "[语音]", "[語音]", "[Mensaje de voz]", "[音声メッセージ]",
                "[음성 메시지]"}},
        {"file", R"({"text":"","file":{"name":"a.pdf"}})",
            {"[File]", "[文件]", "[檔案]", "[Archivo]", "[ファイル]", "[파일]"}},
        {"location", R"({"location":{"latitude":1.5}})",
            {"[Location]", "[位置]", "[位置]", "[Ubicación]", "[位置情報]", "[위치]"}},
        {"contact", R"({"contact":{"user_id":"u-card"}})",
            {"[Contact card]", "[名片]", "[名片]", "[Contacto]", "[連絡先]", "[연락처]"}},
        {"poll", R"({"text":"","poll":{"question":"?"}})",
            {"[Poll]", "[投票]", "[投票]", "[Encuesta]", "[投票]", "[투표]"}},
        {"system", R"({"system_message_payload":{"plain_text":""}})",
            {"[Message]", "[消息]", "[訊息]", "[Mensaje]", "[メッセージ]", "[메시지]"}},
    };
    // Eight kinds times six languages give 48 rows. Each stores "[kind]" as the preview and uses
    // empty metadata.
    for (const auto &k : kinds)
        for (int i = 0; i < 6; ++i)
            QTest::newRow((std::string(k.kind) + ", " + languages[i]).c_str())
                << QString::fromUtf8(k.kind) << QString::fromUtf8(k.content) << QString()
                << QStringLiteral("[%1]").arg(QString::fromUtf8(k.kind)) << true
                << QString::fromUtf8(languages[i]) << QString::fromUtf8(k.labels[i]);

    // What keeps its stored text.
    const struct
    {
        // name is the row's tag; the other fields match the data columns in order.
        const char *name, *kind, *content, *metadata, *stored;
        bool kept;
        const char *language, *shown;
    } others[] = {
        {"a text that reads like a placeholder", "text", R"({"text":"[image]"})", "", "[image]",
            true, "ja", "[image]"},
        {"an empty text", "text", R"({"text":""})", "", "", true, "ko", ""},
        {"an image with a caption", "image", R"({"text":"look","image":{}})", "", "look", true,
            "zh", "look"},
        {"a contact card with its text", "contact",
            R"({"text":"Contact Card: Mika","contact":{"user_id":"u-card"}})", "",
            "Contact Card: Mika", true, "ja", "Contact Card: Mika"},
        {"a forwarded text", "text", R"({"text":"passed on"})", R"({"forwarded":true})",
            "passed on", true, "es", "passed on"},
        {"a forwarded image", "image", R"({"text":"","image":{}})", R"({"forwarded":true})",
            "[image]", true, "ja", "[画像]"},
        {"a forwarded contact card", "contact",
            R"({"text":"Contact Card: Ren","contact":{"user_id":"u-ren"}})",
            R"({"forwarded":true})", "Contact Card: Ren", true, "ko", "Contact Card: Ren"},
        {"content that is not JSON", "file", "raw words", "", "raw words", true, "zh_TW",
            "raw words"},
        {"a last message no longer stored", "image", "", "", "[image]", false, "ja", "[image]"},
        // System lines read as the conversation shows them, in the client's language.
        {"a group's line in Japanese", "system",
            R"j({"text":"","system_message_payload":{"plain_text":"Ada created the group",)j"
            R"j("l10n_key":"msgGroupCreated","args":[{"type":"user","text":"Ada"}]}})j",
            "", "Ada created the group", true, "ja", "Adaがグループを作成しました"},
        {"a line with a value in Korean", "system",
            R"j({"system_message_payload":{"plain_text":"Ada enabled slow mode",)j"
            R"j("l10n_key":"msgSlowModeEnabledSeconds","args":[{"type":"user","text":"Ada"},)j"
            R"j({"type":"text","text":"30"}]}})j",
            "", "Ada enabled slow mode", true, "ko", "Ada님이 슬로우 모드를 켰습니다(메시지당 30초)"},
        {"a call's line in Traditional Chinese", "system",
            R"j({"system_message_payload":{"plain_text":"Call ended",)j"
            R"j("l10n_key":"msgCallEnded","args":[{"type":"text","text":"01:05"}]}})j",
            "", "Call ended", true, "zh_TW", "通話結束 · 01:05"},
        {"a line whose arguments do not fill it", "system",
            R"j({"system_message_payload":{"plain_text":"Ada removed Ren from the group",)j"
            R"j("l10n_key":"msgMembersRemoved","args":[{"type":"user","text":"Ada"}]}})j",
            "", "Ada removed Ren from the group", true, "es", "Ada removed Ren from the group"},
        {"a key without a template here", "system",
            R"j({"system_message_payload":{"plain_text":"Something new","l10n_key":"msgNew"}})j",
            "", "Something new", true, "ja", "Something new"},
    };
    // These rows keep their stored or plain text: text messages, captions, forwarded contact
    // cards, non-JSON content, missing messages, and system lines whose template cannot be filled.
    // Forwarded images and templated system lines are still rendered.
    for (const auto &o : others)
        QTest::newRow(o.name) << QString::fromUtf8(o.kind) << QString::fromUtf8(o.content)
                              << QString::fromUtf8(o.metadata) << QString::fromUtf8(o.stored)
                              << o.kept << QString::fromUtf8(o.language)
                              << QString::fromUtf8(o.shown);
}

void CoreListsTest::lastMessageWithoutTextIsNamedByItsKind()
{
    QFETCH(QString, contentType);
    QFETCH(QString, content);
    QFETCH(QString, metadata);
    QFETCH(QString, stored);
    QFETCH(bool, messageKept);
    QFETCH(QString, language);
    QFETCH(QString, shown);

    // Static across rows, so the first row uses 1001, the next 1002, and so on. Each row's message
    // id, client_message_id and timestamp are therefore new.
    static int next = 1000;
    const std::string id = std::to_string(++next);
    Writer db(storePath());
    QVERIFY(db.db);
    // ?1 fills id, client_message_id and timestamp, so one number serves all three.
    if (messageKept)
        QVERIFY(db.run("INSERT INTO messages (id, chat_id, chat_type, sender_id, client_message_id,"
                       " content, content_type, timestamp, metadata)"
                       " VALUES (?1, 'u-kinds', 'P', 'u-kinds', ?1, ?2, ?3, ?1, ?4)",
            {id, content.toStdString(), contentType.toStdString(), metadata.toStdString()}));
    // Every row reuses the one conversation 'u-kinds'. After the first insert, the conflict clause
    // only replaces last_message and last_message_id, so the times keep their first values.
    QVERIFY(db.run("INSERT INTO conversations (chat_id, conversation_type, sender_id, last_message,"
                   " last_message_id, update_time, last_message_time)"
                   " VALUES ('u-kinds', 'P', 'u-kinds', ?1, ?2, ?2, ?2)"
                   " ON CONFLICT(chat_id) DO UPDATE SET last_message = excluded.last_message,"
                   " last_message_id = excluded.last_message_id",
        {stored.toStdString(), id}));
    // The language must be set before the list is loaded, because the label is chosen when the
    // list is answered.
    setLanguage(language.toStdString());

    const Json answered = lastMessageOf("u-kinds");
    // The language is reset before any check, because a failing QVERIFY would return early and
    // leave it set for the rows that follow.
    setLanguage("");
    QVERIFY2(answered.is_string(), answered.dump().c_str());
    QCOMPARE(QString::fromStdString(answered.get<std::string>()), shown);
    // Named when answered: the stored preview stays as it was.
    QCOMPARE(db.text("SELECT last_message FROM conversations WHERE chat_id = 'u-kinds'"),
        std::optional<std::string>(stored.toStdString()));
}

// The label follows the client's language when the list is next loaded: its own setting first,
// else the system language it reported.
void CoreListsTest::languageChangeShowsAtTheNextLoad()
{
    // Reports client metadata whose language serves as the system language when the client has no
    // own setting.
    auto meta = [this](const std::string &systemLanguage) {
        const Json answer = core().call(M::System::setClientMeta.name,
            Json {{"version", "1.0.0"}, {"language", systemLanguage}, {"user_agent", "test"},
                {"git_commit", "abcdef0"}, {"os_version", "14"}}
                .dump());
        QVERIFY2(answer["code"] == 0, answer.dump().c_str());
    };
    // With neither setting, the label is English.
    JSON_COMPARE(lastMessageOf("g-known"), "[Image]");
    meta("ko-KR");
    // "ko-KR" is reported as the system language and yields the Korean label.
    JSON_COMPARE(lastMessageOf("g-known"), "[사진]");
    // The client's own setting outranks the system language.
    setLanguage("zh_TW");
    JSON_COMPARE(lastMessageOf("g-known"), "[圖片]");
    setLanguage("es");
    JSON_COMPARE(lastMessageOf("g-known"), "[Imagen]");
    // Removing the own setting falls back to the system language, Korean again.
    setLanguage("");
    JSON_COMPARE(lastMessageOf("g-known"), "[사진]");
    // An empty system language returns to English.
    meta("");
    JSON_COMPARE(lastMessageOf("g-known"), "[Image]");
    // Texts are the same in every language.
    setLanguage("ja");
    // A stored text preview does not change with the language.
    JSON_COMPARE(lastMessageOf("u-remark"), "hi \"there\"");
    setLanguage("");

    Writer db(storePath());
    QVERIFY(db.db);
    // After all the language changes, the stored preview is still the lowercase "[image]", so
    // labels are produced per answer and never written back.
    QCOMPARE(db.text("SELECT last_message FROM conversations WHERE chat_id = 'g-known'"),
        std::optional<std::string>("[image]"));
}

QUILLMERE_TEST(CoreListsTest)
#include "tst_core_lists.moc"
