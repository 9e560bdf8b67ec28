// The pre-key: its information, a rotation by hand with its cooldown, what is sealed before and
// after a rotation on both sides, a restart with the new identity or the old one; and the avatar
// upload into the network directory's picture store, read back through the avatar download.

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#include "ImageBytes.h"
#include "TestMethods.h"
#include "TestRegistry.h"
#include "abi/dispatch.h"
#include "account/identity.h"
#include "account/session.h"
#include "infra/records.h"
#include "infra/text.h"
#include "net/inbox.h"
#include "net/kinds.h"
#include "net/network.h"

using namespace qmcore;

namespace {

// One hour in milliseconds, 60 × 60 × 1000 = 3,600,000; backdating the first identity by 25 of
// them puts its pre-key past the one-day cooldown.
constexpr std::int64_t kHourMs = 60LL * 60 * 1000;

// Builds the directory record a peer publishes: keys are base64, create and update time both take
// the identity's createTime, and the profile text fields are empty strings. It publishes Fred, and
// later republishes the pre-rotation record to imitate a stale directory.
Json prekeyUser(const Identity &id)
{
    return Json {{"user_id", id.userId}, {"nickname", id.nickname}, {"avatar_url", ""},
        {"address", ""}, {"info", ""}, {"short_link", ""},
        {"identity_public_key", base64(id.signPublicKey)},
        {"prekey_public_key", base64(id.prekeyPublicKey)},
        {"prekey_signature", base64(id.prekeySignature)}, {"create_time", id.createTime},
        {"update_time", id.createTime}};
}

// Sends a method through dispatch the way a client call arrives, with Params built from the method
// name and its raw parameter text; the parameter text is empty unless one is given.
Reply callMethod(const std::string &method, const std::string &params = {})
{
    return dispatch(Call {method, Params(method, params), std::nullopt});
}

// The content is JSON serialised into a string inside the body, so a reader parses twice; openFor
// takes client_message_id from the outer body.
Json messageBody(const std::string &clientMessageId, const std::string &text)
{
    return Json {{"chat_type", "P"}, {"client_message_id", clientMessageId},
        {"content", Json {{"text", text}}.dump()}, {"content_type", "text"},
        {"timestamp", nowMs()}, {"metadata", ""}};
}

// Reads the whole file as raw bytes, so a cached picture can be compared byte for byte with the
// uploaded one.
std::string readKeyBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

} // namespace

// QtTest runs the slots in declaration order, and they share state. The rotation slot leaves a key
// just rotated, which the cooldown slot depends on. The restart slot then reopens the first
// identity, and the avatar slots run against that account.
class CorePrekeyTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void identityTextKeepsThePreviousPrekey();
    void identityTextRefusesAMismatchedPreviousPrekey();
    void informationIsTheIdentitysPrekey();
    void rotationPublishesAFreshKeyAndKeepsTheOldOne();
    void rotationIsRefusedWithin24Hours();
    void rotationRefusesParameters();
    void restartWithTheOldIdentityPublishesItsKeyAgain();
    void avatarUploadIsReadBackThroughTheDownload();
    void avatarUploadRefusesBadFiles_data();
    void avatarUploadRefusesBadFiles();
    void storedAddressesOutsideTheStoreAreNotRead_data();
    void storedAddressesOutsideTheStoreAreNotRead();

private:
    // Fetched on every use, because rotation and open() replace the session's account; a pointer
    // kept from earlier would still show the old identity.
    std::shared_ptr<const session::Account> me() { return session::account(); }
    void sendToMe(const Identity &from, const std::string &clientMessageId);
    bool hasMessage(const std::string &clientMessageId);
    // Opens the items in `to`'s mailbox that `to` can read; their client message ids.
    std::vector<std::string> openFor(const Identity &to);
    // Base64 pre-key the directory holds for the user, or an empty string if the user is not
    // listed.
    std::string directoryPrekey(const std::string &userId);
    void open(const std::string &identityText);

    // Temporary root holding the network directory, the account's support and cache folders, and
    // the files written by the avatar tests.
    QTemporaryDir _root;
    std::string _support;
    // The test's own handle on the shared network database, separate from the one the session
    // opens on the same folder.
    std::shared_ptr<Database> _net;
    // Peer that is published in the directory and marked as a friend in initTestCase.
    Identity _fred;
    // Vic's identity text from before any rotation, kept for the restart slot.
    std::string _firstIdentity;
};

