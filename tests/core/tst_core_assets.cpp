// Files attached to messages between two cores on one network directory: this process (through
// dlopen, as the client) and quillmere-peer processes. Sending by path and by bytes, what arrives
// on the other side, refusals that store nothing, blocking, and a damaged upload fetched again.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestRegistry.h"
#include "CoreLibrary.h"
#include "OwnAccount.h"
#include "ImageBytes.h"
#include "JsonCompare.h"
#include "PeerProcess.h"
#include "CoreTestFiles.h"
#include "TestSql.h"

using coretest::readFile;
using coretest::writeFile;

using namespace imagebytes;

namespace {

// The expected content part, with the byte count in place of "{size}".
Json expectedPart(const QString &part, qsizetype size)
{
    Json out = Json::parse(part.toStdString());
    if (out.contains("file_size") && out["file_size"] == "{size}")
        out["file_size"] = std::int64_t(size);
    return out;
}

// Bytes that do not repeat, so a chunk out of place shows.
std::string noise(std::size_t n)
{
    std::string out(n, '\0');
    std::uint32_t x = 2463534242u;
    for (char &c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x & 0xff);
    }
    return out;
}

// The part of an asset message's content, without the file URL (which names the upload).
Json partOf(const Json &message)
{
    const Json content = Json::parse(message["content"].get<std::string>());
    Json part = content[message["content_type"].get<std::string>()];
    part.erase("file_url");
    return part;
}

std::string fileUrlOf(const Json &message)
{
    const Json content = Json::parse(message["content"].get<std::string>());
    return content[message["content_type"].get<std::string>()].value("file_url", "");
}

// The number of rows a query answers on a database file of the network directory; -1 when it
// cannot run.
int rowCount(const std::string &path, const std::string &sql)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return -1;
    sqlite3_busy_timeout(db, 5000);
    int rows = 0;
    const bool ok = sqlite3_exec(
                        db, sql.c_str(),
                        [](void *count, int, char **, char **) {
                            ++*static_cast<int *>(count);
                            return 0;
                        },
                        &rows, nullptr)
        == SQLITE_OK;
    sqlite3_close(db);
    return ok ? rows : -1;
}

} // namespace

class CoreAssetsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sentFileArrivesWithItsContent_data();
    void sentFileArrivesWithItsContent();
    void receivedFileIsCopiedIntoTheFilesTree_data();
    void receivedFileIsCopiedIntoTheFilesTree();
    void pastedImageBytesArrive_data();
    void pastedImageBytesArrive();
    void refusalsStoreNothing_data();
    void refusalsStoreNothing();
    void forwardedFileGoesWithACopy();
    void blockedSendersFileDoesNotArrive();
    void damagedUploadFailsAndIsFetchedAgain();
    void floodOfFilesLeavesTheDisksReserve();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    Json call(const std::string &method, const std::string &params = {})
    {
        return core().call(method, params);
    }
    std::optional<std::string> waitEvent(const std::string &name, int timeoutMs);
    // The first message pushed from this sender within the time; pushes of others' messages
    // (our own sent ones' receipts, say) are passed over.
    std::optional<Json> waitMessageFrom(const std::string &senderId, int timeoutMs);
    void drainEvents();
    // Calls a method as the client does and collects our asset messages pushed until its answer.
    Json callAsync(const std::string &method, const std::string &params, const std::string *bytes,
        std::vector<Json> &pushed);
    std::string assetPath(const std::string &userDir, const Json &message) const;
    int storedFiles() const;
    int messageCount(const std::string &chatId);
    std::string fillIn(QString text) const;

    QTemporaryDir _root;
    EventClient _events;
    PeerProcess _bob;
    PeerProcess _cleo;
    std::string _me;
    std::string _meDir;
    std::string _group;
    std::string _lostGroup;
};

std::optional<std::string> CoreAssetsTest::waitEvent(const std::string &name, int timeoutMs)
{
    return _events.waitForEvent(name, timeoutMs);
}

std::optional<Json> CoreAssetsTest::waitMessageFrom(const std::string &senderId, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        EventClient::Frame frame;
        if (_events.read(frame, std::max(1, left)) != EventClient::Read::Frame)
            continue;
        if (frame.name() != "chatMessageNew")
            continue;
        for (const Json &m : Json::parse(frame.payload()))
            if (m["sender_id"] == senderId)
                return m;
    }
    return std::nullopt;
}

void CoreAssetsTest::drainEvents()
{
    _events.drain();
}

Json CoreAssetsTest::callAsync(const std::string &method, const std::string &params,
    const std::string *bytes, std::vector<Json> &pushed)
{
    const std::string requestId = bytes ? core().callComplexAsync(method, params, *bytes)
                                        : core().callAsync(method, params);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        EventClient::Frame frame;
        if (_events.read(frame, 1000) != EventClient::Read::Frame)
            continue;
        if (frame.name() == "chatMessageNew") {
            for (const Json &m : Json::parse(frame.payload()))
                if (m["sender_id"] == _me)
                    pushed.push_back(m);
        } else if (frame.name() == "apiResponse") {
            const Json payload = Json::parse(frame.payload());
            if (payload["request_id"] == requestId)
                return payload["result"];
        }
    }
    return Json();
}

