// Video messages in the local core: the placeholder with its local copy, the finalize that sends
// the prepared file to a friend (quillmere-peer), a preparation that failed, the thumbnail of a
// sent video, and the refusals, which change nothing.

#include <fstream>
#include <set>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestRegistry.h"
#include "CoreLibrary.h"
#include "OwnAccount.h"
#include "JsonCompare.h"
#include "PeerProcess.h"
#include "CoreTestFiles.h"
#include "ImageBytes.h"

using coretest::readFile;
using coretest::writeFile;

namespace {

// Bytes that pass for an MP4 file by their head, with a body that does not repeat.
std::string mp4Bytes(std::size_t n, std::uint32_t seed)
{
    // The first 24 bytes are a fixed header with an explicit length, because it holds NUL bytes a
    // C string would stop at. The header is kept whole even when n is below 24.
    std::string out("\0\0\0\x18"
                    "ftypmp42\0\0\0\0mp42isom",
        24);
    // The rest comes from a xorshift generator started at seed, so equal seeds give equal files
    // and the tests use different seeds when two files must differ. Seed 0 would stay 0 and give a
    // tail of zero bytes.
    std::uint32_t x = seed;
    while (out.size() < n) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low byte of each state is appended, one byte per step, until the string reaches
        // n.
        out.push_back(char(x & 0xff));
    }
    return out;
}

// Message content is stored as JSON text, so it is parsed before its "video" member is read.
Json videoPart(const Json &message)
{
    return Json::parse(message["content"].get<std::string>())["video"];
}

} // namespace

class CoreVideoTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void placeholderThenFinalizeSendsTheVideo_data();
    void placeholderThenFinalizeSendsTheVideo();
    void initRefusalsStoreNothing_data();
    void initRefusalsStoreNothing();
    void finalizeRefusalsLeaveThePlaceholder_data();
    void finalizeRefusalsLeaveThePlaceholder();
    void failedPreparationMarksTheMessageAndDropsTheCopy();
    void thumbnailOfASentVideo();
    void everyKindOfMessageTakesOneFormOfId();

private:
    // Sends params to the loaded core as JSON text and returns its parsed answer, which carries
    // "code" and then "data" or, on refusals, "message".
    Json call(const std::string &method, const Json &params)
    {
        return CoreLibrary::get().call(method, params.dump());
    }
    // Starts a video placeholder with fixed media values, duration 2000 and 320 by 240, which
    // later checks compare against. An empty chatId means Bob's chat.
    Json init(const std::string &path, const std::string &chatId = {});
    // Counts every file below Ada's files folder, hidden and system ones included, so refusals can
    // be shown to leave no copy behind.
    int storedFiles() const;
    // A single page with limit 1000 is taken as the whole history with Bob, which holds while the
    // tests store fewer messages than that.
    int messageCount();
    // Finds a message in Bob's chat by its client id. Returns an empty object when the message is
    // absent or the page holds no data list.
    Json messageOf(const std::string &clientMessageId);

    // Holds every account folder, Bob's folder, the "net" folder and the test files.
    QTemporaryDir _root;
    EventClient _events;
    // Bob runs in his own process; run() sends it one command line and returns its JSON answer.
    PeerProcess _bob;
    std::string _me;
    // Ada's user folder; stored copies live below its files folder.
    std::string _meDir;
    // The 300000-byte source video every placeholder is made from; it must stay unchanged, as the
    // first test checks.
    std::string _source;
};

Json CoreVideoTest::init(const std::string &path, const std::string &chatId)
{
    // conv_type "P" with Bob's id addresses the private chat with Bob.
    return call(M::Chat::initVideo.name,
        Json {{"conv_type", "P"}, {"chat_id", chatId.empty() ? _bob.userIdUtf8() : chatId},
            {"file_path", path}, {"duration", 2000}, {"width", 320}, {"height", 240}});
}

