// The call entry points of the core, driven through dlopen as the client drives them.

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#include "TestRegistry.h"
#include "CoreLibrary.h"
#include "JsonCompare.h"
#include "CoreTestFiles.h"

using coretest::params;

namespace {

// Hashes the bytes with libsodium's SHA-256 and returns the digest as lowercase hex. The result is
// compared against the digest the core reports for a byte buffer it was given.
std::string sha256Hex(const std::string &bytes)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    // Each of the 32 digest bytes takes two hex characters, plus one for the terminating null that
    // sodium_bin2hex writes, so the buffer holds 65 characters.
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

} // namespace

// QtTest runs these slots in declaration order against one loaded core, so store contents carry
// over between tests. Examples are the account registered in initTestCase and the "language" value
// written by the first test. The raw socket client is shared as well.
class CoreCallsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void syncAnswerIsTheEnvelope();
    void badParametersAreRefused_data();
    void badParametersAreRefused();
    void refusedWriteKeepsTheStoredValue();
    void unknownMethodIsNamed_data();
    void unknownMethodIsNamed();
    void nullArgumentsDoNotCrash();
    void byteBufferIsCheckedAndCopied_data();
    void byteBufferIsCheckedAndCopied();

    void asyncCallIsAnsweredOnTheSocket();
    void asyncRefusalsAreAnsweredOnTheSocket();
    void noRespRunsTheMethodAndAnswersNothing();
    void asyncWritesToOneStoreKeepTheirOrder();
    void asyncCallsFromManyThreadsAreAnsweredOnce();
    void syncCallsRunWhileRegistrationRunsElsewhere();

private:
    // Every test goes through the same process-wide library object, so nothing is reset between
    // tests.
    CoreLibrary &core() { return CoreLibrary::get(); }

    // Set as XDG_RUNTIME_DIR before the core is initialised.
    QTemporaryDir _runtimeDir;
    // Passed to the core as its support directory, with a "/cache" subdirectory for registration.
    QTemporaryDir _supportDir;
    // The answer of the public initialisation, used to connect the client and later compared with
    // a repeated initialisation.
    Json _socketInfo;
    // Reads the frames the core sends for asynchronous calls. waitForResponse matches frames by
    // request id.
    EventClient _client;
};

// The order matters: load the library, set the runtime directory, run the public initialisation,
// register an account, then connect the client using the socket details from the first answer.
void CoreCallsTest::initTestCase()
{
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(_runtimeDir.isValid() && _supportDir.isValid());
    // Set before initPublic runs, so the process environment already names the temporary runtime
    // directory when the core starts.
    qputenv("XDG_RUNTIME_DIR", _runtimeDir.path().toUtf8());
    const std::string support = _supportDir.path().toStdString();
    _socketInfo = Json::parse(core().initPublic(support).value());
    // The public initialisation reports failure as an "error" member rather than the usual
    // envelope, so its absence is the success check.
    QVERIFY2(!_socketInfo.contains("error"), _socketInfo.dump().c_str());
    const Json registered
        = Json::parse(core().registerAndInit(support, support + "/cache", "Caller").value());
    // A code of 0 is success throughout these tests; refusals use 400 and unknown names 404.
    JSON_COMPARE(registered["code"], 0);
    QVERIFY(connectClient(_client, _socketInfo));
}

// Pins the envelope's shape: the keys must come out of items() exactly as code, message, data, in
// that order. A successful write answers an empty message and null data.
void CoreCallsTest::syncAnswerIsTheEnvelope()
{
    const Json set = core().call(
        M::PublicKv::set.name, params({{"key", "language"}, {"value", "ja"}, {"ttl_seconds", 0}}));
    std::vector<std::string> keys;
    for (const auto &[key, value] : set.items())
        keys.push_back(key);
    QCOMPARE(keys, (std::vector<std::string> {"code", "message", "data"}));
    JSON_COMPARE(set["code"], 0);
    JSON_COMPARE(set["message"], "");
    QVERIFY(set["data"].is_null());

    const Json get = core().call(M::PublicKv::get.name, params({{"key", "language"}}));
    JSON_COMPARE(get["code"], 0);
    JSON_COMPARE(get["data"], "ja");
}