std::string CoreAssetsTest::assetPath(const std::string &userDir, const Json &message) const
{
    const std::string id = message["asset_file_id"];
    return userDir + "/files/" + id.substr(0, 2) + "/" + id.substr(2, 2) + "/" + id
        + partOf(message).value("file_ext", "");
}

int CoreAssetsTest::storedFiles() const
{
    int n = 0;
    QDirIterator it(QString::fromStdString(_meDir + "/files"),
        QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

int CoreAssetsTest::messageCount(const std::string &chatId)
{
    return int(
        call(M::History::page.name, Json {{"chat_id", chatId}, {"limit", 1000}}.dump())["data"]
            .size());
}

std::string CoreAssetsTest::fillIn(QString text) const
{
    return text.replace("{dir}", _root.path())
        .replace("{bob}", _bob.userId())
        .replace("{cleo}", _cleo.userId())
        .replace("{me}", QString::fromStdString(_me))
        .replace("{group}", QString::fromStdString(_group))
        .replace("{lost}", QString::fromStdString(_lostGroup))
        .toStdString();
}

void CoreAssetsTest::initTestCase()
{
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    const QString network = _root.filePath("net");
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());
    _meDir = _root.filePath("me").toStdString() + "/prod/users/" + _me;
    QVERIFY(_bob.start(_root.filePath("bob"), network, "Bob"));
    QVERIFY(_cleo.start(_root.filePath("cleo"), network, "Cleo"));

    // Bob is a friend; Cleo is Bob's friend and a stranger here.
    JSON_COMPARE(_bob.run("add " + _me)["code"], 0);
    QVERIFY(waitEvent("friendRequest", 3000).has_value());
    JSON_COMPARE(call(M::Contacts::acceptFriend.name, _bob.userIdUtf8())["code"], 0);
    JSON_COMPARE(
        _bob.run("wait friendRequestAccept 3000")["payload"], "Ada accepted your friend request");
    JSON_COMPARE(_cleo.run("add " + _bob.userIdUtf8())["code"], 0);
    JSON_COMPARE(_bob.run("wait friendRequest 3000")["payload"], _cleo.userIdUtf8());
    JSON_COMPARE(_bob.run("accept " + _cleo.userIdUtf8())["accepted"][0]["result"]["code"], 0);
    JSON_COMPARE(
        _cleo.run("wait friendRequestAccept 3000")["payload"], "Bob accepted your friend request");

    const Json group = call(M::Groups::create.name,
        Json {{"group_name", "Files"}, {"group_avatar", ""}, {"description", ""},
            {"invited_members", Json::array({_bob.userIdUtf8()})}}
            .dump());
    JSON_COMPARE(group["code"], 0);
    _group = group["data"]["local_group_id"];
    JSON_COMPARE(_bob.run("wait groupInviteReceived 3000")["payload"]["group_name"], "Files");
    // A group known here whose membership the directory no longer has.
    const Json lost = call(M::Groups::create.name,
        Json {{"group_name", "Gone"}, {"group_avatar", ""}, {"description", ""},
            {"invited_members", Json::array()}}
            .dump());
    JSON_COMPARE(lost["code"], 0);
    _lostGroup = lost["data"]["local_group_id"];
    QVERIFY(execSql(network.toStdString() + "/network.db",
        "DELETE FROM group_members WHERE group_id = '" + _lostGroup + "'"));

    writeFile(_root.filePath("photo.png").toStdString(), png(640, 480));
    QDir().mkpath(_root.filePath("folder.png"));
    drainEvents();
}

void CoreAssetsTest::sentFileArrivesWithItsContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("convType");
    QTest::addColumn<QString>("extra"); // more request keys, as JSON
    // The content part, without "file_url"; "{size}" stands for the file's size.
    QTest::addColumn<QString>("part");
    auto b = [](const std::string &s) { return QByteArray::fromStdString(s); };
    QTest::newRow("png") << "a.png" << b(png(640, 480)) << "image"
                         << "P"
                         << "{}"
                         << R"({"width":640,"height":480,"file_ext":".png","file_size":"{size}"})";
    QTest::newRow("jpeg named png") << "b.png" << b(jpeg(1920, 1080)) << "image"
                                    << "P"
                                    << R"({"original":true})"
                                    << R"({"width":1920,"height":1080,"file_ext":".jpg",)"
                                       R"("file_size":"{size}"})";
    QTest::newRow("gif") << "c.gif" << b(gif(3, 2)) << "image"
                         << "P"
                         << "{}"
                         << R"({"width":3,"height":2,"file_ext":".gif","file_size":"{size}"})";
    QTest::newRow("webp")
        << "d.webp" << b(webpExtended(5000, 3000)) << "image"
        << "P"
        << "{}"
        << R"({"width":5000,"height":3000,"file_ext":".webp","file_size":"{size}"})";
    QTest::newRow("pdf file") << "Report 2026.PDF" << b("%PDF-1.7\nbody\n") << "file"
                              << "P"
                              << "{}"
                              << R"({"file_name":"Report 2026.PDF","file_ext":".pdf",)"
                                 R"("file_size":"{size}","mime_type":"application/pdf"})";
    QTest::newRow("text file") << "notes" << b("just words\n") << "file"
                               << "P"
                               << "{}"
                               << R"({"file_name":"notes","file_ext":"","file_size":"{size}",)"
                                  R"("mime_type":"text/plain"})";
    QTest::newRow("empty file")
        << "empty.bin" << QByteArray() << "file"
        << "P"
        << "{}"
        << R"({"file_name":"empty.bin","file_ext":".bin","file_size":"{size}",)"
           R"("mime_type":"application/octet-stream"})";
    // More than two chunks, the last one partial.
    QTest::newRow("large file")
        << "big.dat" << b(noise(2 * 1024 * 1024 + 12345)) << "file"
        << "P"
        << "{}"
        << R"({"file_name":"big.dat","file_ext":".dat",)"
           R"("file_size":"{size}","mime_type":"application/octet-stream"})";
    QTest::newRow("voice")
        << "note.m4a"
        << b(std::string("\0\0\0\x18"
                         "ftypM4A rest",
               16))
        << "voice"
        << "P"
        << R"({"duration":7,"effect":"robot"})"
        << R"({"file_ext":".m4a","duration":7,"file_size":"{size}","effect":"robot"})";
    QTest::newRow("voice without effect")
        << "note2.m4a"
        << b(std::string("\0\0\0\x18"
                         "ftypM4A rest",
               16))
        << "voice"
        << "P"
        << R"({"duration":2,"effect":""})"
        << R"({"file_ext":".m4a","duration":2,"file_size":"{size}","effect":"original"})";
    QTest::newRow("video") << "clip.MP4"
                           << b(std::string("\0\0\0\x18"
                                            "ftypisom",
                                  12))
                           << "video"
                           << "P"
                           << R"({"duration":3})"
                           << R"({"duration":3000,"width":0,"height":0,"thumbnail":"",)"
                              R"("file_ext":".mp4","file_size":"{size}","orientation":0})";
    QTest::newRow("group image")
        << "g.png" << b(png(2, 3)) << "image"
        << "G"
        << "{}"
        << R"({"width":2,"height":3,"file_ext":".png","file_size":"{size}"})";
}

