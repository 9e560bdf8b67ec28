// Registration, the identity text, InitC and the signed-in user, driven through dlopen.

#include <chrono>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>
#include <sys/stat.h>

#include "TestRegistry.h"
#include "CoreLibrary.h"
#include "JsonCompare.h"
#include "CoreTestFiles.h"
#include "BuildPaths.h"

using coretest::modeOf;

namespace {

// Decodes standard padded base64 into a buffer as long as the text, which always suffices because
// decoding shrinks, then trims it to the decoded length. Any failure gives an empty vector, so a
// bad key shows up as a size mismatch in the key checks rather than an exception.
std::vector<unsigned char> fromBase64(const std::string &text)
{
    std::vector<unsigned char> out(text.size());
    std::size_t length = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
            nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return {};
    out.resize(length);
    return out;
}

std::string toBase64(const std::vector<unsigned char> &bytes)
{
    // sodium_base64_ENCODED_LEN counts the terminating NUL as well. For 32 bytes that is 44
    // characters plus one, so the string starts at 45.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(
        out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    // Drops the NUL that sodium_bin2base64 wrote, leaving only the encoded characters (44 in the
    // example above).
    out.pop_back();
    return out;
}

} // namespace

// Tests of one core loaded into this process, which share its signed-in account. Most tests
// therefore call initC first to choose who is signed in, rather than relying on what an earlier
// test left behind.
class CoreAccountTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void registrationAnswersTheIdentityText();
    void badRegistrationIsRefused_data();
    void badRegistrationIsRefused();
    void currentUserIsTheRegisteredRecord();
    void accountFoldersArePrivate();
    void initCReopensAnAccount();
    void damagedIdentityIsRefused_data();
    void damagedIdentityIsRefused();
    void freshProcessOpensTheAccount_data();
    void freshProcessOpensTheAccount();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    std::string support() const { return _supportDir.path().toStdString(); }
    std::string cache() const { return support() + "/cache"; }
    // Parses the registration answer. value() throws if the core returned no text, which fails the
    // calling test.
    Json registerUser(const std::string &nickname);
    // Runs core_probe in initc mode in a separate process with the given identity text and returns
    // its printed JSON. An empty Json stands for a probe that could not be written to, did not
    // finish or exited non-zero.
    Json runProbe(const std::string &supportDir, const std::string &identity);

    // Serves as XDG_RUNTIME_DIR for the whole test case.
    QTemporaryDir _runtimeDir;
    QTemporaryDir _supportDir;
    std::string _first; // identity text of "Ada"
    std::string _second; // identity text of "Bob"
};

Json CoreAccountTest::registerUser(const std::string &nickname)
{
    return Json::parse(core().registerAndInit(support(), cache(), nickname).value());
}

Json CoreAccountTest::runProbe(const std::string &supportDir, const std::string &identity)
{
    // The scratch directory, and the identity file in it, lives until this function returns, which
    // is after the probe has finished reading it.
    QTemporaryDir scratch;
    const QString file = scratch.filePath("identity.json");
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return Json();
    out.write(identity.data(), qint64(identity.size()));
    out.close();
    QProcess probe;
    probe.start(buildFile(QUILLMERE_CORE_PROBE),
        {"initc", QString::fromStdString(supportDir), QString::fromStdString(supportDir + "/cache"),
            file});
    // Twenty seconds covers loading the core and opening the account in the child process.
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
        return Json();
    // The probe prints exactly one JSON line; trimming removes the newline before parsing.
    return Json::parse(probe.readAllStandardOutput().trimmed().toStdString());
}

void CoreAccountTest::initTestCase()
{
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(_runtimeDir.isValid() && _supportDir.isValid());
    // Set before initPublic so that the core's runtime files go into the temporary directory.
    qputenv("XDG_RUNTIME_DIR", _runtimeDir.path().toUtf8());
    // libsodium must be initialised before the key checks below use it.
    QVERIFY(sodium_init() >= 0);
    // The public side is started once here, and every later registerAndInit and initC relies on
    // it.
    QVERIFY(!Json::parse(core().initPublic(support()).value()).contains("error"));

    // Bob registers first and Ada last, so Ada is the signed-in account when the tests begin. Each
    // answer's data is the identity text, kept for later initC calls.
    const Json bob = registerUser("Bob");
    JSON_COMPARE(bob["code"], 0);
    _second = bob["data"].get<std::string>();
    const Json ada = registerUser("Ada");
    JSON_COMPARE(ada["code"], 0);
    _first = ada["data"].get<std::string>();
}