int CoreVideoTest::storedFiles() const
{
    int n = 0;
    // QDir::Files alone would skip hidden and system files, so those flags are added to count
    // every stored file.
    QDirIterator it(QString::fromStdString(_meDir + "/files"),
        QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

int CoreVideoTest::messageCount()
{
    return int(call(M::History::page.name, Json {{"chat_id", _bob.userIdUtf8()}, {"limit", 1000}})["data"]
                   .size());
}

Json CoreVideoTest::messageOf(const std::string &clientMessageId)
{
    const Json page = call(M::History::page.name, Json {{"chat_id", _bob.userIdUtf8()}, {"limit", 1000}});
    // A page without a data list is logged with its full answer, so a failing lookup shows why.
    if (!page.contains("data") || !page["data"].is_array())
        qWarning("%s: %s", M::History::page.name, page.dump().c_str());
    else
        for (const Json &m : page["data"])
            if (m["client_message_id"] == clientMessageId)
                return m;
    return Json::object();
}

void CoreVideoTest::initTestCase()
{
    // load() yields an empty value on success, and every later call depends on the library being
    // loaded.
    QVERIFY(CoreLibrary::load().empty());
    QVERIFY(_root.isValid());
    _me = startOwnAccount(_root, _events, "Ada");
    QVERIFY(!_me.empty());
    // Ada's user folder lies under the "me" folder her account was started in.
    _meDir = _root.filePath("me").toStdString() + "/prod/users/" + _me;
    // Bob's core gets its own folder and the "net" folder.
    QVERIFY(_bob.start(_root.filePath("bob"), _root.filePath("net"), "Bob"));
    // The order matters: Bob sends the request, Ada sees the friendRequest event and accepts, and
    // Bob waits for the acceptance. As a result, every later test sends to a friend, while the "a
    // stranger" row uses an id that is not one.
    JSON_COMPARE(_bob.run("add " + _me)["code"], 0);
    QVERIFY(_events.waitForEvent("friendRequest", 3000).has_value());
    JSON_COMPARE(CoreLibrary::get().call(M::Contacts::acceptFriend.name, _bob.userIdUtf8())["code"], 0);
    // The payload is the English sentence from friendRequestAccepted, with Ada's name put in.
    JSON_COMPARE(
        _bob.run("wait friendRequestAccept 3000")["payload"], "Ada accepted your friend request");
    _source = _root.filePath("holiday.mp4").toStdString();
    // Seed 7 fixes the source bytes; the compressed case uses seed 99, so the sent file differs
    // from the copy.
    writeFile(_source, mp4Bytes(300000, 7));
}

// Each row picks which file the finalize sends and whether it overrides the placeholder's media
// values.
void CoreVideoTest::placeholderThenFinalizeSendsTheVideo_data()
{
    QTest::addColumn<bool>("compressed"); // another file is sent than the local copy
    QTest::addColumn<bool>("described"); // the finalize carries the media information
    QTest::newRow("the copy itself, described") << false << true;
    QTest::newRow("a compressed file, described") << true << true;
    QTest::newRow("the copy, without media information") << false << false;
}

void CoreVideoTest::placeholderThenFinalizeSendsTheVideo()
{
    QFETCH(bool, compressed);
    QFETCH(bool, described);
    const std::string before = readFile(_source);
    // Events left over from earlier tests are dropped, so the chatMessageNew wait below is not met
    // by an old event.
    _events.drain();
    const Json placeholder = init(_source);
    QVERIFY2(placeholder["code"] == 0, placeholder.dump().c_str());
    const Json data = placeholder["data"];
    JSON_COMPARE(data["sender_id"], _me);
    const std::string clientId = data["client_message_id"];
    const std::string assetPath = data["video_asset_local_path"];
    // rfind at position 0 is a prefix test: the copy must be stored inside Ada's files folder.
    QVERIFY(assetPath.rfind(_meDir + "/files/", 0) == 0);
    // The copy is the source's bytes; the source is untouched.
    QCOMPARE(readFile(assetPath), before);
    QCOMPARE(readFile(_source), before);
    const Json shown = messageOf(clientId);
    // Until finalize, the message is sending, its asset is compressing and it has no file URL,
    // while the duration comes from init.
    JSON_COMPARE(shown["status"], "sending");
    JSON_COMPARE(shown["asset_status"], "compressing");
    JSON_COMPARE(videoPart(shown)["duration"], 2000);
    JSON_COMPARE(videoPart(shown)["file_url"], "");
    QVERIFY(_events.waitForEvent("chatMessageNew", 2000).has_value());

    // Without compression the local copy itself is sent. The compressed case writes a separate
    // 120000-byte file from another seed.
    std::string sendPath = assetPath;
    std::string sentBytes = before;
    if (compressed) {
        sendPath = _root.filePath("out.mp4").toStdString();
        sentBytes = mp4Bytes(120000, 99);
        writeFile(sendPath, sentBytes);
    }
    Json request {{"sender_id", _me}, {"client_message_id", clientId}, {"file_path", sendPath}};
    // The four media fields go together; a refusal row shows that duration alone is rejected. Here
    // they replace init's 2000 and 320 by 240 with 2040 and 240 by 320.
    if (described) {
        request["duration"] = 2040;
        request["width"] = 240;
        request["height"] = 320;
        request["orientation"] = 0;
    }
    const Json finalized = call(M::Chat::finalizeVideo.name, request);
    JSON_COMPARE(finalized["code"], 0);
    // The answer's data is the path of the stored file that was sent.
    const std::string finalPath = finalized["data"];
    QCOMPARE(readFile(finalPath), sentBytes);
    // A compressed file is copied in and the source's copy goes; the copy itself stays.
    QCOMPARE(QFile::exists(QString::fromStdString(assetPath)), !compressed);
    const Json sent = messageOf(clientId);
    JSON_COMPARE(sent["status"], "sent");
    JSON_COMPARE(sent["asset_status"], "done");
    const Json part = videoPart(sent);
    // file_size is the size of the file actually sent: 300000 bytes for the copy, 120000 for the
    // compressed file.
    JSON_COMPARE(part["file_size"], std::int64_t(sentBytes.size()));
    // Without media fields, the values given to init stay.
    JSON_COMPARE(part["duration"], described ? 2040 : 2000);
    JSON_COMPARE(part["width"], described ? 240 : 320);

    // Bob's core fetches the same bytes.
    const Json arrived = _bob.run("wait-asset 5000");
    QVERIFY2(arrived.contains("assets"), arrived.dump().c_str());
    const Json asset = arrived["assets"][0];
    JSON_COMPARE(asset["content_type"], "video");
    JSON_COMPARE(asset["asset_status"], "done");
    QCOMPARE(readFile(asset["local_path"].get<std::string>()), sentBytes);
    // Bob's list can hold videos from earlier rows, so this one is found by its client id.
    const Json listed = _bob.run("videos " + _me);
    bool found = false;
    for (const Json &v : listed["videos"])
        if (v["client_message_id"] == clientId) {
            found = true;
            JSON_COMPARE(v["size"], std::int64_t(sentBytes.size()));
            JSON_COMPARE(v["duration"], described ? 2040 : 2000);
        }
    QVERIFY(found);
}

void CoreVideoTest::initRefusalsStoreNothing_data()
{
    // Each placeholder is replaced with the source path, Bob's id or the test folder before the
    // call.
    QTest::addColumn<QString>("params"); // {src}, {bob}, {dir} filled in
    QTest::newRow("no chat") << R"({"conv_type":"P","file_path":"{src}","duration":0,"width":0,"height":0})";
    QTest::newRow("bad conv_type") << R"({"conv_type":"X","chat_id":"{bob}","file_path":"{src}","duration":0,"width":0,"height":0})";
    QTest::newRow("relative path") << R"({"conv_type":"P","chat_id":"{bob}","file_path":"holiday.mp4","duration":0,"width":0,"height":0})";
    QTest::newRow("negative duration") << R"({"conv_type":"P","chat_id":"{bob}","file_path":"{src}","duration":-5,"width":0,"height":0})";
    QTest::newRow("width as text") << R"({"conv_type":"P","chat_id":"{bob}","file_path":"{src}","duration":0,"width":"320","height":0})";
    QTest::newRow("no height") << R"({"conv_type":"P","chat_id":"{bob}","file_path":"{src}","duration":0,"width":0})";
    QTest::newRow("not a video") << R"({"conv_type":"P","chat_id":"{bob}","file_path":"{dir}/notes.txt","duration":0,"width":0,"height":0})";
    QTest::newRow("missing file") << R"({"conv_type":"P","chat_id":"{bob}","file_path":"{dir}/gone.mp4","duration":0,"width":0,"height":0})";
    QTest::newRow("a folder") << R"({"conv_type":"P","chat_id":"{bob}","file_path":"{dir}","duration":0,"width":0,"height":0})";
    QTest::newRow("a stranger") << R"({"conv_type":"P","chat_id":"u_nobody","file_path":"{src}","duration":0,"width":0,"height":0})";
    // An array instead of an object must be refused as well.
    QTest::newRow("not an object") << R"(["{src}"])";
}

void CoreVideoTest::initRefusalsStoreNothing()
{
    QFETCH(QString, params);
    // notes.txt is written for each row, so the "not a video" row points at a real file that is
    // not a video.
    writeFile(_root.filePath("notes.txt").toStdString(), "just words\n");
    // QString::replace returns the string itself, so the chain fills in all three placeholders in
    // place.
    params.replace("{src}", QString::fromStdString(_source))
        .replace("{bob}", _bob.userId())
        .replace("{dir}", _root.path());
    // Counts are taken before the call, so any file or message the refused call added would show
    // as a difference.
    const int files = storedFiles();
    const int messages = messageCount();
    // The raw params text is passed, not a Json value, so malformed shapes reach the core as
    // written.
    const Json answer = CoreLibrary::get().call(M::Chat::initVideo.name, params.toStdString());
    QVERIFY2(answer["code"] == 400, answer.dump().c_str());
    // A refusal must also say why.
    QVERIFY(!answer["message"].get<std::string>().empty());
    QCOMPARE(storedFiles(), files);
    QCOMPARE(messageCount(), messages);
}

// Each row breaks one part of a finalize request for a fresh placeholder.
void CoreVideoTest::finalizeRefusalsLeaveThePlaceholder_data()
{
    QTest::addColumn<QString>("params"); // {me}, {id}, {asset}, {bob} filled in
    QTest::newRow("another sender") << R"({"sender_id":"{bob}","client_message_id":"{id}","file_path":"{asset}"})";
    QTest::newRow("unknown message") << R"({"sender_id":"{me}","client_message_id":"nope","file_path":"{asset}"})";
    QTest::newRow("relative path") << R"({"sender_id":"{me}","client_message_id":"{id}","file_path":"x.mp4"})";
    QTest::newRow("half the media information") << R"({"sender_id":"{me}","client_message_id":"{id}","file_path":"{asset}","duration":1000})";
    QTest::newRow("not a video") << R"({"sender_id":"{me}","client_message_id":"{id}","file_path":"{dir}/notes.txt"})";
    QTest::newRow("no client id") << R"({"sender_id":"{me}","file_path":"{asset}"})";
}

void CoreVideoTest::finalizeRefusalsLeaveThePlaceholder()
{
    QFETCH(QString, params);
    writeFile(_root.filePath("notes.txt").toStdString(), "just words\n");
    // Each row makes its own placeholder, so one row's finalize cannot affect another row.
    const Json placeholder = init(_source);
    QVERIFY2(placeholder["code"] == 0, placeholder.dump().c_str());
    const std::string clientId = placeholder["data"]["client_message_id"];
    const std::string asset = placeholder["data"]["video_asset_local_path"];
    params.replace("{me}", QString::fromStdString(_me))
        .replace("{id}", QString::fromStdString(clientId))
        .replace("{asset}", QString::fromStdString(asset))
        .replace("{bob}", _bob.userId())
        .replace("{dir}", _root.path());
    const Json answer = CoreLibrary::get().call(M::Chat::finalizeVideo.name, params.toStdString());
    QVERIFY2(answer["code"] == 400, answer.dump().c_str());
    // The refused finalize must leave the message sending and compressing, and must keep the local
    // copy.
    const Json still = messageOf(clientId);
    JSON_COMPARE(still["status"], "sending");
    JSON_COMPARE(still["asset_status"], "compressing");
    QVERIFY(QFile::exists(QString::fromStdString(asset)));
    // Finalized once, it cannot be finalized again.
    JSON_COMPARE(call(M::Chat::finalizeVideo.name,
                     Json {{"sender_id", _me}, {"client_message_id", clientId}, {"file_path", asset}})["code"],
        0);
    // The repeated request gets 400 because the message is no longer waiting for its file: a
    // placeholder is finalized at most once.
    JSON_COMPARE(call(M::Chat::finalizeVideo.name,
                     Json {{"sender_id", _me}, {"client_message_id", clientId}, {"file_path", asset}})["code"],
        400);
}

void CoreVideoTest::failedPreparationMarksTheMessageAndDropsTheCopy()
{
    const Json placeholder = init(_source);
    QVERIFY2(placeholder["code"] == 0, placeholder.dump().c_str());
    const std::string clientId = placeholder["data"]["client_message_id"];
    const std::string asset = placeholder["data"]["video_asset_local_path"];
    // A failure report without a reason is refused, and only the call that carries one marks the
    // message.
    JSON_COMPARE(call(M::Chat::failVideo.name, Json {{"sender_id", _me}, {"client_message_id", clientId}})["code"], 400);
    const Json failed = call(M::Chat::failVideo.name,
        Json {{"sender_id", _me}, {"client_message_id", clientId}, {"reason", "No space left"}});
    JSON_COMPARE(failed["code"], 0);
    const Json stored = messageOf(clientId);
    JSON_COMPARE(stored["status"], "failed");
    JSON_COMPARE(stored["asset_status"], "failed");
    // The reason is kept in the message metadata, which is JSON text, under asset.failed_err.
    JSON_COMPARE(Json::parse(stored["metadata"].get<std::string>())["asset"]["failed_err"], "No space left");
    // After the failure, neither the copy nor a file at its path with ".mp4" added may remain.
    QVERIFY(!QFile::exists(QString::fromStdString(asset)));
    QVERIFY(!QFile::exists(QString::fromStdString(asset + ".mp4")));
    // A failed one is no longer waiting for its file.
    JSON_COMPARE(call(M::Chat::failVideo.name,
                     Json {{"sender_id", _me}, {"client_message_id", clientId}, {"reason", "again"}})["code"],
        400);
    // Finalize after a failure is refused too, even with a readable source file.
    JSON_COMPARE(call(M::Chat::finalizeVideo.name,
                     Json {{"sender_id", _me}, {"client_message_id", clientId}, {"file_path", _source}})["code"],
        400);
}

void CoreVideoTest::thumbnailOfASentVideo()
{
    const Json placeholder = init(_source);
    QVERIFY2(placeholder["code"] == 0, placeholder.dump().c_str());
    const std::string clientId = placeholder["data"]["client_message_id"];
    const std::string thumb = _root.filePath("thumb.jpg").toStdString();
    writeFile(thumb, "\xFF\xD8\xFF\xE0 not much of a picture");
    // A path to a file that does not exist is refused.
    JSON_COMPARE(call(M::Chat::updateVideoThumbnail.name,
                     Json {{"sender_id", _me}, {"client_message_id", clientId},
                         {"file_path", _root.filePath("none.jpg").toStdString()}})["code"],
        400);
    // Bob is not the sender of Ada's message, so his id is refused.
    JSON_COMPARE(call(M::Chat::updateVideoThumbnail.name,
                     Json {{"sender_id", _bob.userIdUtf8()}, {"client_message_id", clientId},
                         {"file_path", thumb}})["code"],
        400);
    const Json updated = call(M::Chat::updateVideoThumbnail.name,
        Json {{"sender_id", _me}, {"client_message_id", clientId}, {"file_path", thumb}});
    JSON_COMPARE(updated["code"], 0);
    // Both the answer and the stored thumbnail_file_id give the path passed in, which lies outside
    // Ada's files folder.
    JSON_COMPARE(updated["data"], thumb);
    JSON_COMPARE(messageOf(clientId)["thumbnail_file_id"], thumb);
}

// Sends one message of each kind to Bob, or to a new group with him. Every client_message_id must
// be 32 lowercase hex characters, and no two may be equal.
void CoreVideoTest::everyKindOfMessageTakesOneFormOfId()
{
    const std::string bob = _bob.userIdUtf8();
    std::vector<std::pair<std::string, Json>> sent;
    sent.emplace_back("text",
        call(M::Chat::sendText.name,
            Json {{"chat_id", bob}, {"conv_type", "P"}, {"text", "hi"}, {"content_type", "text"}}));
    const std::string photo = _root.filePath("id-photo.png").toStdString();
    QVERIFY(writeFile(photo, imagebytes::png(8, 8)));
    sent.emplace_back("file",
        call(M::Chat::sendAsset.name,
            Json {{"conv_type", "P"}, {"chat_id", bob}, {"file_path", photo},
                {"content_type", "image"}}));
    // The video placeholder's answer holds its client id in data, like the other send calls.
    sent.emplace_back("video", init(_source));
    // Polls are sent to a group, so one with Bob is created first.
    const Json group = call(M::Groups::create.name,
        Json {{"group_name", "Ids"}, {"group_avatar", ""}, {"description", ""},
            {"invited_members", Json::array({bob})}});
    QVERIFY2(group["code"] == 0, group.dump().c_str());
    sent.emplace_back("poll",
        call(M::Polls::send.name,
            Json {{"local_group_id", group["data"]["local_group_id"]}, {"title", "When?"},
                {"description", ""}, {"options", Json::array({"A. now", "B. later"})},
                {"mode", "public"}, {"multi_select", 0}, {"close_time", 0}}));
    // A call's line is stored without an answer of its own: the newest system message.
    JSON_COMPARE(call(M::Calls::systemMessage.name,
                     Json {{"chat_id", bob}, {"type", "ended"}, {"media_type", "audio"},
                         {"duration", 5}})["code"],
        0);
    const Json page = call(M::History::page.name, Json {{"chat_id", bob}, {"limit", 1000}});
    Json line;
    // Json values compare with >, so the system message with the largest id is taken as the
    // newest; this relies on ids growing as messages are stored.
    for (const Json &m : page["data"])
        if (m["content_type"] == "system" && (line.is_null() || m["id"] > line["id"]))
            line = m;
    QVERIFY(!line.is_null());
    // The found message is wrapped in the same code and data shape as the other answers, so the
    // loop below treats all kinds alike.
    sent.emplace_back("call", Json {{"code", 0}, {"data", line}});

    std::set<std::string> seen;
    for (const auto &[kind, answer] : sent) {
        QVERIFY2(answer["code"] == 0, (kind + ": " + answer.dump()).c_str());
        const std::string id = answer["data"]["client_message_id"];
        // Exactly 32 characters, each one of 0-9 or a-f; an uppercase hex digit fails.
        const bool hex = id.size() == 32
            && id.find_first_not_of("0123456789abcdef") == std::string::npos;
        QVERIFY2(hex, (kind + ": " + id).c_str());
        // insert's second member is false for an id already seen, so two kinds sharing an id fail
        // here.
        QVERIFY2(seen.insert(id).second, (kind + ": " + id).c_str());
    }
}

QUILLMERE_TEST(CoreVideoTest)
#include "tst_core_video.moc"
