// People as the contact screens show them: a profile's location is only what its user gave, and
// a friend request sent again is as new as the last sending.

#include <sqlite3.h>

#include <QDateTime>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "CoreLibrary.h"
#include "OwnAccount.h"
#include "JsonCompare.h"
#include "PeerProcess.h"
#include "TestRegistry.h"
#include "BuildPaths.h"

// The core library runs in this process, signed in as "Ada", and a separate peer process runs as
// "Bob" on the same network directory. Both are set up once in initTestCase and are shared by the
// tests in the order they run, so a later test sees the state the earlier ones left.
class CoreContactsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void userWithoutAddressHasNone();
    void givenAddressIsShownAndCanBeCleared();
    void identifierStoredAsAddressByEarlierCoresIsCleared();
    void requestSentAgainIsAsNewAsItsLastSending();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    // Params go to the core as a JSON string; the default is an empty one.
    Json call(const std::string &method, const std::string &params = {})
    {
        return core().call(method, params);
    }
    // The request with that chat, of the signed-in user's list; null when there is none.
    Json requestWith(const std::string &chatId);

    QTemporaryDir _root;
    QString _network;
    EventClient _events;
    PeerProcess _peer;
    std::string _me;
};

// Scans the signed-in user's friend requests for entries with this chat_id. With none it returns a
// null Json, with one it returns that entry, and with more than one it returns a string, so a
// duplicate can never pass as the single request.
Json CoreContactsTest::requestWith(const std::string &chatId)
{
    Json found;
    int count = 0;
    const Json requests = call(M::Contacts::friendRequests.name)["data"];
    for (const Json &request : requests)
        if (request["chat_id"] == chatId) {
            found = request;
            ++count;
        }
    return count <= 1 ? found : Json("more than one request");
}

void CoreContactsTest::initTestCase()
{
    // An empty answer from load means the library loaded.
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    _network = _root.filePath("net");
    // Returns the new account's user id, or an empty one on failure.
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());
    QVERIFY(_peer.start(_root.filePath("peer"), _network, "Bob"));
}

void CoreContactsTest::userWithoutAddressHasNone()
{
    // A profile never given an address shows the empty string, not the user id.
    JSON_COMPARE(call(M::Account::currentUser.name)["data"]["address"], "");
    // Others see none either: in a search, in the profile, and the peer's own.
    JSON_COMPARE(_peer.runCall(M::Contacts::search, _me)["data"]["users"][0]["address"], "");
    JSON_COMPARE(_peer.runCall(M::Contacts::userInfo, _me)["data"]["address"], "");
    JSON_COMPARE(call(M::Contacts::userInfo.name, _peer.userIdUtf8())["data"]["address"], "");
    JSON_COMPARE(_peer.runCall(M::Account::currentUser)["data"]["address"], "");
}

void CoreContactsTest::givenAddressIsShownAndCanBeCleared()
{
    // The address comes back in the update's answer and also reaches the peer through the shared
    // directory.
    const Json given = call(M::Account::updateMyProfile.name,
        Json {{"nickname", "Ada"}, {"address", "Lisbon"}, {"info", "climber"}}.dump());
    JSON_COMPARE(given["code"], 0);
    JSON_COMPARE(given["data"]["address"], "Lisbon");
    JSON_COMPARE(call(M::Account::currentUser.name)["data"]["address"], "Lisbon");
    JSON_COMPARE(_peer.runCall(M::Contacts::userInfo, _me)["data"]["address"], "Lisbon");

    // Leaving the field out, or empty, clears it.
    const Json cleared = call(
        M::Account::updateMyProfile.name, Json {{"nickname", "Ada"}, {"info", "climber"}}.dump());
    // The update left the address key out, and that alone cleared the stored value.
    JSON_COMPARE(cleared["data"]["address"], "");
    JSON_COMPARE(_peer.runCall(M::Contacts::userInfo, _me)["data"]["address"], "");
    // An explicit empty string clears it as well.
    JSON_COMPARE(call(M::Account::updateMyProfile.name,
                     Json {{"nickname", "Ada"}, {"address", ""}}.dump())["data"]["address"],
        "");
}