void CoreAccountTest::registrationAnswersTheIdentityText()
{
    // A nickname with an accented letter and an emoji checks that UTF-8 passes through
    // registration unchanged.
    const Json answer = registerUser("Zoë 🌸");
    JSON_COMPARE(answer["code"], 0);
    JSON_COMPARE(answer["message"], "");
    QVERIFY(answer["data"].is_string());

    const Json identity = Json::parse(answer["data"].get<std::string>());
    // Keys are collected in the order the parsed Json iterates them, so the comparison also checks
    // their order.
    std::vector<std::string> keys;
    for (const auto &[key, value] : identity.items())
        keys.push_back(key);
    QCOMPARE(keys,
        (std::vector<std::string> {"version", "user_id", "nickname", "create_time",
            "sign_public_key", "sign_secret_key", "prekey_public_key", "prekey_secret_key",
            "prekey_signature"}));
    JSON_COMPARE(identity["version"], 1);
    JSON_COMPARE(identity["nickname"], "Zoë 🌸");
    QVERIFY(identity["create_time"].is_number_integer());

    // An undecodable key comes back empty and fails its size comparison.
    const auto signPublic = fromBase64(identity["sign_public_key"]);
    const auto signSecret = fromBase64(identity["sign_secret_key"]);
    const auto prekeyPublic = fromBase64(identity["prekey_public_key"]);
    const auto prekeySecret = fromBase64(identity["prekey_secret_key"]);
    const auto signature = fromBase64(identity["prekey_signature"]);
    QCOMPARE(signPublic.size(), std::size_t(crypto_sign_PUBLICKEYBYTES));
    QCOMPARE(signSecret.size(), std::size_t(crypto_sign_SECRETKEYBYTES));
    QCOMPARE(prekeyPublic.size(), std::size_t(crypto_box_PUBLICKEYBYTES));
    QCOMPARE(prekeySecret.size(), std::size_t(crypto_box_SECRETKEYBYTES));
    QCOMPARE(signature.size(), std::size_t(crypto_sign_BYTES));

    unsigned char derived[crypto_sign_PUBLICKEYBYTES];
    unsigned char seedPublic[crypto_sign_PUBLICKEYBYTES];
    unsigned char seedSecret[crypto_sign_SECRETKEYBYTES];
    // A libsodium signing secret key begins with its 32-byte seed, which is all
    // crypto_sign_seed_keypair reads. Regenerating the pair from that seed and matching the public
    // key proves both keys belong together.
    crypto_sign_seed_keypair(seedPublic, seedSecret, signSecret.data());
    QVERIFY(std::equal(signPublic.begin(), signPublic.end(), seedPublic));
    // The pre-key public key must be the X25519 base-point multiple of the pre-key secret. The
    // derived buffer is 32 bytes, the same size as a scalar-multiplication result.
    QCOMPARE(crypto_scalarmult_base(derived, prekeySecret.data()), 0);
    QVERIFY(std::equal(prekeyPublic.begin(), prekeyPublic.end(), derived));
    // The pre-key signature must be a detached signature over the raw pre-key public key bytes,
    // made by the signing key.
    QCOMPARE(crypto_sign_verify_detached(
                 signature.data(), prekeyPublic.data(), prekeyPublic.size(), signPublic.data()),
        0);

    const std::string userId = identity["user_id"];
    QVERIFY(userId.size() >= 43 && userId.size() <= 44);
    QVERIFY(userId.find_first_not_of("123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz")
        == std::string::npos);

    // Every registration is a new identity.
    QVERIFY(userId != Json::parse(_first)["user_id"].get<std::string>());
}

void CoreAccountTest::badRegistrationIsRefused_data()
{
    QTest::addColumn<QByteArray>("nickname");
    QTest::addColumn<bool>("nullNickname");
    QTest::addColumn<QString>("message");

    // An empty nickname and a null pointer (the nullNickname row) must both be refused with the
    // same message.
    QTest::newRow("empty nickname") << QByteArray("") << false << "the nickname must not be empty";
    QTest::newRow("null nickname") << QByteArray() << true << "the nickname must not be empty";
    QTest::newRow("nickname not UTF-8")
        << QByteArray("\xff\xfe") << false << "the nickname is not valid UTF-8";
}

