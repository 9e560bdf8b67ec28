// Burn-after-reading between two cores (this process and a quillmere-peer): the chosen time goes
// into what is sent, the recipient's read report starts the burn on both sides once, and at the
// expiry both sides burn the message, its text and its file; a core that was closed meanwhile
// burns it when it opens, and nothing brings it back. Bad reports change nothing. Outside its
// bubble a burning message is only its placeholder: in the conversation list of both sides, in
// the notification, and search never finds it by what it says.

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "ImageBytes.h"
#include "JsonCompare.h"
#include "TestRegistry.h"
#include "TwoCores.h"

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
    void burningMessagesShowOnlyTheirPlaceholder_data();
    void burningMessagesShowOnlyTheirPlaceholder();

private:
    // Reaches this process's core directly, so a request can be handed over as raw text rather
    // than built JSON.
    CoreLibrary &core() { return CoreLibrary::get(); }
    // Stores this side's burn time for one chat under the kv key chatBurnTtl:<chat> and checks for
    // code 0; seconds is any JSON value so rows can store strings and negatives too.
    void setMyTtl(const std::string &chat, const Json &seconds);
    // The peer sends a text with its burn time for this conversation; the message as it arrived.
    Json receiveBurnText(std::int64_t ttl, const std::string &text);

    // Started once in initTestCase and shared by every test, so messages and settings from earlier
    // tests stay in both cores.
    TwoCores _two;
};