void CorePrekeyTest::initTestCase()
{
    QVERIFY(_root.isValid());
    // Set before open(), so the session and the later net::open both use the temporary folder.
    qputenv("QUILLMERE_NETWORK_DIR", _root.filePath("net").toUtf8());
    // The poller stays idle: the test reads the mailbox with pollOnce.
    qputenv("QUILLMERE_NET_POLL_MS", "60000");
    _support = _root.filePath("me/support").toStdString();
    // A pre-key older than a day, so that the first rotation is allowed.
    const Identity made = createIdentity("Vic", nowMs() - 25 * kHourMs);
    _firstIdentity = identityText(made);
    // The session is opened before the test takes its own handle on the network folder.
    open(_firstIdentity);
    _net = net::open(std::getenv("QUILLMERE_NETWORK_DIR"));
    _fred = createIdentity("Fred", nowMs());
    {
        // Each use of the network database takes its lock for the whole transaction; the same
        // pattern appears everywhere below.
        const auto lock = _net->lock();
        // Fred must be in the directory so that his key can be found when items to and from him
        // are sealed or opened.
        _net->transaction([&] { net::publishUser(*_net, prekeyUser(_fred)); });
    }
    Database &db = *me()->db;
    // This lock is taken only after the network lock's scope has closed, so the two are never held
    // together.
    const auto lock = db.lock();
    db.transaction([&] { records::setRelationship(db, _fred.userId, records::Friend); });
}

void CorePrekeyTest::open(const std::string &identityText)
{
    QVERIFY(session::initAccount(_support, _root.filePath("me/cache").toStdString(), identityText));
}

void CorePrekeyTest::sendToMe(const Identity &from, const std::string &clientMessageId)
{
    const auto lock = _net->lock();
    // Seals from `from` to the account's current user id, using whatever pre-key the directory
    // holds for that user at the moment of posting.
    _net->transaction([&] {
        net::postText(from, *_net, me()->identity.userId, kinds::kMessage,
            messageBody(clientMessageId, "hi").dump(), net::newId(""), nowMs());
    });
}

bool CorePrekeyTest::hasMessage(const std::string &clientMessageId)
{
    Database &db = *me()->db;
    const auto lock = db.lock();
    Statement query = db.prepare("SELECT 1 FROM messages WHERE client_message_id = ?1");
    query.bind(1, clientMessageId);
    // step() is true when a row came back, so one stored message with this id is enough.
    return query.step();
}

std::vector<std::string> CorePrekeyTest::openFor(const Identity &to)
{
    std::vector<std::string> ids;
    const auto lock = _net->lock();
    // Only message items are read, in rowid order, so the ids come back in posting order and
    // compare against an ordered list.
    Statement rows = _net->prepare("SELECT rowid, sender, kind, item_id, sent_at, body, signature"
                                   " FROM mailbox WHERE recipient = ?1 AND kind = 'message' ORDER BY rowid");
    rows.bind(1, to.userId);
    while (rows.step()) {
        net::StoredItem item;
        item.seq = rows.integer(0);
        item.sender = rows.text(1);
        item.kind = rows.text(2);
        item.itemId = rows.text(3);
        item.sentAt = rows.integer(4);
        item.body = rows.text(5);
        item.signature = rows.text(6);
        std::string why;
        // Items that `to` cannot open give no text; they are skipped and their reason in `why` is
        // dropped, so the list holds only readable items.
        if (const std::optional<std::string> text = net::openItem(to, *_net, item, why))
            ids.push_back(Json::parse(*text).value("client_message_id", std::string()));
    }
    return ids;
}

std::string CorePrekeyTest::directoryPrekey(const std::string &userId)
{
    const auto lock = _net->lock();
    const std::optional<Json> user = net::findUser(*_net, userId);
    return user ? user->value("prekey_public_key", std::string()) : std::string();
}

