// Burn-after-reading between two cores (this process and a quillmere-peer): the chosen time goes
// into what is sent, the recipient's read report starts the burn on both sides once, and at the
// expiry both sides burn the message, its text and its file; a core that was closed meanwhile
// burns it when it opens, and nothing brings it back. Bad reports change nothing.

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "CoreLibrary.h"
#include "ImageBytes.h"
#include "JsonCompare.h"
#include "OwnAccount.h"
#include "PeerProcess.h"
#include "TestRegistry.h"

class CoreBurnTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sentMessagesCarryTheChosenTime_data();
    void sentMessagesCarryTheChosenTime();
    void readReportStartsTheBurnOnBothSidesOnce();
    void expiryBurnsTextAndFileOnBothSides();
    void closedCoreBurnsOnOpenAndNothingComesBack();
    void badReportsAreRefused_data();
    void badReportsAreRefused();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    Json call(const std::string &method, const Json &params)
    {
        return core().call(method, params.is_string() ? params.get<std::string>() : params.dump());
    }
    void setMyTtl(const std::string &chat, const Json &seconds);
    // The peer sends a text with its burn time for this conversation; the message as it arrived.
    Json receiveBurnText(std::int64_t ttl, const std::string &text);
    std::optional<Json> mine(const std::string &cmid, const std::function<bool(const Json &)> &check,
        int timeoutMs = 5000);
    std::optional<Json> peers(const std::string &cmid,
        const std::function<bool(const Json &)> &check, int timeoutMs = 5000);
    Json storedMine(const std::string &chat, const std::string &sender, const std::string &cmid);
    Json storedPeers(const std::string &chat, const std::string &sender, const std::string &cmid);
    bool peerStarts();

    QTemporaryDir _root;
    EventClient _events;
    PeerProcess _peer;
    std::string _me;
    std::string _peerId;
    std::string _group;
};

namespace {

Json objectOf(const Json &message, const char *key)
{
    const Json parsed = Json::parse(message.value(key, ""), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

bool hasExpiry(const Json &m)
{
    return objectOf(m, "metadata").contains("burn_expire_at");
}

bool isBurned(const Json &m)
{
    return m.value("status", "") == "burned";
}

} // namespace

void CoreBurnTest::initTestCase()
{
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());
    QVERIFY(peerStarts());
    _peerId = _peer.userIdUtf8();
    JSON_COMPARE(call("http.addFriend", Json {{"chat_id", _peerId}, {"message", ""}})["code"], 0);
    QVERIFY(!_peer.run("wait friendRequest 5000").contains("timeout"));
    JSON_COMPARE(_peer.run("accept " + _me)["accepted"][0]["result"]["code"], 0);
    QVERIFY(_events.waitForEvent("friendRequestAccept", 5000).has_value());
    const Json created = call("storage.http.createGroup",
        Json {{"group_name", "Burners"}, {"group_avatar", ""}, {"description", ""},
            {"invited_members", Json::array({_peerId})}});
    _group = created["data"].value("local_group_id", "");
    QVERIFY(!_group.empty());
    QVERIFY(!_peer.run("wait groupInviteReceived 5000").contains("timeout"));
}

bool CoreBurnTest::peerStarts()
{
    return _peer.start(_root.filePath("peer"), _root.filePath("net"), "Bob");
}

void CoreBurnTest::setMyTtl(const std::string &chat, const Json &seconds)
{
    JSON_COMPARE(call("kv.set", Json {{"key", "chatBurnTtl:" + chat}, {"value", seconds}})["code"], 0);
}

Json CoreBurnTest::receiveBurnText(std::int64_t ttl, const std::string &text)
{
    _peer.call("kv.set", Json {{"key", "chatBurnTtl:" + _me}, {"value", ttl}});
    _events.drain();
    const Json sent = _peer.run("send " + _me + " " + text);
    if (sent["code"] != 0)
        return nullptr;
    const std::string cmid = sent["data"]["client_message_id"];
    const auto arrived = mine(cmid, [](const Json &) { return true; });
    return arrived ? *arrived : Json(nullptr);
}

std::optional<Json> CoreBurnTest::mine(
    const std::string &cmid, const std::function<bool(const Json &)> &check, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const auto payload = _events.waitForEvent("chatMessageNew", int(deadline.remainingTime()));
        if (!payload)
            break;
        for (const Json &m : Json::parse(*payload))
            if (m["client_message_id"] == cmid && check(m))
                return m;
    }
    return std::nullopt;
}