namespace {

// Fields such as content and metadata hold JSON as text; this parses one without throwing and
// gives an empty object when the key is missing or its text is not a JSON object, so callers can
// test contains without guards.
Json objectOf(const Json &message, const char *key)
{
    const Json parsed = Json::parse(message.value(key, ""), nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

// A burn has started only once metadata holds burn_expire_at; a received burn message has none
// until it is reported read.
bool hasExpiry(const Json &m)
{
    return objectOf(m, "metadata").contains("burn_expire_at");
}

// Burned state is told by status alone; whether the text and file went too is checked separately.
bool isBurned(const Json &m)
{
    return m.value("status", "") == "burned";
}

} // namespace

// start answers an error text that is empty on success, and the text becomes the failure message.
void CoreBurnTest::initTestCase()
{
    const std::string failed = _two.start("Burners");
    QVERIFY2(failed.empty(), failed.c_str());
}

void CoreBurnTest::setMyTtl(const std::string &chat, const Json &seconds)
{
    JSON_COMPARE(
        _two.call(M::Kv::set.name, Json {{"key", "chatBurnTtl:" + chat}, {"value", seconds}})["code"], 0);
}

// Sets the peer's burn time for its chat with this side and drains this side's events so an older
// push cannot match. It then sends through the peer's send command and accepts any arrival with
// the sent id. It answers null when the send fails or nothing arrives, so callers check is_object.
// A ttl of 0 makes an ordinary message.
Json CoreBurnTest::receiveBurnText(std::int64_t ttl, const std::string &text)
{
    _two.peer.call(M::Kv::set, Json {{"key", "chatBurnTtl:" + _two.me}, {"value", ttl}});
    _two.events.drain();
    const Json sent = _two.peer.run("send " + _two.me + " " + text);
    if (sent["code"] != 0)
        return nullptr;
    const std::string cmid = sent["data"]["client_message_id"];
    const auto arrived = _two.mine(cmid, [](const Json &) { return true; });
    return arrived ? *arrived : Json(nullptr);
}

// Rows pair a conversation kind (P private, G group) and a content type with the kv value as JSON
// text. The zero rows show that only a positive integer turns burning on: the string "10" and -3
// both send no burn_ttl.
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
    const std::string chat = conv == "P" ? _two.peerId : _two.group;
    // Parsing makes the kv hold the JSON value itself, so the row "\"10\"" stores a string, not
    // the number 10.
    setMyTtl(chat, Json::parse(stored.toStdString()));
    // The other conversation's setting does not leak in.
    setMyTtl(conv == "P" ? _two.group : _two.peerId, 30);
    Json request {{"chat_id", chat}, {"conv_type", conv.toStdString()},
        {"content_type", kind.toStdString()}, {"text", "hello"}};
    // A contact card needs its contact object; the burn time must ride on it just as on text.
    if (kind == "contact")
        request["contact"] = Json {{"user_id", _two.peerId}, {"nickname", "Bob"}};
    // Drains the peer's earlier events so peers() below waits for this send's arrival.
    _two.peer.run("drain");
    const Json sent = _two.call(M::Chat::sendText.name, request);
    JSON_COMPARE(sent["code"], 0);
    const std::string cmid = sent["data"]["client_message_id"];
    // burn_ttl is read from the sent content: present with the row's seconds when on, absent when
    // off.
    const Json content = objectOf(sent["data"], "content");
    if (expected > 0)
        JSON_COMPARE(content["burn_ttl"], expected);
    else
        QVERIFY(!content.contains("burn_ttl"));
    // The recipient stores the same time.
    const auto arrived = _two.peers(cmid, [](const Json &) { return true; });
    QVERIFY(arrived.has_value());
    // Reading with a default of 0 lets one compare cover both cases, because an absent burn_ttl
    // reads as 0.
    JSON_COMPARE(objectOf(*arrived, "content").value("burn_ttl", 0), expected);
    // Both chats are set back to off so later tests send plain messages.
    setMyTtl(_two.peerId, 0);
    setMyTtl(_two.group, 0);
}

void CoreBurnTest::readReportStartsTheBurnOnBothSidesOnce()
{
    // 30 s leaves the whole test well before any expiry, and an unread message must not carry an
    // expiry yet.
    const Json arrived = receiveBurnText(30, "read me once");
    QVERIFY(arrived.is_object());
    QVERIFY(!hasExpiry(arrived));
    const std::string cmid = arrived["client_message_id"];
    _two.peer.run("drain");

    // Reading the time before the call bounds the expiry from both sides. For example, before =
    // 1000 requires 31000 <= expireAt <= now + 30000.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const Json report {
        {"sender_id", _two.peerId}, {"client_message_id", cmid}, {"ttl_seconds", 30}};
    const Json first = _two.call(M::Chat::markBurnRead.name, report);
    JSON_COMPARE(first["code"], 0);
    const std::int64_t expireAt = objectOf(first["data"], "metadata")["burn_expire_at"];
    QVERIFY(expireAt >= before + 30000 && expireAt <= QDateTime::currentMSecsSinceEpoch() + 30000);
    // This side pushes the started message, and the sender's side starts too.
    const auto pushed = _two.mine(cmid, hasExpiry);
    QVERIFY(pushed.has_value());
    const auto atSender = _two.peers(cmid, hasExpiry);
    QVERIFY(atSender.has_value());
    const std::int64_t senderExpiry = objectOf(*atSender, "metadata")["burn_expire_at"];
    // The sender's expiry need not equal this side's; it only has to lie within 2000 ms of it.
    QVERIFY(std::llabs(senderExpiry - expireAt) < 2000);

    // A second report changes nothing on either side, whatever time it names.
    _two.events.drain();
    _two.peer.run("drain");
    Json again = report;
    // A shorter 5 s would move the expiry earlier if a second report were honoured.
    again["ttl_seconds"] = 5;
    const Json second = _two.call(M::Chat::markBurnRead.name, again);
    JSON_COMPARE(second["code"], 0);
    // The answer still reports the first expiry, not one recomputed from 5 s.
    JSON_COMPARE(objectOf(second["data"], "metadata")["burn_expire_at"], expireAt);
    // Within 300 ms on each side, no push of any kind about the message may appear.
    QVERIFY(!_two.mine(
                     cmid, [](const Json &) { return true; }, 300)
                 .has_value());
    QVERIFY(!_two.peers(
                     cmid, [](const Json &) { return true; }, 300)
                 .has_value());
    // Both stored copies keep their first expiries, this side's in the chat with the peer and the
    // sender's in its chat with this side.
    JSON_COMPARE(
        objectOf(_two.storedMine(_two.peerId, _two.peerId, cmid), "metadata")["burn_expire_at"],
        expireAt);
    JSON_COMPARE(
        objectOf(_two.storedPeers(_two.me, _two.peerId, cmid), "metadata")["burn_expire_at"],
        senderExpiry);
}