// Builds a store as an older core would have left it: schema version 4, later columns and indexes
// dropped, and addresses holding identifiers. A fresh core then opens it and must migrate and
// clean it.
void CoreContactsTest::identifierStoredAsAddressByEarlierCoresIsCleared()
{
    // An account whose store an earlier core wrote: its own address and a known person's were
    // filled with their identifiers; another person gave a real one.
    const QString support = _root.filePath("earlier");
    {
        // The account is created and the peer stopped, so no process holds the store while it is
        // edited.
        PeerProcess made;
        QVERIFY(made.start(support, _network, "Eve"));
        made.stop();
        const std::string path
            = support.toStdString() + "/prod/users/" + made.userIdUtf8() + "/account.db";
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        // 9Known's address equals its own id and should be cleared; 9Oslo gave a real address,
        // "Oslo", which should survive.
        const std::string sql = "UPDATE profile SET address = user_id;"
                                "INSERT INTO people (user_id, nickname, address) VALUES"
                                " ('9Known', 'Kim', '9Known'), ('9Oslo', 'Ola', 'Oslo');"
                                // The columns and indexes later schemas added.
                                "ALTER TABLE messages DROP COLUMN signature;"
                                "ALTER TABLE messages DROP COLUMN signed_ts;"
                                "ALTER TABLE messages DROP COLUMN sent_at;"
                                "ALTER TABLE friend_requests DROP COLUMN quiet_repeats;"
                                "DROP INDEX messages_unsettled;"
                                "DROP INDEX messages_burning;"
                                "DROP INDEX messages_client_id;"
                                "PRAGMA user_version = 4;";
        QCOMPARE(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        const std::string network = _network.toStdString() + "/network.db";
        QCOMPARE(sqlite3_open(network.c_str(), &db), SQLITE_OK);
        // The directory record of this user gets the same stale address, so the cleanup of
        // network.db is tested too.
        const std::string mark
            = "UPDATE users SET address = user_id WHERE user_id = '" + made.userIdUtf8() + "'";
        QCOMPARE(sqlite3_exec(db, mark.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);

        QProcess probe;
        // initc opens the edited account from its support directory, cache directory and identity
        // file, then prints the result as JSON.
        probe.start(buildFile(QUILLMERE_CORE_PROBE),
            {"initc", support, support + "/cache", support + "/quillmere-peer-identity.json"});
        QVERIFY(probe.waitForFinished(20000));
        QCOMPARE(probe.exitCode(), 0);
        const Json opened = Json::parse(probe.readAllStandardOutput().trimmed().toStdString());
        JSON_COMPARE(opened["init"], true);
        JSON_COMPARE(opened["user"]["data"]["address"], "");

        QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt *rows = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, "SELECT user_id, address FROM people ORDER BY user_id", -1,
                     &rows, nullptr),
            SQLITE_OK);
        QStringList people;
        while (sqlite3_step(rows) == SQLITE_ROW)
            people << QString("%1=%2").arg(
                reinterpret_cast<const char *>(sqlite3_column_text(rows, 0)),
                reinterpret_cast<const char *>(sqlite3_column_text(rows, 1)));
        sqlite3_finalize(rows);
        sqlite3_close(db);
        // Rows come ordered by user_id, so the list order is fixed. Only addresses equal to the
        // person's own id were cleared.
        QCOMPARE(people, QStringList({"9Known=", "9Oslo=Oslo"}));
        // The directory shows the cleared profile to others.
        JSON_COMPARE(call(M::Contacts::userInfo.name, made.userIdUtf8())["data"]["address"], "");
    }
}

void CoreContactsTest::requestSentAgainIsAsNewAsItsLastSending()
{
    // Returns only the answer's code; callers then read the stored request through requestWith.
    const auto send = [&](const std::string &message) {
        return call(M::Contacts::addFriend.name,
            Json {{"chat_id", _peer.userIdUtf8()}, {"message", message}}.dump())["code"];
    };
    // This core's clock stands still and moves between the sendings.
    core().setClock(QDateTime::currentMSecsSinceEpoch());
    // Puts the clock back on system time even when a check fails and returns early.
    const auto systemTimeAgain = qScopeGuard([&] { core().setClock(-1); });
    JSON_COMPARE(send("first"), 0);
    const Json first = requestWith(_peer.userIdUtf8());
    JSON_COMPARE(first["status"], "pending");
    // A 20 ms step makes the next create_time strictly greater on a clock that otherwise stands
    // still.
    core().advanceClock(20);

    // Sent again while it waits: one request, with the new text and time.
    JSON_COMPARE(send("second"), 0);
    const Json second = requestWith(_peer.userIdUtf8());
    JSON_COMPARE(second["message"], "second");
    JSON_COMPARE(second["status"], "pending");
    // The repeat replaced the text and the time in one request rather than adding a second;
    // requestWith would have returned a string if there were two.
    QVERIFY2(second["create_time"].get<std::int64_t>() > first["create_time"].get<std::int64_t>(),
        second.dump().c_str());

    // Rejected, then sent again: waiting once more, as new as the sending.
    _events.drain();
    // The peer first waits until the request reaches it, then rejects it. Events were drained
    // before this, so the friendRequest awaited next is the one the rejection sends back.
    JSON_COMPARE(_peer.run("wait friendRequest 5000")["payload"], _me);
    JSON_COMPARE(_peer.runCall(M::Contacts::rejectFriend, _me)["code"], 0);
    QVERIFY(_events.waitForEvent("friendRequest", 5000).has_value());
    JSON_COMPARE(requestWith(_peer.userIdUtf8())["status"], "rejected");
    core().advanceClock(20);
    // A request sent again after a rejection goes back to pending, with a create_time newer than
    // the second sending.
    JSON_COMPARE(send("third"), 0);
    const Json third = requestWith(_peer.userIdUtf8());
    JSON_COMPARE(third["status"], "pending");
    QVERIFY2(third["create_time"].get<std::int64_t>() > second["create_time"].get<std::int64_t>(),
        third.dump().c_str());
    QVERIFY(third["update_time"].get<std::int64_t>() >= third["create_time"].get<std::int64_t>());
}

QUILLMERE_TEST(CoreContactsTest)
#include "tst_core_contacts.moc"