std::optional<Json> CoreBurnTest::peers(
    const std::string &cmid, const std::function<bool(const Json &)> &check, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const Json line = _peer.run(
            "wait chatMessageNew " + std::to_string(std::max<qint64>(1, deadline.remainingTime())));
        if (!line.contains("payload"))
            break;
        for (const Json &m : line["payload"])
            if (m["client_message_id"] == cmid && check(m))
                return m;
    }
    return std::nullopt;
}

Json CoreBurnTest::storedMine(const std::string &chat, const std::string &sender, const std::string &cmid)
{
    const Json page = call("storage.getMessageContext",
        Json {{"chat_id", chat}, {"sender_id", sender}, {"client_message_id", cmid},
            {"half_window", 1}});
    for (const Json &m : page.value("data", Json::array()))
        if (m["client_message_id"] == cmid && m["sender_id"] == sender)
            return m;
    return nullptr;
}

Json CoreBurnTest::storedPeers(
    const std::string &chat, const std::string &sender, const std::string &cmid)
{
    const Json page = _peer.call("storage.getMessageContext",
        Json {{"chat_id", chat}, {"sender_id", sender}, {"client_message_id", cmid},
            {"half_window", 1}});
    for (const Json &m : page.is_array() ? page : Json::array())
        if (m["client_message_id"] == cmid && m["sender_id"] == sender)
            return m;
    return nullptr;
}

void CoreBurnTest::sentMessagesCarryTheChosenTime_data()
{
    QTest::addColumn<QString>("conv");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("stored"); // the kv value, as JSON
    QTest::addColumn<int>("expected");
    QTest::newRow("private text, 10 s") << "P" << "text" << "10" << 10;
    QTest::newRow("private contact card, 60 s") << "P" << "contact" << "60" << 60;
    QTest::newRow("group text, 5 s") << "G" << "text" << "5" << 5;
    QTest::newRow("off: 0") << "P" << "text" << "0" << 0;
    QTest::newRow("not an integer counts as off") << "P" << "text" << "\"10\"" << 0;
    QTest::newRow("negative counts as off") << "G" << "text" << "-3" << 0;
}

void CoreBurnTest::sentMessagesCarryTheChosenTime()
{
    QFETCH(QString, conv);
    QFETCH(QString, kind);
    QFETCH(QString, stored);
    QFETCH(int, expected);
    const std::string chat = conv == "P" ? _peerId : _group;
    setMyTtl(chat, Json::parse(stored.toStdString()));
    // The other conversation's setting does not leak in.
    setMyTtl(conv == "P" ? _group : _peerId, 30);
    Json request {{"chat_id", chat}, {"conv_type", conv.toStdString()},
        {"content_type", kind.toStdString()}, {"text", "hello"}};
    if (kind == "contact")
        request["contact"] = Json {{"user_id", _peerId}, {"nickname", "Bob"}};
    _peer.run("drain");
    const Json sent = call("net.sendPlainTextChat", request);
    JSON_COMPARE(sent["code"], 0);
    const std::string cmid = sent["data"]["client_message_id"];
    const Json content = objectOf(sent["data"], "content");
    if (expected > 0)
        JSON_COMPARE(content["burn_ttl"], expected);
    else
        QVERIFY(!content.contains("burn_ttl"));
    // The recipient stores the same time.
    const auto arrived = peers(cmid, [](const Json &) { return true; });
    QVERIFY(arrived.has_value());
    JSON_COMPARE(objectOf(*arrived, "content").value("burn_ttl", 0), expected);
    setMyTtl(_peerId, 0);
    setMyTtl(_group, 0);
}

void CoreBurnTest::readReportStartsTheBurnOnBothSidesOnce()
{
    const Json arrived = receiveBurnText(30, "read me once");
    QVERIFY(arrived.is_object());
    QVERIFY(!hasExpiry(arrived));
    const std::string cmid = arrived["client_message_id"];
    _peer.run("drain");

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const Json report {{"sender_id", _peerId}, {"client_message_id", cmid}, {"ttl_seconds", 30}};
    const Json first = call("burn.markRead", report);
    JSON_COMPARE(first["code"], 0);
    const std::int64_t expireAt = objectOf(first["data"], "metadata")["burn_expire_at"];
    QVERIFY(expireAt >= before + 30000 && expireAt <= QDateTime::currentMSecsSinceEpoch() + 30000);
    // This side pushes the started message, and the sender's side starts too.
    const auto pushed = mine(cmid, hasExpiry);
    QVERIFY(pushed.has_value());
    const auto atSender = peers(cmid, hasExpiry);
    QVERIFY(atSender.has_value());
    const std::int64_t senderExpiry = objectOf(*atSender, "metadata")["burn_expire_at"];
    QVERIFY(std::llabs(senderExpiry - expireAt) < 2000);

    // A second report changes nothing on either side, whatever time it names.
    _events.drain();
    _peer.run("drain");
    Json again = report;
    again["ttl_seconds"] = 5;
    const Json second = call("burn.markRead", again);
    JSON_COMPARE(second["code"], 0);
    JSON_COMPARE(objectOf(second["data"], "metadata")["burn_expire_at"], expireAt);
    QVERIFY(!mine(cmid, [](const Json &) { return true; }, 300).has_value());
    QVERIFY(!peers(cmid, [](const Json &) { return true; }, 300).has_value());
    JSON_COMPARE(objectOf(storedMine(_peerId, _peerId, cmid), "metadata")["burn_expire_at"], expireAt);
    JSON_COMPARE(
        objectOf(storedPeers(_me, _peerId, cmid), "metadata")["burn_expire_at"], senderExpiry);
}