void CoreBurnTest::expiryBurnsTextAndFileOnBothSides()
{
    // A text and a picture, each with one second.
    const Json text = receiveBurnText(1, "gone soon");
    QVERIFY(text.is_object());
    const std::string textId = text["client_message_id"];

    // A 6x6 PNG is written into the test root; the braces close the file before the peer sends it.
    const std::string picture = _two.root.filePath("burn.png").toStdString();
    {
        QFile f(QString::fromStdString(picture));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromStdString(imagebytes::png(6, 6)));
    }
    _two.events.drain();
    // The peer's burn time of 1 set by receiveBurnText is still in place, so the file carries
    // burn_ttl 1 as well.
    const Json sentFile = _two.peer.run("send-file " + _two.me + " " + picture + " image");
    JSON_COMPARE(sentFile["code"], 0);
    const std::string fileMessageId = sentFile["data"]["client_message_id"];
    // The wait is for asset_status done, so the file is on disk before its path is checked.
    const auto fetched = _two.mine(
        fileMessageId, [](const Json &m) { return m.value("asset_status", "") == "done"; });
    QVERIFY(fetched.has_value());
    JSON_COMPARE(objectOf(*fetched, "content")["burn_ttl"], 1);
    const std::string fileId = (*fetched)["asset_file_id"];
    // The stored file lies under me/prod/users/<me>/files, sharded by the id's first two and next
    // two characters; for example, id abcd12 gives files/ab/cd/abcd12.
    const QString path = _two.root.filePath(QString::fromStdString("me/prod/users/" + _two.me
        + "/files/" + fileId.substr(0, 2) + "/" + fileId.substr(2, 2) + "/" + fileId));
    QVERIFY2(QFile::exists(path), qPrintable(path));

    // Reading both with 1 s must answer 0 each time, which starts both expiries about one second
    // from now.
    _two.peer.run("drain");
    for (const std::string &id : {textId, fileMessageId})
        JSON_COMPARE(_two.call(M::Chat::markBurnRead.name,
                         Json {{"sender_id", _two.peerId}, {"client_message_id", id},
                             {"ttl_seconds", 1}})["code"],
            0);

    // Both burn on this side and are pushed so, the file goes, and the gallery learns which
    // file burned.
    bool textPushed = false, filePushed = false, filesNamed = false;
    // 6000 ms covers the one-second expiry plus delivery; the loop stops early once all three
    // facts have been seen.
    QDeadlineTimer deadline(6000);
    while (!(textPushed && filePushed && filesNamed) && !deadline.hasExpired()) {
        EventClient::Frame frame;
        // Any read that yields no frame, such as a timeout, ends the wait; the checks below then
        // fail on whatever is still false.
        if (_two.events.read(frame, int(deadline.remainingTime())) != EventClient::Read::Frame)
            break;
        if (frame.name() == "assetBurned") {
            const Json ids = Json::parse(frame.payload(), nullptr, false);
            // assetBurned must name exactly the one burned file id, in a JSON array.
            filesNamed = filesNamed || (ids.is_array() && ids.size() == 1 && ids[0] == fileId);
        } else if (frame.name() == "chatMessageNew") {
            // chatMessageNew carries an array of messages, and any one of them may be the burned
            // text or file.
            for (const Json &m : Json::parse(frame.payload())) {
                textPushed = textPushed || (m["client_message_id"] == textId && isBurned(m));
                filePushed = filePushed || (m["client_message_id"] == fileMessageId && isBurned(m));
            }
        }
    }
    QVERIFY(textPushed);
    QVERIFY(filePushed);
    QVERIFY(filesNamed);
    // The burned status must be stored, not only pushed.
    QVERIFY(isBurned(_two.storedMine(_two.peerId, _two.peerId, fileMessageId)));
    // Neither the bare path nor the same path with a .png ending may remain.
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(path + ".png"));
    const Json storedText = _two.storedMine(_two.peerId, _two.peerId, textId);
    // Burning keeps the message but empties its stored text.
    JSON_COMPARE(objectOf(storedText, "content")["text"], "");
    const Json storedFile = _two.storedMine(_two.peerId, _two.peerId, fileMessageId);
    // The file message loses its asset id, and its content's image entry is either null or gone.
    JSON_COMPARE(storedFile["asset_file_id"], "");
    QVERIFY(objectOf(storedFile, "content").value("image", Json()).is_null());

    // The sender's copies burn as well.
    QTRY_VERIFY_WITH_TIMEOUT(isBurned(_two.storedPeers(_two.me, _two.peerId, textId)), 5000);
    // The sender burns on its own clock, so its copies are polled for up to 5000 ms each.
    QTRY_VERIFY_WITH_TIMEOUT(isBurned(_two.storedPeers(_two.me, _two.peerId, fileMessageId)), 5000);
    // The sender's text is emptied as well, not only marked.
    JSON_COMPARE(objectOf(_two.storedPeers(_two.me, _two.peerId, textId), "content")["text"], "");

    // A report on a burned message is refused.
    JSON_COMPARE(_two.call(M::Chat::markBurnRead.name,
                     Json {{"sender_id", _two.peerId}, {"client_message_id", textId},
                         {"ttl_seconds", 1}})["code"],
        400);
}