void CoreAccountTest::badRegistrationIsRefused()
{
    QFETCH(QByteArray, nickname);
    QFETCH(bool, nullNickname);
    QFETCH(QString, message);

    // Ada is signed in first so that the final check proves a refused registration leaves her
    // signed in.
    QVERIFY(core().initC(support(), cache(), _first));
    // RegisterAndInitC takes mutable char pointers, so each argument is held in a local
    // std::string. The server argument is passed empty.
    std::string dir = support(), cacheDir = cache(), nick = nickname.toStdString(), server;
    const Json answer
        = Json::parse(takeString(core().RegisterAndInitC(dir.data(), cacheDir.data(),
                                     nullNickname ? nullptr : nick.data(), server.data(), false))
                          .value());
    JSON_COMPARE(answer["code"], 400);
    QCOMPARE(QString::fromStdString(answer["message"].get<std::string>()), message);
    QVERIFY(answer["data"].is_null());
    // The signed-in account stays.
    JSON_COMPARE(core().call(M::Account::currentUser.name)["data"]["nickname"], "Ada");
}

void CoreAccountTest::currentUserIsTheRegisteredRecord()
{
    // Taken before registering. At the check below it is truncated to milliseconds, so a create
    // time inside the same millisecond still counts as not earlier.
    const auto before = std::chrono::system_clock::now();
    const Json answer = registerUser("Cleo");
    const Json identity = Json::parse(answer["data"].get<std::string>());
    const Json user = core().call(M::Account::currentUser.name, "");
    JSON_COMPARE(user["code"], 0);
    const Json &data = user["data"];

    std::vector<std::string> keys;
    for (const auto &[key, value] : data.items())
        keys.push_back(key);
    QCOMPARE(keys,
        (std::vector<std::string> {"user_id", "nickname", "avatar_url", "address", "info",
            "short_link", "identity_public_key", "prekey_public_key", "prekey_signature",
            "create_time", "update_time"}));
    JSON_COMPARE(data["user_id"], identity["user_id"]);
    JSON_COMPARE(data["nickname"], "Cleo");
    // A new user has given no avatar, location or bio yet.
    for (const char *empty : {"avatar_url", "address", "info", "short_link"})
        JSON_COMPARE(data[empty], "");
    JSON_COMPARE(data["identity_public_key"], identity["sign_public_key"]);
    JSON_COMPARE(data["prekey_public_key"], identity["prekey_public_key"]);
    JSON_COMPARE(data["prekey_signature"], identity["prekey_signature"]);
    QVERIFY(data["create_time"].is_number_integer());
    JSON_COMPARE(data["create_time"], identity["create_time"]);
    // A new record has not been updated yet, so both times are equal.
    JSON_COMPARE(data["update_time"], data["create_time"]);
    // Milliseconds, not seconds.
    const auto created = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(data["create_time"].get<std::int64_t>()));
    QVERIFY(created >= std::chrono::time_point_cast<std::chrono::milliseconds>(before));
    QVERIFY(created <= std::chrono::system_clock::now());
    // No secret key in the record.
    QVERIFY(user.dump().find(identity["sign_secret_key"].get<std::string>()) == std::string::npos);
    QVERIFY(
        user.dump().find(identity["prekey_secret_key"].get<std::string>()) == std::string::npos);
}

void CoreAccountTest::accountFoldersArePrivate()
{
    const std::string userId = Json::parse(_first)["user_id"];
    // These checks use Ada's id, read from the identity text initTestCase kept.
    for (const std::string &dir : {support() + "/prod", support() + "/prod/public",
             support() + "/prod/users", support() + "/prod/users/" + userId})
        QCOMPARE(modeOf(dir), 0700);
}

void CoreAccountTest::initCReopensAnAccount()
{
    QVERIFY(core().initC(support(), cache(), _first));
    // The stored value is used to show that key-value data belongs to the account that wrote it.
    JSON_COMPARE(core().call(M::Kv::set.name, R"({"key":"mine","value":"ada"})")["code"], 0);
    const Json adaRecord = core().call(M::Account::currentUser.name);

    QVERIFY(core().initC(support(), cache(), _second));
    JSON_COMPARE(core().call(M::Account::currentUser.name)["data"]["nickname"], "Bob");
    // Under Bob the key is absent, so the value returned for Ada came from her own store.
    QVERIFY(core().call(M::Kv::get.name, R"({"key":"mine"})")["data"].is_null());

    // Again, and twice in a row.
    QVERIFY(core().initC(support(), cache(), _first));
    // Calling initC twice with the same identity must leave the record and the stored data exactly
    // as they were.
    QVERIFY(core().initC(support(), cache(), _first));
    JSON_COMPARE(core().call(M::Account::currentUser.name), adaRecord);
    JSON_COMPARE(core().call(M::Kv::get.name, R"({"key":"mine"})")["data"], "ada");
}