// The pushes of this message's own sending: a delivered receipt pushes a message again (this
// one, or an earlier one) whenever it comes, and those are left out.
static std::vector<Json> sendingPushes(const std::vector<Json> &pushed, const Json &mine)
{
    std::vector<Json> sending;
    for (const Json &p : pushed)
        if (p["client_message_id"] == mine["client_message_id"]
            && p.value("delivered_at", std::int64_t(0)) == 0)
            sending.push_back(p);
    return sending;
}

void CoreAssetsTest::sentFileArrivesWithItsContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, kind);
    QFETCH(QString, convType);
    QFETCH(QString, extra);
    QFETCH(QString, part);
    const std::string path = _root.filePath(name).toStdString();
    writeFile(path, bytes.toStdString());
    const std::string chatId = convType == "G" ? _group : _bob.userIdUtf8();
    Json request = {{"conv_type", convType.toStdString()}, {"chat_id", chatId}, {"file_path", path},
        {"content_type", kind.toStdString()}, {"original", false}, {"duration", 0}, {"effect", ""}};
    request.update(Json::parse(extra.toStdString()));
    drainEvents();
    _bob.run("drain");

    std::vector<Json> pushed;
    const Json answer = callAsync(M::Chat::sendAsset.name, request.dump(), nullptr, pushed);
    JSON_COMPARE(answer["code"], 0);
    const Json mine = answer["data"];
    JSON_COMPARE(mine["chat_id"], chatId);
    JSON_COMPARE(mine["chat_type"], convType.toStdString());
    JSON_COMPARE(mine["content_type"], kind.toStdString());
    JSON_COMPARE(mine["status"], "sent");
    JSON_COMPARE(mine["asset_status"], "done");
    JSON_COMPARE(partOf(mine), expectedPart(part, bytes.size()));
    QVERIFY(fileUrlOf(mine).rfind("asset:", 0) == 0);
    // The sender's screen sees the upload, then the sent message. The receiver's delivered
    // receipts push messages again at any time (this one, or an earlier row's): those are
    // left out here.
    const std::vector<Json> sending = sendingPushes(pushed, mine);
    QCOMPARE(sending.size(), std::size_t(2));
    JSON_COMPARE(sending[0]["asset_status"], "uploading");
    JSON_COMPARE(sending[0]["status"], "sending");
    JSON_COMPARE(sending[1], mine);
    // The sender's own copy is where the client looks for it.
    QCOMPARE(readFile(assetPath(_meDir, mine)), bytes.toStdString());

    const Json arrived = _bob.run("wait-asset 5000");
    QVERIFY2(arrived.contains("assets"), arrived.dump().c_str());
    const Json theirs = arrived["payload"][0];
    JSON_COMPARE(theirs["sender_id"], _me);
    JSON_COMPARE(theirs["client_message_id"], mine["client_message_id"]);
    JSON_COMPARE(theirs["chat_id"], convType == "G" ? _group : _me);
    JSON_COMPARE(theirs["content_type"], kind.toStdString());
    JSON_COMPARE(theirs["content"], mine["content"]);
    JSON_COMPARE(theirs["asset_status"], "done");
    QVERIFY(theirs["asset_file_id"] != mine["asset_file_id"]);
    const Json copy = arrived["assets"][0];
    JSON_COMPARE(copy["readable"], true);
    QCOMPARE(readFile(copy["local_path"]), bytes.toStdString());
}