void CorePrekeyTest::identityTextKeepsThePreviousPrekey()
{
    // The identity's creation time becomes its first pre-key time; rotating at 5000 moves that key
    // into the previous slot.
    const Identity made = createIdentity("Ann", 1000);
    QCOMPARE(made.prekeyCreateTime, std::int64_t(1000));
    const Identity rotated = withRotatedPrekey(made, 5000);
    const std::optional<Identity> read = readIdentity(identityText(rotated));
    QVERIFY(read);
    QCOMPARE(read->prekeyCreateTime, std::int64_t(5000));
    QVERIFY(read->prekeyPublicKey != made.prekeyPublicKey);
    QVERIFY(read->hasPreviousPrekey);
    QVERIFY(read->previousPrekeyPublicKey == made.prekeyPublicKey);
    // Constant-time comparison of the secret keys; it returns 0 when all bytes match.
    QVERIFY(sodium_memcmp(read->previousPrekeySecretKey.data(), made.prekeySecretKey.data(),
                made.prekeySecretKey.size())
        == 0);
    // A text written before rotations existed reads with the pre-key made at registration.
    Json old = Json::parse(identityText(made));
    // Without the field, the reader falls back to the identity's own time of 1000 and reports no
    // previous key.
    old.erase("prekey_create_time");
    const std::optional<Identity> oldRead = readIdentity(old.dump());
    QVERIFY(oldRead);
    QCOMPARE(oldRead->prekeyCreateTime, std::int64_t(1000));
    QVERIFY(!oldRead->hasPreviousPrekey);
}

void CorePrekeyTest::identityTextRefusesAMismatchedPreviousPrekey()
{
    const Identity rotated = withRotatedPrekey(createIdentity("Ann", 1000), 5000);
    const Identity other = createIdentity("Bob", 1000);
    Json text = Json::parse(identityText(rotated));
    // A previous secret key that does not match the previous public key is refused, and the reason
    // names the field.
    text["previous_prekey_secret_key"] = base64(other.prekeySecretKey.span());
    std::string why;
    QVERIFY(!readIdentity(text.dump(), &why));
    QVERIFY2(why.find("previous_prekey_secret_key") != std::string::npos, why.c_str());

    // A previous key with only one half present and a negative pre-key time are refused too; only
    // the first refusal's reason is checked.
    Json half = Json::parse(identityText(rotated));
    half.erase("previous_prekey_secret_key");
    QVERIFY(!readIdentity(half.dump(), &why));
    Json negative = Json::parse(identityText(rotated));
    negative["prekey_create_time"] = -1;
    QVERIFY(!readIdentity(negative.dump(), &why));
}

void CorePrekeyTest::informationIsTheIdentitysPrekey()
{
    const Reply info = callMethod(M::Account::prekeyInfo.name);
    QCOMPARE(info.code, 0);
    QVERIFY(info.data);
    // The public key is reported in hex. Unlike the rotation reply, this one carries no identity
    // text.
    QCOMPARE(info.data->value("public_key_hex", std::string()), toHex(me()->identity.prekeyPublicKey));
    QCOMPARE(info.data->value("create_time", std::int64_t(0)), me()->identity.prekeyCreateTime);
    QVERIFY(!info.data->contains("identity"));
}

void CorePrekeyTest::rotationPublishesAFreshKeyAndKeepsTheOldOne()
{
    // A copy of the identity before rotation; me() switches to the new one once the call succeeds.
    const Identity before = me()->identity;
    // Sealed to the pre-keys of now, read after the rotation.
    sendToMe(_fred, "before-rotation");
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            // Sent by Vic with the old identity, so Fred must still be able to open it after the
            // rotation.
            net::postText(before, *_net, _fred.userId, kinds::kMessage,
                messageBody("mine-before", "x").dump(), net::newId(""), nowMs());
        });
    }

    // Taken before the call, so the reported create time must be no earlier than this.
    const std::int64_t started = nowMs();
    const Reply rotated = callMethod(M::Account::rotatePrekey.name);
    QCOMPARE(rotated.code, 0);
    QVERIFY(rotated.data);
    const std::optional<Identity> next
        = readIdentity(rotated.data->value("identity", std::string()));
    QVERIFY(next);
    QCOMPARE(next->userId, before.userId);
    QVERIFY(next->prekeyPublicKey != before.prekeyPublicKey);
    QVERIFY(next->previousPrekeyPublicKey == before.prekeyPublicKey);
    QCOMPARE(rotated.data->value("public_key_hex", std::string()), toHex(next->prekeyPublicKey));
    QVERIFY(rotated.data->value("create_time", std::int64_t(0)) >= started);
    // The directory and the open account have the new key.
    QCOMPARE(directoryPrekey(before.userId), base64(next->prekeyPublicKey));
    QVERIFY(me()->identity.prekeyPublicKey == next->prekeyPublicKey);
    QCOMPARE(callMethod(M::Account::prekeyInfo.name).data->value("public_key_hex", std::string()),
        toHex(next->prekeyPublicKey));

    // What was sealed before opens on both sides; so does what is sealed now.
    sendToMe(_fred, "after-rotation");
    // Both items open: the one sealed to the old key through the kept previous key, the one sealed
    // after through the new key.
    QCOMPARE(inbox::pollOnce(), 2);
    QVERIFY(hasMessage("before-rotation"));
    QVERIFY(hasMessage("after-rotation"));
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            net::postText(me()->identity, *_net, _fred.userId, kinds::kMessage,
                messageBody("mine-after", "x").dump(), net::newId(""), nowMs());
        });
    }
    // Fred opens both Vic's items, in posting order, whichever of Vic's identities sealed them.
    const std::vector<std::string> atFred = openFor(_fred);
    QCOMPARE(atFred, (std::vector<std::string> {"mine-before", "mine-after"}));

    // After a restart from the new identity text, the old pre-key still opens what waits.
    {
        const auto lock = _net->lock();
        _net->transaction([&] {
            // Sealed by Fred to the key before the rotation, as a peer with an old copy of the
            // directory would.
            Json old = prekeyUser(before);
            // Puts the pre-rotation record back so that Fred's next item is sealed to the old key.
            net::publishUser(*_net, old);
            net::postText(_fred, *_net, before.userId, kinds::kMessage,
                messageBody("late-for-old-key", "x").dump(), net::newId(""), nowMs());
        });
    }
    open(rotated.data->value("identity", std::string()));
    // Opening with the new text republishes the current key over the stale record.
    QCOMPARE(directoryPrekey(before.userId), base64(next->prekeyPublicKey));
    // Only the late item is new; the two earlier ones were taken by the previous poll.
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(hasMessage("late-for-old-key"));
}