void CoreAccountTest::damagedIdentityIsRefused_data()
{
    QTest::addColumn<QByteArray>("identity");

    // QTest runs initTestCase before any data function, so both identity texts are already filled
    // in here.
    const Json good = Json::parse(_first);
    const Json other = Json::parse(_second);
    const auto changed = [&](const char *key, const Json &value) {
        Json copy = good;
        copy[key] = value;
        return QByteArray::fromStdString(copy.dump());
    };
    const auto without = [&](const char *key) {
        Json copy = good;
        copy.erase(key);
        return QByteArray::fromStdString(copy.dump());
    };
    // Halves the decoded key and re-encodes it, so the text is still valid base64 but of the wrong
    // length. For example, a 64-byte signing secret key becomes 32 bytes.
    const auto truncatedKey = [&](const char *key) {
        auto bytes = fromBase64(good[key]);
        bytes.resize(bytes.size() / 2);
        return changed(key, toBase64(bytes));
    };
    std::string userId = good["user_id"];
    // Swaps the sixth character between 'a' and 'b', both of which are in the allowed alphabet, so
    // only a check against the keys can catch the change.
    userId[5] = userId[5] == 'a' ? 'b' : 'a';

    QTest::newRow("not JSON") << QByteArray("identity");
    QTest::newRow("empty text") << QByteArray("");
    QTest::newRow("JSON list") << QByteArray("[]");
    QTest::newRow("text cut in half")
        << QByteArray::fromStdString(_first.substr(0, _first.size() / 2));
    QTest::newRow("user id of another account") << changed("user_id", other["user_id"]);
    QTest::newRow("user id with one character changed") << changed("user_id", userId);
    QTest::newRow("user id missing") << without("user_id");
    QTest::newRow("signing secret key truncated") << truncatedKey("sign_secret_key");
    QTest::newRow("signing secret key of another account")
        << changed("sign_secret_key", other["sign_secret_key"]);
    QTest::newRow("signing public key of another account")
        << changed("sign_public_key", other["sign_public_key"]);
    QTest::newRow("pre-key secret of another account")
        << changed("prekey_secret_key", other["prekey_secret_key"]);
    QTest::newRow("pre-key public key truncated") << truncatedKey("prekey_public_key");
    QTest::newRow("pre-key signed by another account")
        << changed("prekey_signature", other["prekey_signature"]);
    QTest::newRow("key that is not base64") << changed("sign_public_key", "not*base64");
    QTest::newRow("key as a number") << changed("prekey_public_key", 12);
    QTest::newRow("nickname missing") << without("nickname");
    QTest::newRow("version 2") << changed("version", 2);
    QTest::newRow("version as a text") << changed("version", "1");
    QTest::newRow("negative create_time") << changed("create_time", -1);
}

void CoreAccountTest::damagedIdentityIsRefused()
{
    QFETCH(QByteArray, identity);

    // Bob is signed in first, so seeing his nickname afterwards shows a refused initC neither
    // signs out nor switches accounts.
    QVERIFY(core().initC(support(), cache(), _second));
    QVERIFY(!core().initC(support(), cache(), identity.toStdString()));
    // The signed-in account is left as it was.
    JSON_COMPARE(core().call(M::Account::currentUser.name)["data"]["nickname"], "Bob");
}

void CoreAccountTest::freshProcessOpensTheAccount_data()
{
    QTest::addColumn<bool>("sameDirectory");
    QTest::newRow("same application-support directory") << true;
    QTest::newRow("empty application-support directory") << false;
}

void CoreAccountTest::freshProcessOpensTheAccount()
{
    QFETCH(bool, sameDirectory);

    // Signs Ada in here so that the record the fresh process reports can be compared with this
    // process's record.
    QVERIFY(core().initC(support(), cache(), _first));
    const Json here = core().call(M::Account::currentUser.name);
    // Lives through both probe runs. In the empty-directory row, the identity text alone has to be
    // enough to open the account.
    QTemporaryDir otherDir;
    const std::string dir = sameDirectory ? support() : otherDir.path().toStdString();

    const Json fresh = runProbe(dir, _first);
    JSON_COMPARE(fresh["init"], true);
    JSON_COMPARE(fresh["user"], here);

    Json damaged = Json::parse(_first);
    // Ada's keys with Bob's user id must be refused in a fresh process too. The probe then reports
    // init false and currentUser answers 409.
    damaged["user_id"] = Json::parse(_second)["user_id"];
    const Json refused = runProbe(dir, damaged.dump());
    JSON_COMPARE(refused["init"], false);
    JSON_COMPARE(refused["user"]["code"], 409);
}

QUILLMERE_TEST(CoreAccountTest)
#include "tst_core_account.moc"