// Each row gives a method, the raw parameter bytes as the client would send them, and text the
// refusal message must contain. Some rows include the method-name prefix and others only the tail,
// because the check is a substring match.
void CoreCallsTest::badParametersAreRefused_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("message");

    QTest::newRow("no-params method given an object")
        << M::PublicKv::compact.name << QByteArray("{}") << nameOf(M::PublicKv::compact) + QStringLiteral(": takes no parameters");
    QTest::newRow("no-params method given text")
        << M::Account::currentUser.name << QByteArray("me") << nameOf(M::Account::currentUser) + QStringLiteral(": takes no parameters");
    QTest::newRow("object method given nothing")
        << M::PublicKv::get.name << QByteArray("") << nameOf(M::PublicKv::get) + QStringLiteral(": parameters are missing");
    QTest::newRow("object method given an array")
        << M::PublicKv::get.name << QByteArray(R"(["key"])") << "parameters must be a JSON object";
    QTest::newRow("object method given bare text")
        << M::PublicKv::get.name << QByteArray("themeMode") << "parameters are not valid JSON";
    QTest::newRow("truncated JSON")
        << M::PublicKv::get.name << QByteArray(R"({"key":)") << "parameters are not valid JSON";
    // The byte 0xFF never occurs in valid UTF-8, so the parser must refuse the whole text rather
    // than accept the string.
    QTest::newRow("invalid UTF-8 inside JSON")
        << M::PublicKv::get.name << QByteArray("{\"key\":\"\xff\"}") << "parameters are not valid JSON";
    QTest::newRow("missing key") << M::PublicKv::get.name << QByteArray("{}")
                                 << nameOf(M::PublicKv::get) + QStringLiteral(R"(: missing key "key")");
    QTest::newRow("null key") << M::PublicKv::get.name << QByteArray(R"({"key":null})")
                              << R"(missing key "key")";
    QTest::newRow("key not a text")
        << M::PublicKv::get.name << QByteArray(R"({"key":5})") << R"("key" must be a text)";
    QTest::newRow("empty key") << M::PublicKv::set.name << QByteArray(R"({"key":"","value":1})")
                               << R"("key" must not be empty)";
    QTest::newRow("value missing")
        << M::PublicKv::set.name << QByteArray(R"({"key":"a"})") << R"(missing key "value")";
    QTest::newRow("value null") << M::PublicKv::set.name << QByteArray(R"({"key":"a","value":null})")
                                << R"(missing key "value")";
    QTest::newRow("ttl negative") << M::Kv::set.name
                                  << QByteArray(R"({"key":"a","value":1,"ttl_seconds":-1})")
                                  << R"("ttl_seconds" must be an integer >= 0)";
    QTest::newRow("ttl a float") << M::Kv::set.name
                                 << QByteArray(R"({"key":"a","value":1,"ttl_seconds":1.5})")
                                 << R"("ttl_seconds" must be an integer)";
    QTest::newRow("ttl a text") << M::Kv::set.name
                                << QByteArray(R"({"key":"a","value":1,"ttl_seconds":"5"})")
                                << R"("ttl_seconds" must be an integer)";
    // 18446744073709551615 is 2^64−1, above the signed 64-bit maximum of 9223372036854775807. The
    // message must say "out of range" rather than "must be an integer".
    QTest::newRow("ttl past 64 bits signed")
        << M::Kv::set.name << QByteArray(R"({"key":"a","value":1,"ttl_seconds":18446744073709551615})")
        << R"("ttl_seconds" is out of range)";
    QTest::newRow("keys not a list")
        << M::Kv::getBatch.name << QByteArray(R"({"keys":"a"})") << R"("keys" must be a list of texts)";
    QTest::newRow("keys with a number") << M::Kv::getBatch.name << QByteArray(R"({"keys":["a",1]})")
                                        << R"("keys" must be a list of texts)";
    // Reaching the byte method through the plain call entry point gives it no buffer at all.
    QTest::newRow("bytes method without bytes")
        << M::System::describeBytes.name << QByteArray("") << "needs a byte buffer";
}

