// A recall takes the words back: whichever side recalls, a recalled text or picture leaves
// neither side's store holding its words or its file, and a backup made after holds neither;
// the recalled row stays, for its placeholder. Once a recall or a burn has landed, no file of
// either side (their stores' logs included, the peer killed at once) nor of the network
// directory holds the words. A recalled or burned message is never forwarded, whatever copy of
// it the caller hands over.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <signal.h>

#include <sqlite3.h>

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "ImageBytes.h"
#include "JsonCompare.h"
#include "TestRegistry.h"
#include "TwoCores.h"
#include "infra/wording.h"
#include "infra/words.h"
#include "methods/backupfile.h"

namespace {

namespace fs = std::filesystem;

// Rows of a store (read beside the core) that match a condition on the messages.
std::int64_t messagesWhere(const std::string &dbPath, const std::string &condition)
{
    sqlite3 *db = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *stmt = nullptr;
        const std::string sql = "SELECT COUNT(*) FROM messages WHERE " + condition;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

// The files under an account's folder whose names start with the file identifier.
std::vector<std::string> filesOf(const std::string &userDir, const std::string &fileId)
{
    std::vector<std::string> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(userDir, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        if (it->path().filename().string().rfind(fileId, 0) == 0)
            found.push_back(it->path().string());
    return found;
}

// The files under the folders whose bytes hold the words.
std::vector<std::string> filesHolding(
    const std::vector<std::string> &folders, const std::string &words)
{
    std::vector<std::string> found;
    for (const std::string &folder : folders) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(folder, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::error_code kindError;
            if (!it->is_regular_file(kindError) || it->is_symlink(kindError))
                continue;
            std::ifstream in(it->path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (bytes.find(words) != std::string::npos)
                found.push_back(it->path().string());
        }
    }
    return found;
}

} // namespace

class CoreRecallTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recallLeavesNeitherWordsNorFile_data();
    void recallLeavesNeitherWordsNorFile();
    void replyToRecalledCarriesNoWords();
    void wordsLeaveEveryFileAtOnce_data();
    void wordsLeaveEveryFileAtOnce();
    void goneMessagesAreNotForwarded_data();
    void goneMessagesAreNotForwarded();

private:
    // A message of this side's: its id, once the peer has it whole.
    std::string sendMine(bool picture, const std::string &words);
    // A message of the peer's: its id, once this side has it whole.
    std::string sendPeers(bool picture, const std::string &words);
    std::string picture(const std::string &name);
    // A message to lose: a burn-after-reading text of the peer's (burn), else one of this side's
    // (mine) or of the peer's; its id once it arrived whole.
    std::string sendToLose(bool burn, bool mine, bool isPicture, const std::string &words);
    // This side reads the burn message, or its sender recalls it; false when refused.
    bool lose(bool burn, bool mine, const std::string &cmid);
    // The entries of a backup of this side, by name.
    std::map<std::string, std::string> backupEntries(const std::string &path);
    std::string myUserDir() const
    {
        return _two.root.filePath("me").toStdString() + "/prod/users/" + _two.me;
    }
    std::string peerUserDir() const
    {
        return _two.root.filePath("peer").toStdString() + "/prod/users/" + _two.peerId;
    }

    TwoCores _two;
    std::string _phrase;
    const std::string _password = "a long pass word";
};

void CoreRecallTest::initTestCase()
{
    const std::string failed = _two.start("Recalls");
    QVERIFY2(failed.empty(), failed.c_str());
    _phrase = _two.call(M::Backup::mnemonic.name, "")["data"]["mnemonic"];
    QVERIFY(!_phrase.empty());
}

std::string CoreRecallTest::picture(const std::string &name)
{
    const std::string path = _two.root.filePath(QString::fromStdString(name + ".png")).toStdString();
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(QByteArray::fromStdString(imagebytes::png(7, 5)));
    return path;
}

std::string CoreRecallTest::sendMine(bool isPicture, const std::string &words)
{
    _two.peer.run("drain");
    _two.events.drain();
    std::string cmid;
    if (!isPicture) {
        const Json sent = _two.call(M::Chat::sendText.name,
            Json {{"chat_id", _two.peerId}, {"conv_type", "P"}, {"text", words},
                {"content_type", "text"}});
        if (sent["code"] != 0)
            return {};
        cmid = sent["data"]["client_message_id"];
    } else {
        const Json sent = _two.call(M::Chat::sendAsset.name,
            Json {{"conv_type", "P"}, {"chat_id", _two.peerId}, {"file_path", picture(words)},
                {"content_type", "image"}, {"original", false}});
        if (sent["code"] != 0)
            return {};
        QDeadlineTimer deadline(10000);
        while (cmid.empty() && !deadline.hasExpired()) {
            const auto payload
                = _two.events.waitForEvent("chatMessageNew", int(deadline.remainingTime()));
            if (!payload)
                break;
            for (const Json &m : Json::parse(*payload))
                if (m["content_type"] == "image" && m["status"] == "sent")
                    cmid = m["client_message_id"];
        }
    }
    if (cmid.empty())
        return {};
    const auto whole = [isPicture](const Json &m) {
        return !isPicture || m.value("asset_status", "") == "done";
    };
    return _two.peers(cmid, whole, 10000) ? cmid : std::string();
}

std::string CoreRecallTest::sendPeers(bool isPicture, const std::string &words)
{
    _two.events.drain();
    const Json sent = isPicture ? _two.peer.run("send-file " + _two.me + " " + picture(words) + " image")
                                : _two.peer.run("send " + _two.me + " " + words);
    if (sent["code"] != 0)
        return {};
    const std::string cmid = sent["data"]["client_message_id"];
    const auto whole = [isPicture](const Json &m) {
        return !isPicture || m.value("asset_status", "") == "done";
    };
    return _two.mine(cmid, whole, 10000) ? cmid : std::string();
}

std::map<std::string, std::string> CoreRecallTest::backupEntries(const std::string &path)
{
    using namespace qmcore::backupfile;
    std::map<std::string, std::string> entries;
    const auto entropy = qmcore::words::entropyOf(_phrase);
    if (!entropy)
        return entries;
    std::unique_ptr<qmcore::Fd> file;
    const Header header = openHeader(path, file);
    const Key key = deriveKey(_password, *entropy, header.salt.data(), header.ops, header.mem);
    StreamReader in(file->get(), key, header);
    while (!in.atEnd()) {
        const EntryHead entry = readEntryHead(in);
        std::string bytes(std::size_t(entry.size), '\0');
        in.read(reinterpret_cast<unsigned char *>(bytes.data()), bytes.size());
        entries[entry.name] = std::move(bytes);
    }
    return entries;
}

void CoreRecallTest::recallLeavesNeitherWordsNorFile_data()
{
    QTest::addColumn<bool>("mine");
    QTest::addColumn<bool>("isPicture");
    QTest::newRow("a text recalled by this side") << true << false;
    QTest::newRow("a text recalled by the peer") << false << false;
    QTest::newRow("a picture recalled by this side") << true << true;
    QTest::newRow("a picture recalled by the peer") << false << true;
}

void CoreRecallTest::recallLeavesNeitherWordsNorFile()
{
    QFETCH(bool, mine);
    QFETCH(bool, isPicture);
    const std::string words = std::string("takeback") + (mine ? "mine" : "peers")
        + (isPicture ? "picture" : "text") + std::to_string(QDateTime::currentMSecsSinceEpoch());
    const std::string cmid = mine ? sendMine(isPicture, words) : sendPeers(isPicture, words);
    QVERIFY2(!cmid.empty(), "the message did not arrive whole");
    const std::string sender = mine ? _two.me : _two.peerId;
    const std::string myChat = _two.peerId;
    const std::string peersChat = _two.me;

    // Each side's file of the picture, there before the recall.
    const std::string myFile = _two.storedMine(myChat, sender, cmid)["asset_file_id"];
    const std::string peersFile = _two.storedPeers(peersChat, sender, cmid)["asset_file_id"];
    if (isPicture) {
        QVERIFY(!myFile.empty() && !filesOf(myUserDir(), myFile).empty());
        QVERIFY(!peersFile.empty() && !filesOf(peerUserDir(), peersFile).empty());
    } else {
        QCOMPARE(messagesWhere(_two.myDatabase(), "instr(content, '" + words + "') > 0"), 1);
    }

    _two.events.drain();
    _two.peer.run("drain");
    const Json recall {{"client_message_id", cmid}};
    if (mine) {
        Json params = recall;
        params["chat_id"] = myChat;
        JSON_COMPARE(_two.call(M::Chat::recall.name, params)["code"], 0);
    } else {
        Json params = recall;
        params["chat_id"] = peersChat;
        const Json answer = _two.peer.call(M::Chat::recall, params);
        QVERIFY2(!answer.contains("code") || answer["code"] == 0, answer.dump().c_str());
    }
    const auto recalled = [](const Json &m) { return m["status"] == "recalled"; };
    QVERIFY(_two.mine(cmid, recalled).has_value());
    QVERIFY(_two.peers(cmid, recalled).has_value());

    for (const std::string &db : {_two.myDatabase(), _two.peerDatabase()}) {
        // The row stays for its placeholder, without its words, its file or its signature.
        QCOMPARE(messagesWhere(db,
                     "client_message_id = '" + cmid + "' AND status = 'recalled'"
                     " AND content = '{\"text\":\"\"}' AND asset_file_id = ''"
                     " AND thumbnail_file_id = '' AND signature = ''"),
            1);
        QCOMPARE(messagesWhere(db, "instr(content, '" + words + "') > 0"), 0);
    }
    if (isPicture) {
        QVERIFY(filesOf(myUserDir(), myFile).empty());
        QVERIFY(filesOf(peerUserDir(), peersFile).empty());
        QCOMPARE(messagesWhere(_two.myDatabase(), "instr(content, '" + myFile + "') > 0"), 0);
        QCOMPARE(messagesWhere(_two.peerDatabase(), "instr(content, '" + peersFile + "') > 0"), 0);
    }

    // A backup made after holds neither the words nor the file.
    const std::string backup = _two.root.filePath(QString::fromStdString(cmid + ".backup")).toStdString();
    JSON_COMPARE(_two.call(M::Backup::backupAccount.name,
                     Json {{"output_path", backup}, {"password", _password}, {"hint", ""},
                         {"mnemonic", _phrase}, {"include_attachments", true}})["code"],
        0);
    const std::map<std::string, std::string> entries = backupEntries(backup);
    QVERIFY(entries.count("account.db") == 1);
    for (const auto &[name, bytes] : entries) {
        QVERIFY2(bytes.find(words) == std::string::npos, name.c_str());
        if (isPicture)
            QVERIFY2(name.find(myFile) == std::string::npos, name.c_str());
    }
}

// A client that still holds the words of a message recalled meanwhile sends them in its reply;
// the core sends the reply without them, and neither store keeps them.
void CoreRecallTest::replyToRecalledCarriesNoWords()
{
    const std::string words
        = "recalledwords" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    const std::string cmid = sendPeers(false, words);
    QVERIFY2(!cmid.empty(), "the message did not arrive");
    const Json answer = _two.peer.call(M::Chat::recall,
        Json {{"chat_id", _two.me}, {"client_message_id", cmid}});
    QVERIFY2(!answer.contains("code") || answer["code"] == 0, answer.dump().c_str());
    QVERIFY(_two.mine(cmid, [](const Json &m) { return m["status"] == "recalled"; }).has_value());

    _two.peer.run("drain");
    const Json reply {{"reply_to_sender_id", _two.peerId}, {"reply_to_client_message_id", cmid},
        {"reply_to_sender_name", "Bob"}, {"reply_to_content_snippet", words},
        {"reply_quote_text", words}};
    const Json sent = _two.call(M::Chat::sendText.name,
        Json {{"chat_id", _two.peerId}, {"conv_type", "P"}, {"text", "answer"},
            {"content_type", "text"}, {"reply_to_message_id", -1},
            {"message_metadata", Json {{"reply_metadata", reply}}}});
    JSON_COMPARE(sent["code"], 0);
    const std::string replyId = sent["data"]["client_message_id"];
    QVERIFY(_two.peers(replyId, [](const Json &) { return true; }, 10000).has_value());
    for (const std::string &db : {_two.myDatabase(), _two.peerDatabase()}) {
        QCOMPARE(messagesWhere(db, "client_message_id = '" + replyId + "'"), 1);
        QCOMPARE(messagesWhere(db, "instr(metadata, '" + words + "') > 0"), 0);
        // Still a reply to that message.
        QCOMPARE(messagesWhere(db,
                     "client_message_id = '" + replyId + "' AND instr(metadata, '" + cmid + "') > 0"),
            1);
    }
}

std::string CoreRecallTest::sendToLose(
    bool burn, bool mine, bool isPicture, const std::string &words)
{
    if (!burn)
        return mine ? sendMine(isPicture, words) : sendPeers(isPicture, words);
    const std::string key = "chatBurnTtl:" + _two.me;
    _two.peer.call(M::Kv::set, Json {{"key", key}, {"value", 1}});
    const std::string cmid = sendPeers(false, words);
    _two.peer.call(M::Kv::set, Json {{"key", key}, {"value", 0}});
    return cmid;
}

bool CoreRecallTest::lose(bool burn, bool mine, const std::string &cmid)
{
    if (burn)
        return _two.call(M::Chat::markBurnRead.name,
                   Json {{"sender_id", _two.peerId}, {"client_message_id", cmid},
                       {"ttl_seconds", 1}})["code"]
            == 0;
    if (mine)
        return _two.call(M::Chat::recall.name,
                   Json {{"chat_id", _two.peerId}, {"client_message_id", cmid}})["code"]
            == 0;
    const Json answer
        = _two.peer.call(M::Chat::recall, Json {{"chat_id", _two.me}, {"client_message_id", cmid}});
    return !answer.contains("error");
}

void CoreRecallTest::wordsLeaveEveryFileAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("mine");
    QTest::addColumn<bool>("isPicture");
    QTest::newRow("a text recalled by this side") << "recall" << true << false;
    QTest::newRow("a text recalled by the peer") << "recall" << false << false;
    QTest::newRow("a picture named by the words, recalled by this side") << "recall" << true << true;
    QTest::newRow("a picture named by the words, recalled by the peer") << "recall" << false << true;
    QTest::newRow("a text burned after reading") << "burn" << false << false;
}

