// A message's credential and its delivery, between two cores on one network directory (this
// process and a quillmere-peer): each message is signed by its sender's core, both copies answer
// the sender's fingerprint and a signature that holds, a copy changed in its store no longer
// does; the sender's copy is marked delivered once the recipient's core has it.

#include <sqlite3.h>

#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#include "JsonCompare.h"
#include "TestRegistry.h"
#include "TwoCores.h"

class CoreCredentialsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void bothCopiesVerify_data();
    void bothCopiesVerify();
    void changedCopiesFail_data();
    void changedCopiesFail();
    void editsAndPollVotesKeepVerifying();
    void ownMessageIsDeliveredOnceThePeerHasIt_data();
    void ownMessageIsDeliveredOnceThePeerHasIt();

private:
    struct Sent
    {
        std::string cmid;
        std::string sender;
        std::string myChat;   // the conversation as this side names it
        std::string peerChat; // as the peer names it
    };
    // A text sent by this side (mine) or the peer, once both sides store it.
    Sent sendText(bool mine, const std::string &type, const std::string &text);
    Json myDetail(const Sent &s);
    Json peerDetail(const Sent &s);
    // Runs one statement on an account store; the rows it changed.
    static int changeStore(const std::string &path, const std::string &sql);
    // The fingerprint the sheet shows for a user: the identity key of the user's profile.
    static std::string fingerprintOf(const Json &user);

    TwoCores _two;
    std::string _myFingerprint;
    std::string _peerFingerprint;
};

void CoreCredentialsTest::initTestCase()
{
    const std::string failed = _two.start("Crag");
    QVERIFY2(failed.empty(), failed.c_str());
    _myFingerprint = fingerprintOf(_two.call(M::Account::currentUser.name, "")["data"]);
    _peerFingerprint = fingerprintOf(_two.peer.call(M::Account::currentUser));
    QVERIFY(!_myFingerprint.empty());
    QVERIFY(!_peerFingerprint.empty());
}

std::string CoreCredentialsTest::fingerprintOf(const Json &user)
{
    const std::string key = user.value("identity_public_key", "");
    unsigned char bytes[32];
    std::size_t length = 0;
    if (sodium_base642bin(bytes, sizeof bytes, key.data(), key.size(), nullptr, &length, nullptr,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || length != sizeof bytes)
        return {};
    // Four hex digits a group, four groups a line.
    std::string out;
    char hex[5];
    for (int group = 0; group < 16; ++group) {
        if (group > 0)
            out += group % 4 == 0 ? "\n" : " ";
        std::snprintf(hex, sizeof hex, "%02X%02X", bytes[2 * group], bytes[2 * group + 1]);
        out += hex;
    }
    return out;
}

CoreCredentialsTest::Sent CoreCredentialsTest::sendText(
    bool mine, const std::string &type, const std::string &text)
{
    Sent s;
    const bool group = type == "G";
    s.myChat = group ? _two.group : _two.peerId;
    s.peerChat = group ? _two.group : _two.me;
    s.sender = mine ? _two.me : _two.peerId;
    _two.events.drain();
    _two.peer.run("drain");
    Json sent;
    if (mine)
        sent = _two.call(M::Chat::sendText.name, Json {{"chat_id", s.myChat}, {"conv_type", type},
                                                      {"text", text}, {"content_type", "text"}});
    else
        sent = _two.peer.run((group ? "send-group " : "send ") + s.peerChat + " " + text);
    if (sent.value("code", -1) != 0)
        return {};
    s.cmid = sent["data"]["client_message_id"];
    const auto any = [](const Json &) { return true; };
    if (!(mine ? _two.peers(s.cmid, any) : _two.mine(s.cmid, any)))
        return {};
    return s;
}

Json CoreCredentialsTest::myDetail(const Sent &s)
{
    return _two.call(M::History::detail.name,
        Json {{"sender_id", s.sender}, {"chat_id", s.myChat}, {"client_message_id", s.cmid}});
}

Json CoreCredentialsTest::peerDetail(const Sent &s)
{
    // The peer's call answers the data alone.
    return Json {{"code", 0},
        {"data", _two.peer.call(M::History::detail,
                     Json {{"sender_id", s.sender}, {"chat_id", s.peerChat},
                         {"client_message_id", s.cmid}})}};
}

int CoreCredentialsTest::changeStore(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return -1;
    }
    sqlite3_busy_timeout(db, 5000);
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    const int changed = sqlite3_changes(db);
    sqlite3_close(db);
    return rc == SQLITE_OK ? changed : -1;
}

void CoreCredentialsTest::bothCopiesVerify_data()
{
    QTest::addColumn<bool>("mine");
    QTest::addColumn<QString>("type");
    QTest::newRow("own private message") << true << "P";
    QTest::newRow("own group message (stamped by the server)") << true << "G";
    QTest::newRow("the peer's private message") << false << "P";
    QTest::newRow("the peer's group message") << false << "G";
}

void CoreCredentialsTest::bothCopiesVerify()
{
    QFETCH(bool, mine);
    QFETCH(QString, type);
    const Sent s = sendText(mine, type.toStdString(), "the north face is dry");
    QVERIFY(!s.cmid.empty());
    const std::string expected = mine ? _myFingerprint : _peerFingerprint;
    for (const Json &answer : {myDetail(s), peerDetail(s)}) {
        JSON_COMPARE(answer["code"], 0);
        const Json &d = answer["data"];
        QCOMPARE(d.value("fingerprint", ""), expected);
        JSON_COMPARE(d["valid"], true);
        JSON_COMPARE(d["client_message_id"], s.cmid);
    }
}