// Every refusal must answer code 400, carry a message containing the row's text, and leave data
// null.
void CoreCallsTest::badParametersAreRefused()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, params);
    QFETCH(QString, message);

    const Json answer = core().call(method.toStdString(), params.toStdString());
    JSON_COMPARE(answer["code"], 400);
    const std::string text = answer["message"].get<std::string>();
    // Prints the actual message when it fails, so a wording change is visible in the log.
    QVERIFY2(text.find(message.toStdString()) != std::string::npos, text.c_str());
    QVERIFY(answer["data"].is_null());
}

// A refused write must not partially apply. After the set with a negative ttl is refused, the key
// still reads back the 7 stored first.
void CoreCallsTest::refusedWriteKeepsTheStoredValue()
{
    JSON_COMPARE(core().call(M::Kv::set.name, params({{"key", "kept"}, {"value", 7}}))["code"], 0);
    JSON_COMPARE(
        core().call(M::Kv::set.name, R"({"key":"kept","value":8,"ttl_seconds":-5})")["code"], 400);
    JSON_COMPARE(core().call(M::Kv::get.name, params({{"key", "kept"}}))["data"], 7);
}

// Separates names that parse but match nothing (404, with the name echoed back as given) from
// names that cannot be taken as a name at all (400).
void CoreCallsTest::unknownMethodIsNamed_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown family")
        << QByteArray("nope.nothing") << 404 << "unknown method: nope.nothing"; // literal on purpose: no such method
    QTest::newRow("public store has no batch read")
        << QByteArray("public.kv.getBatch") << 404 << "unknown method: public.kv.getBatch"; // literal on purpose: no such method
    QTest::newRow("names are case-sensitive")
        << QByteArray("KV.get") << 404 << "unknown method: KV.get"; // literal on purpose: misspelt
    // The trailing space must not be trimmed: "kv.get " is a different, unknown name.
    QTest::newRow("a known name with a suffix")
        << QByteArray("kv.get ") << 404 << "unknown method: kv.get "; // literal on purpose: a name with a suffix
    QTest::newRow("empty name") << QByteArray("") << 400 << "the method name is missing";
    // A 0xC0 lead byte never appears in valid UTF-8, so the name is refused before any lookup.
    QTest::newRow("name not UTF-8")
        << QByteArray("kv.\xC0\xAF") << 400 << "the method name is not valid UTF-8"; // literal on purpose: not UTF-8
}

void CoreCallsTest::unknownMethodIsNamed()
{
    QFETCH(QByteArray, method);
    QFETCH(int, code);
    QFETCH(QString, message);

    // Empty parameters are passed so that only the method name decides the outcome.
    const Json answer = core().call(method.toStdString(), "");
    JSON_COMPARE(answer["code"].get<int>(), code);
    QCOMPARE(QString::fromStdString(answer["message"].get<std::string>()), message);

    // The asynchronous answer says the same, under the name as given.
    const std::string id = core().callAsync(method.toStdString(), "");
    const std::optional<Json> response = _client.waitForResponse(id);
    QVERIFY(response);
    // Only the code is compared here; the synchronous check above already covers the message text.
    JSON_COMPARE((*response)["result"]["code"].get<int>(), code);
}