void CorePrekeyTest::rotationIsRefusedWithin24Hours()
{
    const std::string keyBefore = directoryPrekey(me()->identity.userId);
    const Reply again = callMethod(M::Account::rotatePrekey.name);
    // This relies on the rotation in the previous slot. With, say, 40 seconds gone since then, 23
    // h 59 m remain, giving "too_soon:23h 59m".
    QCOMPARE(again.code, int(CodeTooSoon));
    QVERIFY(!again.data);
    // The rest after the marker is the time left, hours and minutes.
    QVERIFY2(again.message.starts_with("too_soon:23h ") && again.message.ends_with("m"),
        again.message.c_str());
    // A refused rotation leaves the directory untouched.
    QCOMPARE(directoryPrekey(me()->identity.userId), keyBefore);
}

void CorePrekeyTest::rotationRefusesParameters()
{
    const std::string keyBefore = directoryPrekey(me()->identity.userId);
    // Rotation accepts no parameters at all, and information refuses even a bare "x"; neither
    // refusal changes the key.
    QCOMPARE(callMethod(M::Account::rotatePrekey.name, R"({"force":true})").code, int(CodeBadParams));
    QCOMPARE(callMethod(M::Account::prekeyInfo.name, "x").code, int(CodeBadParams));
    QCOMPARE(directoryPrekey(me()->identity.userId), keyBefore);
}

void CorePrekeyTest::restartWithTheOldIdentityPublishesItsKeyAgain()
{
    // The client could not keep the new identity: it starts the core with the first one, whose
    // pre-key is then the one peers must seal to.
    const std::optional<Identity> first = readIdentity(_firstIdentity);
    QVERIFY(first);
    // Reopening with the first identity puts its pre-key back in the directory, and currentUser
    // reports it in base64.
    open(_firstIdentity);
    QCOMPARE(directoryPrekey(first->userId), base64(first->prekeyPublicKey));
    QCOMPARE(callMethod(M::Account::currentUser.name).data->value("prekey_public_key", std::string()),
        base64(first->prekeyPublicKey));
    // Fred seals to the key that was restored, and the account opens it.
    sendToMe(_fred, "after-old-restart");
    QCOMPARE(inbox::pollOnce(), 1);
    QVERIFY(hasMessage("after-old-restart"));
}