// The words are in both sides' stores when the message arrives; once the recall or the burn is
// pushed on both sides, the peer is killed (nothing of a clean end runs) and every file of both
// application-data folders and of the network directory is read for them.
void CoreRecallTest::wordsLeaveEveryFileAtOnce()
{
    QFETCH(QString, how);
    QFETCH(bool, mine);
    QFETCH(bool, isPicture);
    if (!_two.peer.isRunning())
        QVERIFY2(_two.startPeer(), qPrintable(_two.peer.error()));
    const std::string words = "gonefromdisk" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    const std::vector<std::string> folders {_two.root.filePath("me").toStdString(),
        _two.root.filePath("peer").toStdString(), _two.root.filePath("net").toStdString()};
    const bool burn = how == "burn";
    const std::string cmid = sendToLose(burn, mine, isPicture, words);
    QVERIFY2(!cmid.empty(), "the message did not arrive whole");
    if (!isPicture) {
        QCOMPARE(messagesWhere(_two.myDatabase(), "instr(content, '" + words + "') > 0"), 1);
        QCOMPARE(messagesWhere(_two.peerDatabase(), "instr(content, '" + words + "') > 0"), 1);
    }

    _two.events.drain();
    _two.peer.run("drain");
    const char *status = burn ? "burned" : "recalled";
    const auto landed = [status](const Json &m) { return m["status"] == status; };
    QVERIFY(lose(burn, mine, cmid));
    QVERIFY(_two.mine(cmid, landed, 8000).has_value());
    QVERIFY(_two.peers(cmid, landed, 8000).has_value());

    // Killed at once: what its files hold is what a crash would leave. This side goes on
    // running, its files as they stand.
    const qint64 pid = _two.peer.processId();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!_two.peer.isRunning(), 5000);
    const std::vector<std::string> holding = filesHolding(folders, words);
    std::string named;
    for (const std::string &path : holding)
        named += path + " ";
    QVERIFY2(holding.empty(), named.c_str());
    QVERIFY2(_two.startPeer(), qPrintable(_two.peer.error()));
}