// Passes null to every C entry point of the library. Each call must answer or return normally
// instead of crashing.
void CoreCallsTest::nullArgumentsDoNotCrash()
{
    CoreLibrary &lib = core();
    const Json nullMethod = Json::parse(takeString(lib.CallFunc(nullptr, nullptr)).value());
    JSON_COMPARE(nullMethod["code"], 400);
    std::string methodText = M::PublicKv::get.name;
    // The C entry points take non-const char pointers, so the name is copied into a local string
    // that stays alive for the call.
    char *method = methodText.data();
    const Json nullParams = Json::parse(takeString(lib.CallFunc(method, nullptr)).value());
    JSON_COMPARE(nullParams["code"], 400);
    JSON_COMPARE(nullParams["message"], std::string(M::PublicKv::get.name) + ": parameters are missing");

    // There is nothing to read back from these two calls; the test passes if the process survives
    // them.
    lib.CallFuncNoResp(nullptr, nullptr);
    lib.FreeCString(nullptr);

    // Even with null arguments, both asynchronous entry points must hand back distinct non-empty
    // request ids and answer them on the socket.
    const std::string id = takeString(lib.CallFuncAsync(nullptr, nullptr)).value();
    const std::string complexId
        = takeString(lib.CallFuncComplexAsync(nullptr, nullptr, nullptr, 0)).value();
    QVERIFY(!id.empty() && !complexId.empty() && complexId != id);
    std::map<std::string, Json> answers = _client.waitForResponses({id, complexId});
    QCOMPARE(answers.size(), std::size_t(2));
    JSON_COMPARE(answers[id]["result"]["code"], 400);
    // With no method name, the answer's service_name is an empty string.
    JSON_COMPARE(answers[id]["service_name"], "");
    JSON_COMPARE(answers[complexId]["result"]["code"], 400);
    JSON_COMPARE(
        Json::parse(takeString(lib.CallFuncComplex(nullptr, nullptr, nullptr, 0)).value())["code"],
        400);

    // The plain initialisation entry point reports null arguments by returning false rather than
    // with an envelope.
    QVERIFY(!lib.InitC(nullptr, nullptr, nullptr, false));
    const Json registered = Json::parse(
        takeString(lib.RegisterAndInitC(nullptr, nullptr, nullptr, nullptr, false)).value());
    JSON_COMPARE(registered["code"], 400);
    // The public initialisation already ran: a repeat answers the same socket whatever it gets.
    const Json again
        = Json::parse(takeString(lib.InitPublicC(nullptr, nullptr, nullptr, false)).value());
    JSON_COMPARE(again, _socketInfo);

    // The account is still the one registered above.
    JSON_COMPARE(lib.call(M::Account::currentUser.name)["data"]["nickname"], "Caller");
}

// Each row gives a buffer length, whether to pass a null pointer instead of the buffer, and the
// expected code. A null pointer is accepted only together with length 0.
void CoreCallsTest::byteBufferIsCheckedAndCopied_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("nullBuffer");
    QTest::addColumn<int>("code");

    QTest::newRow("negative length") << -1 << false << 400;
    QTest::newRow("null buffer with a length") << 5 << true << 400;
    QTest::newRow("null buffer, length 0") << 0 << true << 0;
    QTest::newRow("empty buffer") << 0 << false << 0;
    QTest::newRow("bytes with zeros inside") << 3000 << false << 0;
}

void CoreCallsTest::byteBufferIsCheckedAndCopied()
{
    QFETCH(int, length);
    QFETCH(bool, nullBuffer);
    QFETCH(int, code);

    std::string bytes;
    // Every seventh byte is zero and the rest are i & 0xFF, so zeros sit inside the data. For
    // example, i = 7 gives 0, i = 8 gives 8, and i = 256 gives 0 through the mask. std::max keeps
    // a negative length from building anything.
    for (int i = 0; i < std::max(length, 0); ++i)
        bytes += char(i % 7 == 0 ? 0 : i & 0xFF);
    std::vector<unsigned char> buffer(bytes.begin(), bytes.end());
    // The extra byte keeps the vector non-empty, so data() is a real pointer even for the "empty
    // buffer" row. That row must stay distinct from the null-buffer row.
    buffer.push_back(0);
    unsigned char *buf = nullBuffer ? nullptr : buffer.data();
    std::string methodText = M::System::describeBytes.name;
    char *method = methodText.data();
    // The parameter text is a mutable empty string because the entry point takes a non-const
    // pointer.
    char empty[] = "";

    const Json sync
        = Json::parse(takeString(core().CallFuncComplex(method, empty, buf, length)).value());
    JSON_COMPARE(sync["code"].get<int>(), code);

    const std::string id
        = takeString(core().CallFuncComplexAsync(method, empty, buf, length)).value();
    QVERIFY(!id.empty());
    // The caller's buffer is gone as soon as the call returns.
    std::fill(buffer.begin(), buffer.end(), 0xEE);
    const std::optional<Json> response = _client.waitForResponse(id);
    QVERIFY(response);
    const Json &result = (*response)["result"];
    JSON_COMPARE(result["code"].get<int>(), code);
    // Only accepted rows carry data. The asynchronous answer's hash matching the original bytes
    // shows the buffer was copied before the test overwrote it with 0xEE.
    if (code == 0) {
        JSON_COMPARE(sync["data"]["length"], bytes.size());
        JSON_COMPARE(sync["data"]["sha256"], sha256Hex(bytes));
        JSON_COMPARE(result["data"]["sha256"], sha256Hex(bytes));
    }
}