void CoreCredentialsTest::changedCopiesFail_data()
{
    QTest::addColumn<bool>("myCopy");
    QTest::addColumn<QString>("change");
    QTest::newRow("own copy, its text changed")
        << true << "UPDATE messages SET content = replace(content, 'rope', 'tape') WHERE %1";
    QTest::newRow("the peer's copy, its text changed")
        << false << "UPDATE messages SET content = replace(content, 'rope', 'tape') WHERE %1";
    QTest::newRow("own copy, its kind changed")
        << true << "UPDATE messages SET content_type = 'system' WHERE %1";
    QTest::newRow("own copy, the signed time moved")
        << true << "UPDATE messages SET signed_ts = signed_ts - 1 WHERE %1";
    QTest::newRow("own copy, another message's signature")
        << true
        << "UPDATE messages SET signature = (SELECT signature FROM messages WHERE signature <> ''"
           " AND NOT (%1) LIMIT 1) WHERE %1";
}

void CoreCredentialsTest::changedCopiesFail()
{
    QFETCH(bool, myCopy);
    QFETCH(QString, change);
    const Sent s = sendText(true, "P", "the rope is in the car");
    QVERIFY(!s.cmid.empty());
    const QString where = QStringLiteral("client_message_id = '%1'").arg(QString::fromStdString(s.cmid));
    QCOMPARE(changeStore(myCopy ? _two.myDatabase() : _two.peerDatabase(),
                 change.arg(where).toStdString()),
        1);
    const Json changed = myCopy ? myDetail(s) : peerDetail(s);
    JSON_COMPARE(changed["code"], 0);
    // Still signed by the sender, but no longer as stored.
    QCOMPARE(changed["data"].value("fingerprint", ""), _myFingerprint);
    JSON_COMPARE(changed["data"]["valid"], false);
    // The other copy is untouched and still holds.
    const Json other = myCopy ? peerDetail(s) : myDetail(s);
    JSON_COMPARE(other["data"]["valid"], true);
}

void CoreCredentialsTest::editsAndPollVotesKeepVerifying()
{
    // An edit is signed afresh by its sender and holds on both sides.
    const Sent s = sendText(true, "P", "meet at six");
    QVERIFY(!s.cmid.empty());
    _two.peer.run("drain");
    const Json edited = _two.call(M::Chat::edit.name,
        Json {{"chat_id", s.myChat}, {"client_message_id", s.cmid},
            {"new_content", Json {{"text", "meet at seven"}}.dump()}});
    JSON_COMPARE(edited["code"], 0);
    QVERIFY(_two.peers(s.cmid, [](const Json &m) { return m["status"] == "edited"; }));
    for (const Json &answer : {myDetail(s), peerDetail(s)}) {
        QCOMPARE(answer["data"].value("fingerprint", ""), _myFingerprint);
        JSON_COMPARE(answer["data"]["valid"], true);
    }

    // A poll's counts change as votes come; what its sender wrote still holds.
    _two.events.drain();
    const Json poll = _two.peer.run("poll " + _two.group + " public single 0 Which crag?|North|South");
    JSON_COMPARE(poll["code"], 0);
    Sent p {poll["data"]["client_message_id"], _two.peerId, _two.group, _two.group};
    QVERIFY(_two.mine(p.cmid, [](const Json &) { return true; }));
    _two.events.drain();
    const Json vote = _two.call(M::Polls::vote.name,
        Json {{"local_group_id", _two.group}, {"sender_id", p.sender}, {"poll_id", p.cmid},
            {"option_index", 1}});
    JSON_COMPARE(vote["code"], 0);
    QVERIFY(_two.mine(p.cmid, [](const Json &m) {
        return m["content"].get<std::string>().find("\"total_votes\":1") != std::string::npos;
    }));
    for (const Json &answer : {myDetail(p), peerDetail(p)}) {
        QCOMPARE(answer["data"].value("fingerprint", ""), _peerFingerprint);
        JSON_COMPARE(answer["data"]["valid"], true);
    }
}

void CoreCredentialsTest::ownMessageIsDeliveredOnceThePeerHasIt_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("private") << "P";
    QTest::newRow("group") << "G";
}

void CoreCredentialsTest::ownMessageIsDeliveredOnceThePeerHasIt()
{
    QFETCH(QString, type);
    const std::int64_t before = QDateTime::currentMSecsSinceEpoch();
    const Sent s = sendText(true, type.toStdString(), "on my way");
    QVERIFY(!s.cmid.empty());
    // The change comes as the message pushed again, delivered.
    const auto delivered = _two.mine(s.cmid, [](const Json &m) {
        return m["delivered_at"].get<std::int64_t>() >= 1 && m["status"] == "sent";
    });
    QVERIFY(delivered.has_value());
    QVERIFY((*delivered)["delivered_at"].get<std::int64_t>() >= before);
    const Json detail = myDetail(s);
    JSON_COMPARE(detail["data"]["delivered_at"], (*delivered)["delivered_at"]);
    // The peer's copy of it is the receiver's: delivered when it arrived there, and no receipt
    // comes back for a receipt.
    QVERIFY(_two.storedPeers(s.peerChat, s.sender, s.cmid)["delivered_at"].get<std::int64_t>() >= before);
}

QUILLMERE_TEST(CoreCredentialsTest)

#include "tst_core_credentials.moc"