void CoreRecallTest::goneMessagesAreNotForwarded_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("isPicture");
    QTest::addColumn<bool>("staleCopy");
    QTest::newRow("a recalled picture") << "recall" << true << false;
    QTest::newRow("a recalled text") << "recall" << false << false;
    QTest::newRow("a recalled text, handed over as it was before") << "recall" << false << true;
    QTest::newRow("a burned text") << "burn" << false << false;
    QTest::newRow("a burned text, handed over as it was before") << "burn" << false << true;
}

// Forwarded to the peer in the group and in private, a recalled or burned message is refused
// with the core's sentence, and nothing reaches the peer; an ordinary message forwarded after
// it is the first that does.
void CoreRecallTest::goneMessagesAreNotForwarded()
{
    QFETCH(QString, how);
    QFETCH(bool, isPicture);
    QFETCH(bool, staleCopy);
    if (!_two.peer.isRunning())
        QVERIFY2(_two.startPeer(), qPrintable(_two.peer.error()));
    const std::string words = "notforwarded" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    // A burn message is the peer's; a recalled one this side's own.
    const bool burn = how == "burn";
    const std::string cmid = sendToLose(burn, !burn, isPicture, words);
    QVERIFY2(!cmid.empty(), "the message did not arrive whole");
    const std::string sender = burn ? _two.peerId : _two.me;
    const Json before = _two.storedMine(_two.peerId, sender, cmid);
    QVERIFY(before.is_object());

    _two.events.drain();
    QVERIFY(lose(burn, !burn, cmid));
    if (burn)
        QVERIFY(_two.mine(cmid, [](const Json &m) { return m["status"] == "burned"; }, 8000));
    const Json after = _two.storedMine(_two.peerId, sender, cmid);
    QVERIFY(after["status"] == "recalled" || after["status"] == "burned");

    _two.peer.run("drain");
    const Json forwarded = _two.call(M::Chat::forward.name,
        Json {{"messages", Json::array({staleCopy ? before : after})},
            {"user_ids", Json::array({_two.peerId})},
            {"local_group_ids", Json::array({_two.group})}});
    JSON_COMPARE(forwarded["code"], 400);
    JSON_COMPARE(forwarded["message"],
        qmcore::wording::refusal(qmcore::wording::Language::English,
            qmcore::wording::Refusal::GoneMessageNotForwardable));

    // The next message forwarded is the first the peer gets.
    const std::string plain = "forwardedafter" + std::to_string(QDateTime::currentMSecsSinceEpoch());
    const Json sent = _two.call(M::Chat::sendText.name,
        Json {{"chat_id", _two.peerId}, {"conv_type", "P"}, {"text", plain},
            {"content_type", "text"}});
    JSON_COMPARE(sent["code"], 0);
    QVERIFY(_two.peers(sent["data"]["client_message_id"], [](const Json &) { return true; }));
    _two.peer.run("drain");
    JSON_COMPARE(_two.call(M::Chat::forward.name,
                     Json {{"messages", Json::array({sent["data"]})},
                         {"user_ids", Json::array({_two.peerId})}})["code"],
        0);
    const Json first = _two.peer.run("wait chatMessageNew 5000");
    QVERIFY2(first.contains("payload"), first.dump().c_str());
    for (const Json &m : first["payload"])
        QVERIFY2(m["content"].get<std::string>().find(plain) != std::string::npos, m.dump().c_str());
}

QUILLMERE_TEST(CoreRecallTest)
#include "tst_core_recall.moc"