void CorePrekeyTest::avatarUploadIsReadBackThroughTheDownload()
{
    const QString file = _root.filePath("avatar.png");
    // A real 64 × 48 PNG; the download must return exactly these bytes.
    const QByteArray png = QByteArray::fromStdString(imagebytes::png(64, 48));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(png);
    }
    const Reply uploaded = callMethod(
        M::Media::uploadAvatar.name, Json {{"local_file_path", file.toStdString()}}.dump());
    QCOMPARE(uploaded.code, 0);
    const std::string url = uploaded.data->value("cdn_url", std::string());
    QVERIFY2(url.starts_with("https://") && url.ends_with(".png"), url.c_str());
    // The same picture again is the same address.
    QCOMPARE(callMethod(M::Media::uploadAvatar.name, Json {{"local_file_path", file.toStdString()}}.dump())
                 .data->value("cdn_url", std::string()),
        url);

    session::initPublic(_support, "", "UTC");
    const Reply downloaded = callMethod(M::Media::downloadAvatar.name, url);
    QCOMPARE(downloaded.code, 0);
    // The download's data is the path of the cached copy on disk, read back here.
    const std::string cached = downloaded.data->get<std::string>();
    QCOMPARE(QByteArray::fromStdString(readKeyBytes(cached)), png);
}

void CorePrekeyTest::avatarUploadRefusesBadFiles_data()
{
    QTest::addColumn<QString>("params");
    QTest::addColumn<int>("code");
    const QString text = _root.filePath("notes.txt");
    {
        QFile out(text);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("just words, no picture");
    }
    const QString empty = _root.filePath("empty.png");
    {
        QFile out(empty);
        QVERIFY(out.open(QIODevice::WriteOnly));
    }
    const QString huge = _root.filePath("huge.png");
    {
        QFile out(huge);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QByteArray::fromStdString(imagebytes::png(8, 8)));
        // A valid 8 × 8 PNG header followed by zeros up to 11 × 1024 × 1024 = 11,534,336 bytes.
        // Only its size is wrong, so it alone expects CodeTooLarge.
        out.resize(11 * 1024 * 1024);
    }
    auto with = [](const QString &path) {
        return QString::fromStdString(Json {{"local_file_path", path.toStdString()}}.dump());
    };
    // An empty QString becomes empty parameter text, as if no parameters were sent.
    QTest::newRow("no parameters") << QString() << int(CodeBadParams);
    QTest::newRow("path missing") << QStringLiteral("{}") << int(CodeBadParams);
    QTest::newRow("path a number") << QStringLiteral(R"({"local_file_path":7})") << int(CodeBadParams);
    QTest::newRow("no such file") << with(_root.filePath("nothing.png")) << int(CodeBadParams);
    // The root folder exists but is not a file.
    QTest::newRow("a directory") << with(_root.path()) << int(CodeBadParams);
    QTest::newRow("empty file") << with(empty) << int(CodeBadParams);
    QTest::newRow("not a picture") << with(text) << int(CodeBadParams);
    QTest::newRow("too large") << with(huge) << int(CodeTooLarge);
}

void CorePrekeyTest::avatarUploadRefusesBadFiles()
{
    QFETCH(QString, params);
    QFETCH(int, code);
    // The store is listed before and after, so a refused upload is shown to leave no file behind,
    // and each refusal must carry a message.
    const QDir store(QString::fromStdString(me()->networkDir) + "/cdn/avatars");
    const QStringList before = store.entryList(QDir::Files);
    const Reply answer = callMethod(M::Media::uploadAvatar.name, params.toStdString());
    QCOMPARE(answer.code, code);
    QVERIFY(!answer.message.empty());
    QCOMPARE(store.entryList(QDir::Files), before);
}

void CorePrekeyTest::storedAddressesOutsideTheStoreAreNotRead_data()
{
    QTest::addColumn<QString>("url");
    const QString base = QStringLiteral("https://cdn.quillmere.invalid/avatars/");
    // Sixty-four lowercase 'a' characters, a well-formed name; the rows around it each break one
    // thing: a parent-folder escape, another extension, upper-case digits, a short name, and one
    // valid name never uploaded.
    const QString hex(64, QLatin1Char('a'));
    QTest::newRow("parent folder") << base + QStringLiteral("../../network.db");
    QTest::newRow("other extension") << base + hex + QStringLiteral(".db");
    QTest::newRow("upper-case digits") << base + hex.toUpper() + QStringLiteral(".png");
    QTest::newRow("short name") << base + QStringLiteral("abc.png");
    QTest::newRow("absent picture") << base + hex + QStringLiteral(".png");
}

void CorePrekeyTest::storedAddressesOutsideTheStoreAreNotRead()
{
    QFETCH(QString, url);
    const Reply answer = callMethod(M::Media::downloadAvatar.name, url.toStdString());
    // Any non-zero code passes, but the reply must carry no data.
    QVERIFY2(answer.code != 0, answer.message.c_str());
    QVERIFY(!answer.data);
}

QUILLMERE_TEST(CorePrekeyTest)
#include "tst_core_prekey.moc"