void CoreBurnTest::expiryBurnsTextAndFileOnBothSides()
{
    // A text and a picture, each with one second.
    const Json text = receiveBurnText(1, "gone soon");
    QVERIFY(text.is_object());
    const std::string textId = text["client_message_id"];

    const std::string picture = _root.filePath("burn.png").toStdString();
    {
        QFile f(QString::fromStdString(picture));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(imagebytes::png(6, 6)));
    }
    _events.drain();
    const Json sentFile = _peer.run("send-file " + _me + " " + picture + " image");
    JSON_COMPARE(sentFile["code"], 0);
    const std::string fileMessageId = sentFile["data"]["client_message_id"];
    const auto fetched = mine(fileMessageId,
        [](const Json &m) { return m.value("asset_status", "") == "done"; });
    QVERIFY(fetched.has_value());
    JSON_COMPARE(objectOf(*fetched, "content")["burn_ttl"], 1);
    const std::string fileId = (*fetched)["asset_file_id"];
    const QString path = _root.filePath(QString::fromStdString(
        "me/prod/users/" + _me + "/files/" + fileId.substr(0, 2) + "/" + fileId.substr(2, 2) + "/"
        + fileId));
    QVERIFY2(QFile::exists(path), qPrintable(path));

    _peer.run("drain");
    for (const std::string &id : {textId, fileMessageId})
        JSON_COMPARE(call("burn.markRead",
            Json {{"sender_id", _peerId}, {"client_message_id", id}, {"ttl_seconds", 1}})["code"],
            0);

    // Both burn on this side and are pushed so, the file goes, and the gallery learns which
    // file burned.
    bool textPushed = false, filePushed = false, filesNamed = false;
    QDeadlineTimer deadline(6000);
    while (!(textPushed && filePushed && filesNamed) && !deadline.hasExpired()) {
        EventClient::Frame frame;
        if (_events.read(frame, int(deadline.remainingTime())) != EventClient::Read::Frame)
            break;
        if (frame.name() == "assetBurned") {
            const Json ids = Json::parse(frame.payload(), nullptr, false);
            filesNamed = filesNamed || (ids.is_array() && ids.size() == 1 && ids[0] == fileId);
        } else if (frame.name() == "chatMessageNew") {
            for (const Json &m : Json::parse(frame.payload())) {
                textPushed = textPushed || (m["client_message_id"] == textId && isBurned(m));
                filePushed = filePushed || (m["client_message_id"] == fileMessageId && isBurned(m));
            }
        }
    }
    QVERIFY(textPushed);
    QVERIFY(filePushed);
    QVERIFY(filesNamed);
    QVERIFY(isBurned(storedMine(_peerId, _peerId, fileMessageId)));
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(path + ".png"));
    const Json storedText = storedMine(_peerId, _peerId, textId);
    JSON_COMPARE(objectOf(storedText, "content")["text"], "");
    const Json storedFile = storedMine(_peerId, _peerId, fileMessageId);
    JSON_COMPARE(storedFile["asset_file_id"], "");
    QVERIFY(objectOf(storedFile, "content").value("image", Json()).is_null());

    // The sender's copies burn as well.
    QTRY_VERIFY_WITH_TIMEOUT(isBurned(storedPeers(_me, _peerId, textId)), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(isBurned(storedPeers(_me, _peerId, fileMessageId)), 5000);
    JSON_COMPARE(objectOf(storedPeers(_me, _peerId, textId), "content")["text"], "");

    // A report on a burned message is refused.
    JSON_COMPARE(call("burn.markRead",
        Json {{"sender_id", _peerId}, {"client_message_id", textId}, {"ttl_seconds", 1}})["code"],
        400);
}