// The stored value includes non-ASCII characters to check a UTF-8 round trip. Two identical
// asynchronous reads must get distinct ids.
void CoreCallsTest::asyncCallIsAnsweredOnTheSocket()
{
    JSON_COMPARE(
        core().call(M::Kv::set.name, params({{"key", "draft"}, {"value", "héllo: wörld"}}))["code"], 0);
    const std::string first = core().callAsync(M::Kv::get.name, params({{"key", "draft"}}));
    const std::string second = core().callAsync(M::Kv::get.name, params({{"key", "draft"}}));
    QVERIFY(!first.empty());
    QVERIFY(first != second);

    for (const std::string &id : {first, second}) {
        const std::optional<Json> response = _client.waitForResponse(id);
        QVERIFY(response);
        JSON_COMPARE((*response)["service_name"], M::Kv::get.name);
        // Each socket answer's result must equal, as a whole envelope, what a fresh synchronous
        // read returns.
        JSON_COMPARE((*response)["result"], core().call(M::Kv::get.name, params({{"key", "draft"}})));
    }
}

// Covers three asynchronous refusal paths: parameters of the wrong shape, a missing key through
// the complex entry point, and a negative buffer length through the raw entry point.
void CoreCallsTest::asyncRefusalsAreAnsweredOnTheSocket()
{
    const std::string notObject = core().callAsync(M::Kv::get.name, "[1]");
    const std::string missingKey = core().callComplexAsync(M::Kv::get.name, "{}", "");
    std::string methodText = M::System::describeBytes.name;
    char *method = methodText.data();
    char empty[] = "";
    const std::string badLength
        = takeString(core().CallFuncComplexAsync(method, empty, nullptr, -3)).value();

    // A refusal of the buffer is answered at once, possibly before the calls started earlier.
    std::map<std::string, Json> answers
        = _client.waitForResponses({notObject, missingKey, badLength});
    // Answers are gathered by id, because their arrival order is not fixed.
    QCOMPARE(answers.size(), std::size_t(3));
    JSON_COMPARE(answers[notObject]["result"]["code"], 400);
    JSON_COMPARE(answers[missingKey]["result"]["message"], std::string(M::Kv::get.name) + R"(: missing key "key")");
    JSON_COMPARE(answers[badLength]["result"]["code"], 400);
    JSON_COMPARE(answers[badLength]["service_name"], M::System::describeBytes.name);
}

void CoreCallsTest::noRespRunsTheMethodAndAnswersNothing()
{
    // Whatever is still queued goes first.
    QVERIFY(_client.waitForResponse(core().callAsync(M::PublicKv::get.name, params({{"key", "x"}}))));

    // This entry point gives no request id and sends no answer.
    core().callNoResp(M::PublicKv::set.name, params({{"key", "meta"}, {"value", 42}}));
    // Calls of the same store run in order: when this one is answered, the write has run.
    const std::string after = core().callAsync(M::PublicKv::get.name, params({{"key", "meta"}}));
    int skipped = 0;
    // The skipped count must stay zero, meaning no other frame arrived before this answer. That
    // shows callNoResp produced nothing on the socket.
    const std::optional<Json> response = _client.waitForResponse(after, 5000, &skipped);
    QVERIFY(response);
    JSON_COMPARE((*response)["result"]["data"], 42);
    QCOMPARE(skipped, 0);
}

// Sends 300 writes to one key without waiting between them. The key ends at 299 only if the writes
// ran in the order they were sent.
void CoreCallsTest::asyncWritesToOneStoreKeepTheirOrder()
{
    std::string last;
    for (int i = 0; i < 300; ++i)
        last = core().callAsync(M::Kv::set.name, params({{"key", "chatDraft:c1"}, {"value", i}}));
    QVERIFY(_client.waitForResponse(last));
    JSON_COMPARE(core().call(M::Kv::get.name, params({{"key", "chatDraft:c1"}}))["data"], 299);
}