void CoreBurnTest::closedCoreBurnsOnOpenAndNothingComesBack()
{
    // This side sends; the peer reads and closes before the second has passed.
    setMyTtl(_two.peerId, 1);
    _two.peer.run("drain");
    const Json sent = _two.call(M::Chat::sendText.name,
        Json {{"chat_id", _two.peerId}, {"conv_type", "P"}, {"text", "while you sleep"},
            {"content_type", "text"}});
    JSON_COMPARE(sent["code"], 0);
    // The burn time goes back to off right after the send, because the sent message has already
    // taken its 1 s.
    setMyTtl(_two.peerId, 0);
    const std::string cmid = sent["data"]["client_message_id"];
    // The peer must hold the message before it can report reading it.
    QVERIFY(_two.peers(cmid, [](const Json &) { return true; }).has_value());
    _two.events.drain();
    // This core's clock stands still until the expiry is due.
    CoreLibrary::get().setClock(QDateTime::currentMSecsSinceEpoch());
    // The guard returns this core to system time, with -1, however the test leaves.
    const auto systemTimeAgain = qScopeGuard([] { CoreLibrary::get().setClock(-1); });
    // The peer's answer gives metadata as JSON text; it is checked first for the key and then for
    // an integer value.
    const std::string readMetadata = _two.peer
                                         .call(M::Chat::markBurnRead,
                                             Json {{"sender_id", _two.me},
                                                 {"client_message_id", cmid}, {"ttl_seconds", 1}})
                                         .value("metadata", "");
    JSON_COMPARE(readMetadata.find("burn_expire_at") != std::string::npos, true);
    const Json readFields = Json::parse(readMetadata, nullptr, false);
    QVERIFY(readFields.is_object() && readFields["burn_expire_at"].is_number_integer());
    const std::int64_t expireAt = readFields["burn_expire_at"];
    // Stopping the peer now leaves its copy unburned on its disk.
    _two.peer.stop();

    // The sender's copy burns here when its time comes.
    QVERIFY(_two.mine(cmid, hasExpiry).has_value());
    // Moving this clock 300 ms past the expiry lets this side's burn run within the 5000 ms wait.
    CoreLibrary::get().setClock(expireAt + 300);
    QVERIFY(_two.mine(cmid, isBurned, 5000).has_value());

    // Opened again after the expiry (on its clock), the peer burns its copy at once.
    QVERIFY(_two.startPeer({"--clock", QString::number(expireAt + 300)}));
    // The peer's copy sits in its chat with this side, sent by this side, and must be burned and
    // emptied soon after start.
    QTRY_VERIFY_WITH_TIMEOUT(isBurned(_two.storedPeers(_two.me, _two.me, cmid)), 3000);
    JSON_COMPARE(objectOf(_two.storedPeers(_two.me, _two.me, cmid), "content")["text"], "");
    // And a second start reads it burned still.
    _two.peer.stop();
    // This restart is on system time, so the burned state and empty text can only come from disk.
    QVERIFY(_two.startPeer());
    const Json after = _two.storedPeers(_two.me, _two.me, cmid);
    QVERIFY(isBurned(after));
    JSON_COMPARE(objectOf(after, "content")["text"], "");
    // burnCleanup removes nothing, so no part of the burned message was left behind.
    JSON_COMPARE(_two.peer.call(M::Chat::burnCleanup)["removed"], 0);
}