void CoreBurnTest::closedCoreBurnsOnOpenAndNothingComesBack()
{
    // This side sends; the peer reads and closes before the second has passed.
    setMyTtl(_peerId, 1);
    _peer.run("drain");
    const Json sent = call("net.sendPlainTextChat",
        Json {{"chat_id", _peerId}, {"conv_type", "P"}, {"text", "while you sleep"},
            {"content_type", "text"}});
    JSON_COMPARE(sent["code"], 0);
    setMyTtl(_peerId, 0);
    const std::string cmid = sent["data"]["client_message_id"];
    QVERIFY(peers(cmid, [](const Json &) { return true; }).has_value());
    _events.drain();
    JSON_COMPARE(_peer.call("burn.markRead",
                     Json {{"sender_id", _me}, {"client_message_id", cmid}, {"ttl_seconds", 1}})
                     .value("metadata", "")
                     .find("burn_expire_at")
            != std::string::npos,
        true);
    _peer.stop();

    // The sender's copy burns here meanwhile.
    QVERIFY(mine(cmid, hasExpiry).has_value());
    QVERIFY(mine(cmid, isBurned, 5000).has_value());
    QThread::msleep(300);

    // Opened again after the expiry, the peer burns its copy at once.
    QVERIFY(peerStarts());
    QTRY_VERIFY_WITH_TIMEOUT(isBurned(storedPeers(_me, _me, cmid)), 3000);
    JSON_COMPARE(objectOf(storedPeers(_me, _me, cmid), "content")["text"], "");
    // And a second start reads it burned still.
    _peer.stop();
    QVERIFY(peerStarts());
    const Json after = storedPeers(_me, _me, cmid);
    QVERIFY(isBurned(after));
    JSON_COMPARE(objectOf(after, "content")["text"], "");
    JSON_COMPARE(_peer.call("burn.cleanup")["removed"], 0);
}

void CoreBurnTest::badReportsAreRefused_data()
{
    QTest::addColumn<QString>("params"); // {peer}, {me}, {cmid}, {plain} are filled in
    QTest::newRow("not an object") << R"(["x"])";
    QTest::newRow("no sender") << R"({"client_message_id":"{cmid}","ttl_seconds":10})";
    QTest::newRow("empty sender") << R"({"sender_id":"","client_message_id":"{cmid}","ttl_seconds":10})";
    QTest::newRow("no message id") << R"({"sender_id":"{peer}","ttl_seconds":10})";
    QTest::newRow("no time") << R"({"sender_id":"{peer}","client_message_id":"{cmid}"})";
    QTest::newRow("time 0") << R"({"sender_id":"{peer}","client_message_id":"{cmid}","ttl_seconds":0})";
    QTest::newRow("time as text")
        << R"({"sender_id":"{peer}","client_message_id":"{cmid}","ttl_seconds":"10"})";
    QTest::newRow("time 1.5") << R"({"sender_id":"{peer}","client_message_id":"{cmid}","ttl_seconds":1.5})";
    QTest::newRow("unknown message")
        << R"({"sender_id":"{peer}","client_message_id":"nope","ttl_seconds":10})";
    QTest::newRow("own message") << R"({"sender_id":"{me}","client_message_id":"{mine}","ttl_seconds":10})";
    QTest::newRow("not a burn message")
        << R"({"sender_id":"{peer}","client_message_id":"{plain}","ttl_seconds":10})";
}

void CoreBurnTest::badReportsAreRefused()
{
    QFETCH(QString, params);
    static std::string cmid, plain, own;
    if (cmid.empty()) {
        cmid = receiveBurnText(10, "keep covered").value("client_message_id", "");
        plain = receiveBurnText(0, "plain").value("client_message_id", "");
        setMyTtl(_peerId, 10);
        const Json sent = call("net.sendPlainTextChat",
            Json {{"chat_id", _peerId}, {"conv_type", "P"}, {"text", "mine"}, {"content_type", "text"}});
        own = sent["data"].value("client_message_id", "");
        setMyTtl(_peerId, 0);
    }
    QVERIFY(!cmid.empty() && !plain.empty() && !own.empty());
    std::string text = params.toStdString();
    const auto fill = [&](const std::string &key, const std::string &value) {
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    };
    fill("{peer}", _peerId);
    fill("{me}", _me);
    fill("{cmid}", cmid);
    fill("{plain}", plain);
    fill("{mine}", own);
    _events.drain();
    _peer.run("drain");
    JSON_COMPARE(core().call("burn.markRead", text)["code"], 400);
    // Nothing started on either side.
    QVERIFY(!hasExpiry(storedMine(_peerId, _peerId, cmid)));
    QVERIFY(!hasExpiry(storedMine(_peerId, _me, own)));
    QVERIFY(!hasExpiry(storedPeers(_me, _peerId, cmid)));
    QVERIFY(!mine(cmid, [](const Json &) { return true; }, 100).has_value());
}

QUILLMERE_TEST(CoreBurnTest)
#include "tst_core_burn.moc"