// Eight threads each start 150 asynchronous calls, 1200 in total. Each call id is recorded with
// the code its answer must carry, and then the socket is read until every id has been answered.
void CoreCallsTest::asyncCallsFromManyThreadsAreAnsweredOnce()
{
    constexpr int threads = 8;
    constexpr int perThread = 150;
    std::mutex mutex;
    // Guarded by the mutex because all workers insert into it. A repeated id would make emplace a
    // no-op and fail the size check below.
    std::map<std::string, int> expected; // request id -> expected code
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                std::string id;
                int code = 0;
                // The index modulo 4 picks the kind of call. 0 writes a per-thread key, 1 reads
                // the public "language" key, 2 asks for the current user, and 3 names an unknown
                // method, which must answer 404.
                switch (i % 4) {
                case 0:
                    id = core().callAsync(
                        M::Kv::set.name, params({{"key", "t" + std::to_string(t)}, {"value", i}}));
                    break;
                case 1:
                    id = core().callAsync(M::PublicKv::get.name, params({{"key", "language"}}));
                    break;
                case 2:
                    id = core().callAsync(M::Account::currentUser.name);
                    break;
                default:
                    id = core().callAsync("no.such.method"); // literal on purpose: no such method
                    code = 404;
                }
                std::lock_guard lock(mutex);
                expected.emplace(id, code);
            }
        });
    }
    for (auto &worker : workers)
        worker.join();
    QCOMPARE(expected.size(), std::size_t(threads * perThread));

    std::map<std::string, int> answered;
    EventClient::Frame frame;
    // Reads frames until all ids are answered or a read returns something other than a frame, each
    // read waiting up to 10000 ms. Frames of other names and answers with unknown ids are passed
    // over.
    while (answered.size() < expected.size()
        && _client.read(frame, 10000) == EventClient::Read::Frame) {
        if (frame.name() != "apiResponse")
            continue;
        const Json payload = Json::parse(frame.payload());
        const std::string id = payload["request_id"].get<std::string>();
        const auto it = expected.find(id);
        if (it == expected.end())
            continue;
        ++answered[id];
        JSON_COMPARE(payload["result"]["code"].get<int>(), it->second);
    }
    // Every id must have an answer, and the loop below checks that none was answered twice.
    QCOMPARE(answered.size(), expected.size());
    for (const auto &[id, count] : answered)
        QCOMPARE(count, 1);
    // Nor later: a last round trip finds nothing else on the way.
    int skipped = 0;
    QVERIFY(_client.waitForResponse(core().callAsync(M::Account::currentUser.name), 5000, &skipped));
    QCOMPARE(skipped, 0);
}

// One thread registers three accounts in turn while four reader threads keep making synchronous
// public store and account calls. No call on either side may fail.
void CoreCallsTest::syncCallsRunWhileRegistrationRunsElsewhere()
{
    const std::string support = _supportDir.path().toStdString();
    std::atomic<bool> registering {true};
    std::atomic<int> failures {0};
    std::thread registrar([&] {
        for (int i = 0; i < 3; ++i) {
            const Json answer = Json::parse(
                core()
                    .registerAndInit(support, support + "/cache", "R" + std::to_string(i))
                    .value());
            // Failures are counted rather than asserted, because QtTest checks cannot be used from
            // other threads.
            if (answer["code"] != 0)
                ++failures;
        }
        registering = false;
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            const std::string key = "reader" + std::to_string(t);
            int i = 0;
            do {
                ++i;
                if (core().call(M::PublicKv::set.name, params({{"key", key}, {"value", i}}))["code"] != 0
                    || core().call(M::PublicKv::get.name, params({{"key", key}}))["data"] != i
                    || core().call(M::Account::currentUser.name)["code"] != 0)
                    ++failures;
            } while (registering || i < 20);
        });
    }
    registrar.join();
    for (auto &reader : readers)
        reader.join();
    QCOMPARE(failures.load(), 0);
    // The last registration, "R2", is the account in place afterwards.
    JSON_COMPARE(core().call(M::Account::currentUser.name)["data"]["nickname"], "R2");
}

QUILLMERE_TEST(CoreCallsTest)
#include "tst_core_calls.moc"