void CoreAssetsTest::receivedFileIsCopiedIntoTheFilesTree_data()
{
    // Bob's action: {me}, {group}, {path} (the file written from the row's bytes).
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("convType");
    QTest::newRow("image") << "from-bob.png" << QByteArray::fromStdString(png(7, 9))
                           << "send-file {me} {path} image"
                           << "P";
    QTest::newRow("file") << "from-bob.csv" << QByteArray("a,b\n1,2\n") << "send-file {me} {path}"
                          << "P";
    QTest::newRow("group file") << "to-group.txt" << QByteArray("hello group")
                                << "send-group-file {group} {path} file"
                                << "G";
    QTest::newRow("pasted image") << "pasted.png" << QByteArray::fromStdString(gif(4, 4))
                                  << "send-image-bytes P {me} {path}"
                                  << "P";
}

void CoreAssetsTest::receivedFileIsCopiedIntoTheFilesTree()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, action);
    QFETCH(QString, convType);
    const std::string path = _root.filePath(name).toStdString();
    writeFile(path, bytes.toStdString());
    drainEvents();
    const Json sent = _bob.run(fillIn(action.replace("{path}", QString::fromStdString(path))));
    JSON_COMPARE(sent["code"], 0);

    // First the message with its file on the way, then the fetched file.
    std::vector<Json> statuses;
    Json fetched;
    bool progress = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline && (fetched.is_null() || !progress)) {
        EventClient::Frame frame;
        if (_events.read(frame, 500) != EventClient::Read::Frame)
            continue;
        if (frame.name() == "assetDownloadProgress") {
            const Json p = Json::parse(frame.payload());
            progress = p["client_message_id"] == sent["data"]["client_message_id"]
                && p["asset_status"] == "done";
        }
        if (frame.name() != "chatMessageNew")
            continue;
        for (const Json &m : Json::parse(frame.payload())) {
            if (m["client_message_id"] != sent["data"]["client_message_id"])
                continue;
            statuses.push_back(m["asset_status"]);
            if (m["asset_status"] == "done")
                fetched = m;
        }
    }
    JSON_COMPARE(statuses, Json::array({"downloading", "done"}));
    QVERIFY(progress);
    JSON_COMPARE(fetched["chat_id"], convType == "G" ? _group : _bob.userIdUtf8());
    JSON_COMPARE(fetched["content"], sent["data"]["content"]);
    QCOMPARE(readFile(assetPath(_meDir, fetched)), bytes.toStdString());
    // The stored message agrees with what was pushed.
    const Json history = call(
        M::History::page.name, Json {{"chat_id", fetched["chat_id"]}, {"limit", 1}}.dump())["data"];
    JSON_COMPARE(history[0], fetched);
    // Nothing is left to fetch again.
    JSON_COMPARE(call(M::Chat::retryDownload.name,
                     Json {{"client_message_id", fetched["client_message_id"]},
                         {"sender_id", _bob.userIdUtf8()}}
                         .dump())["code"],
        400);
}

void CoreAssetsTest::pastedImageBytesArrive_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("convType");
    QTest::addColumn<QString>("part");
    QTest::newRow("pasted png")
        << QByteArray::fromStdString(png(100, 50)) << ".png"
        << "P"
        << R"({"width":100,"height":50,"file_ext":".png","file_size":"{size}"})";
    QTest::newRow("inserted jpeg") << QByteArray::fromStdString(jpeg(12, 34)) << ".jpg"
                                   << "P"
                                   << R"({"width":12,"height":34,"file_ext":".jpg",)"
                                      R"("file_size":"{size}"})";
    // The bytes decide the format, whatever the caller guessed.
    QTest::newRow("webp said to be jpeg") << QByteArray::fromStdString(webpLossless(9, 8)) << ".jpg"
                                          << "G"
                                          << R"({"width":9,"height":8,"file_ext":".webp",)"
                                             R"("file_size":"{size}"})";
}