// Each row breaks one rule of a report and must be refused with 400. {mine} is filled too, with
// this side's own burn message.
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
    // A fractional time is refused just like a time given as text.
    QTest::newRow("time 1.5") << R"({"sender_id":"{peer}","client_message_id":"{cmid}","ttl_seconds":1.5})";
    QTest::newRow("unknown message")
        << R"({"sender_id":"{peer}","client_message_id":"nope","ttl_seconds":10})";
    // This side's own burn message, named with this side as its sender.
    QTest::newRow("own message") << R"({"sender_id":"{me}","client_message_id":"{mine}","ttl_seconds":10})";
    // A message received with time 0 carries no burn, so it cannot be reported read.
    QTest::newRow("not a burn message")
        << R"({"sender_id":"{peer}","client_message_id":"{plain}","ttl_seconds":10})";
}

void CoreBurnTest::badReportsAreRefused()
{
    QFETCH(QString, params);
    // These are static so the three messages are made on the first row and reused by every later
    // row; an empty cmid means setup has not run yet.
    static std::string cmid, plain, own;
    if (cmid.empty()) {
        cmid = receiveBurnText(10, "keep covered").value("client_message_id", "");
        plain = receiveBurnText(0, "plain").value("client_message_id", "");
        // A message of this side's own needs this side's burn time for the peer chat: 10 for the
        // send, then back to 0.
        setMyTtl(_two.peerId, 10);
        const Json sent = _two.call(M::Chat::sendText.name,
            Json {{"chat_id", _two.peerId}, {"conv_type", "P"}, {"text", "mine"},
                {"content_type", "text"}});
        own = sent["data"].value("client_message_id", "");
        setMyTtl(_two.peerId, 0);
    }
    QVERIFY(!cmid.empty() && !plain.empty() && !own.empty());
    std::string text = params.toStdString();
    // Replaces every occurrence of key, not only the first one.
    const auto fill = [&](const std::string &key, const std::string &value) {
        for (std::size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, key.size(), value);
    };
    fill("{peer}", _two.peerId);
    fill("{me}", _two.me);
    fill("{cmid}", cmid);
    fill("{plain}", plain);
    fill("{mine}", own);
    _two.events.drain();
    _two.peer.run("drain");
    // The text reaches the core unparsed, so the not-an-object row arrives as an array.
    JSON_COMPARE(core().call(M::Chat::markBurnRead.name, text)["code"], 400);
    // Nothing started on either side.
    QVERIFY(!hasExpiry(_two.storedMine(_two.peerId, _two.peerId, cmid)));
    // This side's own message is looked up in the peer chat as sent by this side.
    QVERIFY(!hasExpiry(_two.storedMine(_two.peerId, _two.me, own)));
    QVERIFY(!hasExpiry(_two.storedPeers(_two.me, _two.peerId, cmid)));
    // No push about the covered message may appear within 100 ms.
    QVERIFY(!_two.mine(
                     cmid, [](const Json &) { return true; }, 100)
                 .has_value());
}

void CoreBurnTest::burningMessagesShowOnlyTheirPlaceholder_data()
{
    QTest::addColumn<QString>("conv");
    QTest::newRow("private") << "P";
    QTest::newRow("group") << "G";
}