void CoreAssetsTest::pastedImageBytesArrive()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, ext);
    QFETCH(QString, convType);
    QFETCH(QString, part);
    const std::string chatId = convType == "G" ? _group : _bob.userIdUtf8();
    drainEvents();
    _bob.run("drain");
    std::vector<Json> pushed;
    const std::string raw = bytes.toStdString();
    const Json answer = callAsync(M::Chat::sendImageBytes.name,
        Json {
            {"ext", ext.toStdString()}, {"chat_id", chatId}, {"conv_type", convType.toStdString()}}
            .dump(),
        &raw, pushed);
    JSON_COMPARE(answer["code"], 0);
    const Json mine = answer["data"];
    JSON_COMPARE(mine["content_type"], "image");
    JSON_COMPARE(mine["asset_status"], "done");
    JSON_COMPARE(partOf(mine), expectedPart(part, bytes.size()));
    // Delivered receipts push messages again at any time: only this message's sending counts.
    QCOMPARE(sendingPushes(pushed, mine).size(), std::size_t(2));
    QCOMPARE(readFile(assetPath(_meDir, mine)), raw);

    const Json arrived = _bob.run("wait-asset 5000");
    QVERIFY2(arrived.contains("assets"), arrived.dump().c_str());
    JSON_COMPARE(arrived["payload"][0]["content"], mine["content"]);
    QCOMPARE(readFile(arrived["assets"][0]["local_path"]), raw);
}

void CoreAssetsTest::refusalsStoreNothing_data()
{
    // {dir} the test's folder (photo.png, folder.png/ inside), {bob} a friend, {cleo} a
    // stranger, {group} a group with Bob, {lost} a group whose membership is gone.
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QByteArray>("bytes"); // raw-bytes calls only
    QTest::addColumn<int>("code");
    const QString send = M::Chat::sendAsset.name;
    const QString raw = M::Chat::sendImageBytes.name;
    auto asset = [](const QString &conv, const QString &chat, const QString &path,
                     const QString &kind) {
        return QString(R"({"conv_type":"%1","chat_id":"%2","file_path":"%3","content_type":"%4",)"
                       R"("original":false,"duration":0,"effect":""})")
            .arg(conv, chat, path, kind);
    };
    const QByteArray none;
    QTest::newRow("relative path")
        << send << asset("P", "{bob}", "photo.png", "image") << none << 400;
    QTest::newRow("missing file") << send << asset("P", "{bob}", "{dir}/nope.png", "image") << none
                                  << 400;
    QTest::newRow("directory") << send << asset("P", "{bob}", "{dir}/folder.png", "file") << none
                               << 400;
    QTest::newRow("fifo") << send << asset("P", "{bob}", "{dir}/pipe", "file") << none << 400;
    QTest::newRow("unreadable") << send << asset("P", "{bob}", "{dir}/locked.png", "image") << none
                                << 400;
    QTest::newRow("larger than 100 MiB")
        << send << asset("P", "{bob}", "{dir}/huge.bin", "file") << none << 413;
    QTest::newRow("not an image") << send << asset("P", "{bob}", "{dir}/fake.png", "image") << none
                                  << 400;
    QTest::newRow("voice that is text")
        << send << asset("P", "{bob}", "{dir}/fake.m4a", "voice") << none << 400;
    QTest::newRow("unknown kind") << send << asset("P", "{bob}", "{dir}/photo.png", "sticker")
                                  << none << 400;
    QTest::newRow("bad conv type")
        << send << asset("Q", "{bob}", "{dir}/photo.png", "image") << none << 400;
    QTest::newRow("unknown user") << send
                                  << asset("P", "4Unknown111111111111111111111111111111111",
                                         "{dir}/photo.png", "image")
                                  << none << 400;
    QTest::newRow("not a friend") << send << asset("P", "{cleo}", "{dir}/photo.png", "image")
                                  << none << 400;
    QTest::newRow("to oneself") << send << asset("P", "{me}", "{dir}/photo.png", "image") << none
                                << 400;
    QTest::newRow("unknown group")
        << send << asset("G", "gnope", "{dir}/photo.png", "image") << none << 400;
    QTest::newRow("not a member") << send << asset("G", "{lost}", "{dir}/photo.png", "image")
                                  << none << 400;
    QTest::newRow("duration as text")
        << send
        << R"({"conv_type":"P","chat_id":"{bob}","file_path":"{dir}/photo.png",)"
           R"("content_type":"voice","original":false,"duration":"7","effect":""})"
        << none << 400;
    QTest::newRow("missing path") << send
                                  << R"({"conv_type":"P","chat_id":"{bob}","content_type":"file"})"
                                  << none << 400;
    const QByteArray image = QByteArray::fromStdString(png(4, 4));
    QTest::newRow("bytes bad ext")
        << raw << R"({"ext":".exe","chat_id":"{bob}","conv_type":"P"})" << image << 400;
    QTest::newRow("bytes empty") << raw << R"({"ext":".png","chat_id":"{bob}","conv_type":"P"})"
                                 << QByteArray("") << 400;
    QTest::newRow("bytes not an image")
        << raw << R"({"ext":".png","chat_id":"{bob}","conv_type":"P"})" << QByteArray("GIF8")
        << 400;
    QTest::newRow("bytes to a stranger")
        << raw << R"({"ext":".png","chat_id":"{cleo}","conv_type":"P"})" << image << 400;
    QTest::newRow("bytes without a buffer")
        << raw << R"({"ext":".png","chat_id":"{bob}","conv_type":"P"})" << QByteArray() << 400;
}

void CoreAssetsTest::refusalsStoreNothing()
{
    QFETCH(QString, method);
    QFETCH(QString, params);
    QFETCH(QByteArray, bytes);
    QFETCH(int, code);
    if (QByteArray(QTest::currentDataTag()) == "unreadable" && ::geteuid() == 0)
        QSKIP("root reads every file");
    writeFile(_root.filePath("fake.png").toStdString(), "not a picture");
    writeFile(_root.filePath("fake.m4a").toStdString(), "not a sound");
    writeFile(_root.filePath("locked.png").toStdString(), png(1, 1));
    ::chmod(_root.filePath("locked.png").toUtf8().constData(), 0);
    ::mkfifo(_root.filePath("pipe").toUtf8().constData(), 0600);
    {
        QFile huge(_root.filePath("huge.bin"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        QVERIFY(huge.resize(100 * 1024 * 1024 + 1));
    }
    const int files = storedFiles();
    const int toBob = messageCount(_bob.userIdUtf8());
    const int toGroup = messageCount(_group);
    std::set<std::string> known;
    for (const std::string &chat : {_bob.userIdUtf8(), _group})
        for (const Json &m :
            call(M::History::page.name, Json {{"chat_id", chat}, {"limit", 1000}}.dump())["data"])
            known.insert(m.value("client_message_id", std::string()));
    drainEvents();

    const std::string text = fillIn(params);
    const bool isRaw = method.endsWith("RawBytes");
    const Json answer = isRaw && !bytes.isNull()
        ? core().callComplex(method.toStdString(), text, bytes.toStdString())
        : call(method.toStdString(), text);
    JSON_COMPARE(answer["code"], code);
    QVERIFY(!answer["message"].get<std::string>().empty());
    QCOMPARE(storedFiles(), files);
    QCOMPARE(messageCount(_bob.userIdUtf8()), toBob);
    QCOMPARE(messageCount(_group), toGroup);
    // Nothing new is pushed; an earlier message may come again with its delivery receipt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        EventClient::Frame frame;
        if (_events.read(frame, std::max(1, left)) != EventClient::Read::Frame
            || frame.name() != "chatMessageNew")
            continue;
        for (const Json &m : Json::parse(frame.payload()))
            QVERIFY2(known.count(m.value("client_message_id", std::string())), m.dump().c_str());
    }
}

void CoreAssetsTest::forwardedFileGoesWithACopy()
{
    const std::string path = _root.filePath("forward-me.gif").toStdString();
    writeFile(path, gif(6, 6));
    const Json sent = call(M::Chat::sendAsset.name,
        Json {{"conv_type", "P"}, {"chat_id", _bob.userIdUtf8()}, {"file_path", path},
            {"content_type", "image"}, {"original", false}, {"duration", 0}, {"effect", ""}}
            .dump());
    JSON_COMPARE(sent["code"], 0);
    const Json mine = sent["data"];
    JSON_COMPARE(
        _bob.run("wait-asset 5000")["payload"][0]["client_message_id"], mine["client_message_id"]);

    // A file that is not stored here is refused before anything is sent.
    auto forward = [&](const Json &message) {
        return call(M::Chat::forward.name,
            Json {{"messages", Json::array({message})}, {"user_ids", Json::array()},
                {"local_group_ids", Json::array({_group})}}
                .dump());
    };
    const int before = messageCount(_group);
    for (const char *id : {"../../../etc/passwd", "0123456789abcdef0123456789abcdef"}) {
        Json bad = mine;
        bad["asset_file_id"] = id;
        JSON_COMPARE(forward(bad)["code"], 400);
    }
    QCOMPARE(messageCount(_group), before);

    _bob.run("drain");
    JSON_COMPARE(forward(mine)["code"], 0);
    const Json arrived = _bob.run("wait-asset 5000");
    QVERIFY2(arrived.contains("assets"), arrived.dump().c_str());
    const Json theirs = arrived["payload"][0];
    JSON_COMPARE(theirs["chat_id"], _group);
    JSON_COMPARE(partOf(theirs), partOf(mine));
    QVERIFY(fileUrlOf(theirs) != fileUrlOf(mine));
    JSON_COMPARE(Json::parse(theirs["metadata"].get<std::string>())["forwarded"], true);
    QCOMPARE(readFile(arrived["assets"][0]["local_path"]), gif(6, 6));
}

void CoreAssetsTest::blockedSendersFileDoesNotArrive()
{
    _bob.run("drain");
    JSON_COMPARE(call(M::Contacts::changeRelationshipStatus.name,
                     Json {{"user_id", _bob.userIdUtf8()}, {"status", 2}}.dump())["code"],
        0);
    // Blocking ends the friendship on Bob's side too: he can no longer send here directly.
    JSON_COMPARE(_bob.run("wait friendRelationshipChanged 3000")["payload"], _me);
    const std::string path = _root.filePath("while-blocked.png").toStdString();
    writeFile(path, png(5, 5));
    JSON_COMPARE(_bob.run("send-file " + _me + " " + path)["code"], 400);
    // Through the group it still goes out, and is dropped here.
    const int files = storedFiles();
    const int messages = messageCount(_group);
    drainEvents();
    JSON_COMPARE(_bob.run("send-group-file " + _group + " " + path)["code"], 0);
    QVERIFY(!waitMessageFrom(_bob.userIdUtf8(), 500).has_value());
    QCOMPARE(storedFiles(), files);
    QCOMPARE(messageCount(_group), messages);
    // Sending to someone one has blocked is refused.
    JSON_COMPARE(
        call(M::Chat::sendAsset.name,
            Json {{"conv_type", "P"}, {"chat_id", _bob.userIdUtf8()}, {"file_path", path},
                {"content_type", "image"}, {"original", false}, {"duration", 0}, {"effect", ""}}
                .dump())["code"],
        400);

    JSON_COMPARE(call(M::Contacts::batchUnblock.name,
                     Json {{"user_ids", Json::array({_bob.userIdUtf8()})}}.dump())["code"],
        0);
    JSON_COMPARE(_bob.run("send-group-file " + _group + " " + path)["code"], 0);
    QVERIFY(waitMessageFrom(_bob.userIdUtf8(), 2000).has_value());
    // Friends again, files go directly once more.
    JSON_COMPARE(call(M::Contacts::addFriend.name,
                     Json {{"chat_id", _bob.userIdUtf8()}, {"message", ""}}.dump())["code"],
        0);
    JSON_COMPARE(_bob.run("wait friendRequest 3000")["payload"], _me);
    JSON_COMPARE(_bob.run("accept " + _me)["accepted"][0]["result"]["code"], 0);
    QVERIFY(waitEvent("friendRequestAccept", 3000).has_value());
    drainEvents();
    JSON_COMPARE(_bob.run("send-file " + _me + " " + path)["code"], 0);
    QVERIFY(waitMessageFrom(_bob.userIdUtf8(), 2000).has_value());
}

void CoreAssetsTest::damagedUploadFailsAndIsFetchedAgain()
{
    // Cleo is away while Bob sends her a file, and its sealed bytes are tampered with.
    _cleo.stop();
    const std::string original = noise(1500000);
    const std::string path = _root.filePath("for-cleo.bin").toStdString();
    writeFile(path, original);
    const Json sent = _bob.run("send-file " + _cleo.userIdUtf8() + " " + path);
    JSON_COMPARE(sent["code"], 0);
    const std::string assetId = fileUrlOf(sent["data"]).substr(std::string("asset:").size());
    const std::string netDb = _root.filePath("net/network.db").toStdString();
    QVERIFY(execSql(netDb,
        "CREATE TABLE kept AS SELECT * FROM asset_chunks WHERE asset_id = '" + assetId
            + "' AND idx = 1"));
    QVERIFY(execSql(netDb,
        "UPDATE asset_chunks SET data = randomblob(length(data))"
        " WHERE asset_id = '"
            + assetId + "' AND idx = 1"));

    QVERIFY(_cleo.start(_root.filePath("cleo"), _root.filePath("net"), "Cleo"));
    const Json failed = _cleo.run("wait-asset 5000");
    QVERIFY2(failed.contains("assets"), failed.dump().c_str());
    const Json message = failed["payload"][0];
    JSON_COMPARE(message["asset_status"], "failed");
    const Json metadata = Json::parse(message["metadata"].get<std::string>());
    QVERIFY(!metadata["asset"]["failed_err"].get<std::string>().empty());
    JSON_COMPARE(failed["assets"][0]["readable"], false);

    // The bytes are whole again: asking once more fetches them.
    QVERIFY(execSql(netDb,
        "UPDATE asset_chunks SET data = (SELECT data FROM kept)"
        " WHERE asset_id = '"
            + assetId + "' AND idx = 1; DROP TABLE kept"));
    const Json retried = _cleo.runCall(M::Chat::retryDownload,
        Json {{"client_message_id", message["client_message_id"]},
            {"sender_id", _bob.userIdUtf8()}}
              .dump());
    JSON_COMPARE(retried["code"], 0);
    JSON_COMPARE(retried["data"]["asset_status"], "done");
    const Json pushed = _cleo.run("wait-asset 3000");
    JSON_COMPARE(pushed["payload"][0]["asset_status"], "done");
    QCOMPARE(readFile(pushed["assets"][0]["local_path"]), original);
    // Delivered to its only recipient: its sealed bytes are gone from the directory.
    QCOMPARE(rowCount(netDb, "SELECT 1 FROM asset_chunks WHERE asset_id = '" + assetId + "'"), 0);
    QCOMPARE(rowCount(netDb, "SELECT 1 FROM assets WHERE asset_id = '" + assetId + "'"), 0);
}

// A friend sends many files to a small disk: none is fetched by itself past the disk's reserve
// (the larger of 1 GiB and 5 %), each waits for a tap and says why, and the texts between them
// all arrive. A tap fetches a file that leaves the disk's last share (the larger of 16 MiB and
// 1 %) free, and is refused with the disk's reason when it would not; with room again, files are
// fetched by themselves.
void CoreAssetsTest::floodOfFilesLeavesTheDisksReserve()
{
    constexpr std::int64_t kMiB = 1024 * 1024;
    core().setDiskSpace(64 * kMiB, 64 * kMiB);
    const int filesBefore = storedFiles();
    std::vector<std::string> files;
    std::vector<std::string> texts;
    for (int i = 0; i < 8; ++i) {
        const std::string path = _root.filePath("flood-" + QString::number(i) + ".bin").toStdString();
        writeFile(path, noise(std::size_t(kMiB) + std::size_t(i)));
        const Json file = _bob.run(fillIn("send-file {me} " + QString::fromStdString(path)));
        JSON_COMPARE(file["code"], 0);
        files.push_back(file["data"]["client_message_id"]);
        const Json text = _bob.run(fillIn("send {me} between the files " + QString::number(i)));
        JSON_COMPARE(text["code"], 0);
        texts.push_back(text["data"]["client_message_id"]);
    }
    const auto stored = [&](const std::string &cmid) {
        const Json page = call(M::History::page.name,
            Json {{"chat_id", _bob.userIdUtf8()}, {"limit", 200}}.dump());
        for (const Json &m : page["data"])
            if (m["client_message_id"] == cmid)
                return m;
        return Json();
    };
    const auto waiting = [](const Json &m) {
        if (!m.is_object())
            return false;
        const Json metadata = Json::parse(m.value("metadata", ""), nullptr, false);
        return m.value("asset_status", "") == "failed" && metadata.is_object()
            && metadata.contains("asset") && metadata["asset"].value("reason", "") == "low_disk_space";
    };
    for (const std::string &cmid : texts)
        QTRY_VERIFY_WITH_TIMEOUT(stored(cmid).is_object(), 10000);
    for (const std::string &cmid : files)
        QTRY_VERIFY2_WITH_TIMEOUT(waiting(stored(cmid)), stored(cmid).dump().c_str(), 10000);
    QCOMPARE(storedFiles(), filesBefore);

    const auto tap = [&](const std::string &cmid) {
        return call(M::Chat::retryDownload.name,
            Json {{"client_message_id", cmid}, {"sender_id", _bob.userIdUtf8()}}.dump());
    };
    // Room for the file and the disk's last share: fetched.
    const Json fetched = tap(files[0]);
    JSON_COMPARE(fetched["code"], 0);
    JSON_COMPARE(fetched["data"]["asset_status"], "done");
    QCOMPARE(readFile(assetPath(_meDir, fetched["data"])), noise(std::size_t(kMiB)));
    // The file would take the disk's last share: refused, and it still waits with its reason.
    core().setDiskSpace(16 * kMiB + kMiB / 2, 64 * kMiB);
    const Json refused = tap(files[1]);
    JSON_COMPARE(refused["code"], 508);
    QVERIFY(waiting(stored(files[1])));
    QCOMPARE(storedFiles(), filesBefore + 2); // the fetched file and its link

    // Room again: a new file is fetched by itself.
    core().setDiskSpace(100 * 1024 * kMiB, 200 * 1024 * kMiB);
    const std::string path = _root.filePath("after-the-flood.bin").toStdString();
    writeFile(path, noise(1000));
    const Json after = _bob.run(fillIn("send-file {me} " + QString::fromStdString(path)));
    JSON_COMPARE(after["code"], 0);
    const std::string cmid = after["data"]["client_message_id"];
    const auto statusOf = [&](const std::string &id) {
        const Json m = stored(id);
        return m.is_object() ? m.value("asset_status", "") : std::string();
    };
    QTRY_COMPARE_WITH_TIMEOUT(statusOf(cmid), std::string("done"), 10000);
    core().setDiskSpace(-1, 0);
}

QUILLMERE_TEST(CoreAssetsTest)
#include "tst_core_assets.moc"