void CoreBurnTest::burningMessagesShowOnlyTheirPlaceholder()
{
    QFETCH(QString, conv);
    const bool group = conv == "G";
    // Bob sends; the chat's identifier is the same on both sides for the group.
    const std::string mineChat = group ? _two.group : _two.peerId;
    // The row's letter in the secret keeps each row's search from matching the other row's text.
    const std::string peersChat = group ? _two.group : _two.me;
    const std::string secret = "zebra" + conv.toStdString() + "secret";
    // The peer's 2 s burn time applies to this one send and is turned off again right after it.
    _two.peer.call(M::Kv::set, Json {{"key", "chatBurnTtl:" + peersChat}, {"value", 2}});
    _two.events.drain();
    const Json sent = _two.peer.run(
        (group ? "send-group " : "send ") + peersChat + " the " + secret + " plan");
    JSON_COMPARE(sent["code"], 0);
    _two.peer.call(M::Kv::set, Json {{"key", "chatBurnTtl:" + peersChat}, {"value", 0}});
    const std::string cmid = sent["data"]["client_message_id"];
    JSON_COMPARE(objectOf(sent["data"], "content")["burn_ttl"], 2);

    // The notification of the receiving side (one of an earlier message may come first).
    std::optional<std::string> notice;
    Json pushed = Json::object();
    // Waits until a notification for this chat arrives or 5000 ms pass; an absent or unparsable
    // notice leaves pushed without a matching chat_id.
    for (QDeadlineTimer until(5000); !until.hasExpired() && pushed.value("chat_id", "") != mineChat;) {
        notice = _two.events.waitForEvent("notificationPush", int(until.remainingTime()));
        if (notice)
            pushed = Json::parse(*notice, nullptr, false);
        if (!pushed.is_object())
            pushed = Json::object();
    }
    QVERIFY(notice.has_value());
    JSON_COMPARE(pushed["chat_id"], mineChat);
    // The notification shows the placeholder as its body, and no part of the raw notice holds the
    // secret.
    JSON_COMPARE(pushed["body"], "[Burn After Read]");
    QVERIFY(notice->find(secret) == std::string::npos);

    // Gives the chat's last_message, or null if its entry lacks one, or a marker text when the
    // chat is not listed, so a missing chat fails the compare with a readable value.
    const auto lastMessageOf = [](const Json &conversations, const std::string &chat) {
        for (const Json &c : conversations)
            if (c.is_object() && c.value("chat_id", "") == chat)
                return c.value("last_message", Json());
        return Json("no such conversation");
    };
    // Both sides' lists, and search on both sides.
    const Json mineList = _two.call(M::Conversations::list.name, "")["data"];
    JSON_COMPARE(lastMessageOf(mineList, mineChat), "[Burn After Read]");
    // The whole dumped list is searched, so the secret may appear in no field at all.
    QVERIFY(mineList.dump().find(secret) == std::string::npos);
    // The peer's call answers the list itself, without the code and data wrapper that this side's
    // answer has.
    const Json peersList = _two.peer.call(M::Conversations::list);
    JSON_COMPARE(lastMessageOf(peersList, peersChat), "[Burn After Read]");
    QVERIFY(peersList.dump().find(secret) == std::string::npos);
    const Json search {{"keyword", secret}, {"limit", 50}};
    // Search finds nothing on either side even before the message has burned.
    JSON_COMPARE(_two.call(M::Conversations::search.name, search)["data"], Json::array());
    JSON_COMPARE(_two.peer.call(M::Conversations::search, search), Json::array());

    // Burned, it stays the placeholder; an ordinary message after it shows its text again.
    JSON_COMPARE(_two.call(M::Chat::markBurnRead.name,
                     Json {{"sender_id", _two.peerId}, {"client_message_id", cmid},
                         {"ttl_seconds", 1}})["code"],
        0);
    // After a read with 1 s, 10000 ms allows for the expiry plus the burn before the list is
    // checked.
    QTRY_VERIFY_WITH_TIMEOUT(isBurned(_two.storedMine(mineChat, _two.peerId, cmid)), 10000);
    JSON_COMPARE(lastMessageOf(_two.call(M::Conversations::list.name, "")["data"], mineChat),
        "[Burn After Read]");
    // A plain message after it replaces the list entry with its own text, which shows the
    // placeholder came from the burn message and not from the chat.
    const Json plain = _two.peer.run((group ? "send-group " : "send ") + peersChat + " plain words");
    JSON_COMPARE(plain["code"], 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        lastMessageOf(_two.call(M::Conversations::list.name, "")["data"], mineChat) == "plain words",
        5000);
}

QUILLMERE_TEST(CoreBurnTest)
#include "tst_core_burn.moc"
