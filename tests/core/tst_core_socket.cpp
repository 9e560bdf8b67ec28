// The event socket of the core, driven through dlopen and connected as the client connects.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include "TestRegistry.h"
#include "CoreLibrary.h"
#include "JsonCompare.h"
#include "CoreTestFiles.h"
#include "BuildPaths.h"

using coretest::params;

namespace {

// Builds one frame as the core's socket reads it: a type byte, a second byte, the token's length
// as two bytes (high byte first), then the token. A 64-character token with the defaults gives
// 0x01 0x00 0x00 0x40 followed by the 64 characters. Because the length field is two bytes, a
// token over 65535 bytes would have its length cut short.
std::string helloFrame(
    const std::string &token, unsigned char type = 0x01, unsigned char second = 0)
{
    std::string out;
    out += char(type);
    out += char(second);
    out += char((token.size() >> 8) & 0xFF);
    out += char(token.size() & 0xFF);
    return out + token;
}

} // namespace

class CoreSocketTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void socketInformationIsPrivateAndStable();
    void longRuntimeDirectoryFallsBackToAShortPath();
    void failedPublicInitialisationAnswersAnError_data();
    void failedPublicInitialisationAnswersAnError();
    void badHelloIsClosedAndGoodHelloReplaces_data();
    void badHelloIsClosedAndGoodHelloReplaces();
    void eventsQueuedWithoutClientArriveInOrder();
    void reconnectingClientGetsTheLaterEvents();
    void heartbeatsAreIgnored();
    void oversizedResultStillAnswersTheCall();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    std::string token() const { return _socketInfo["token"].get<std::string>(); }
    std::string address() const { return _socketInfo["address"].get<std::string>(); }
    // Whether the client receives the answer of a fresh asynchronous call.
    bool isServed(EventClient &client);

    QTemporaryDir _runtimeDir;
    QTemporaryDir _supportDir;
    Json _socketInfo;
};

// Only the client that the core currently serves gets the answer. A wait of up to five seconds
// that finds no frame with the call's id shows that this client is not the one being served.
bool CoreSocketTest::isServed(EventClient &client)
{
    const std::string id = core().callAsync(M::PublicKv::get.name, params({{"key", "probe"}}));
    return client.waitForResponse(id, 5000).has_value();
}

// Every later test uses the one socket made here. XDG_RUNTIME_DIR is set before initPublic so that
// the socket is created inside the temporary runtime directory.
void CoreSocketTest::initTestCase()
{
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    QVERIFY(_runtimeDir.isValid() && _supportDir.isValid());
    qputenv("XDG_RUNTIME_DIR", _runtimeDir.path().toUtf8());
    _socketInfo = Json::parse(core().initPublic(_supportDir.path().toStdString()).value());
    QVERIFY2(!_socketInfo.contains("error"), _socketInfo.dump().c_str());
}

void CoreSocketTest::socketInformationIsPrivateAndStable()
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : _socketInfo.items())
        keys.push_back(key);
    // The keys are compared in order, so an extra, missing or reordered key fails the test.
    QCOMPARE(keys, (std::vector<std::string> {"type", "address", "token"}));
    JSON_COMPARE(_socketInfo["type"], "unix");
    QCOMPARE(token().size(), std::size_t(64));
    // The token must be exactly 64 lowercase hexadecimal characters. An uppercase letter or any
    // other character fails the check.
    QVERIFY(token().find_first_not_of("0123456789abcdef") == std::string::npos);

    const QString path = QString::fromStdString(address());
    QVERIFY(path.startsWith(_runtimeDir.path() + "/"));
    // A Unix socket address on Linux has to fit into the 108-byte sun_path of sockaddr_un.
    QVERIFY(address().size() < 108);
    struct stat dir
    {
    }, socket {};
    // The socket's parent directory must be accessible to its owner alone (mode 0700). The address
    // itself must be a socket, not a plain file.
    QCOMPARE(::stat(QFileInfo(path).path().toLocal8Bit().constData(), &dir), 0);
    QCOMPARE(int(dir.st_mode & 0777), 0700);
    QCOMPARE(::stat(address().c_str(), &socket), 0);
    QVERIFY(S_ISSOCK(socket.st_mode));

    // A second public initialisation answers the same socket.
    const Json again = Json::parse(core().initPublic(_supportDir.path().toStdString()).value());
    JSON_COMPARE(again, _socketInfo);
}

// Pads the runtime directory path to at least 120 characters by adding directory names, so a
// socket placed under it would pass the 108-byte limit. The core is then expected to fall back to
// TMPDIR.
void CoreSocketTest::longRuntimeDirectoryFallsBackToAShortPath()
{
    QTemporaryDir shortDir;
    QString longPath = _runtimeDir.path() + "/";
    while (longPath.size() < 120)
        longPath += "deeper-directory-name/";
    QVERIFY(QDir().mkpath(longPath));

    // The probe is a separate process, so it starts with these environment variables. The socket
    // of the already initialised core in this process stays as it is.
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", longPath);
    env.insert("TMPDIR", shortDir.path());
    probe.setProcessEnvironment(env);
    probe.start(buildFile(QUILLMERE_CORE_PROBE), {"public", shortDir.filePath("support")});
    QVERIFY(probe.waitForFinished(20000));
    const Json info = Json::parse(probe.readAllStandardOutput().trimmed().toStdString());
    QVERIFY2(!info.contains("error"), info.dump().c_str());
    const QString path = QString::fromStdString(info["address"].get<std::string>());
    QVERIFY2(path.startsWith(shortDir.path() + "/"), qPrintable(path));
    QVERIFY(path.toUtf8().size() < 108);
    // The process removed its socket when it ended.
    QVERIFY(!QFileInfo::exists(path));
}

// There are two ways to fail: no support directory is given, or the support directory would have
// to be created under a regular file.
void CoreSocketTest::failedPublicInitialisationAnswersAnError_data()
{
    QTest::addColumn<QString>("supportDir");
    QTest::newRow("no application-support directory") << QString();
    QTest::newRow("application-support directory under a file") << QString("file/support");
}

void CoreSocketTest::failedPublicInitialisationAnswersAnError()
{
    QFETCH(QString, supportDir);
    QTemporaryDir scratch;
    QFile file(scratch.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString dir = supportDir.isEmpty() ? QString() : scratch.filePath(supportDir);

    QProcess probe;
    probe.start(buildFile(QUILLMERE_CORE_PROBE), {"public", dir});
    QVERIFY(probe.waitForFinished(20000));
    // A failed initialisation still exits with code 0. The failure shows only as a non-empty
    // "error" string in the JSON printed on standard output.
    QCOMPARE(probe.exitCode(), 0);
    const Json answer = Json::parse(probe.readAllStandardOutput().trimmed().toStdString());
    QVERIFY2(answer.is_object() && answer.contains("error"), answer.dump().c_str());
    QVERIFY(answer["error"].is_string() && !answer["error"].get<std::string>().empty());
}

void CoreSocketTest::badHelloIsClosedAndGoodHelloReplaces_data()
{
    QTest::addColumn<QByteArray>("hello");
    QTest::addColumn<bool>("accepted");

    const std::string good = token();
    std::string wrong = good;
    // Swaps one character between 'a' and 'b', so the wrong token always differs from the right
    // one and keeps its 64-character length.
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';

    QTest::newRow("wrong token") << QByteArray::fromStdString(helloFrame(wrong)) << false;
    // A 63-character token and a 65-character token test the exact length. The empty-token row and
    // the type and second-byte rows check each header field on its own.
    QTest::newRow("token too short")
        << QByteArray::fromStdString(helloFrame(good.substr(0, 63))) << false;
    QTest::newRow("token too long") << QByteArray::fromStdString(helloFrame(good + "0")) << false;
    QTest::newRow("empty token") << QByteArray::fromStdString(helloFrame("")) << false;
    QTest::newRow("heartbeat instead of hello") << QByteArray("\x03\x00\x00\x00", 4) << false;
    QTest::newRow("event type instead of hello")
        << QByteArray::fromStdString(helloFrame(good, 0x02)) << false;
    QTest::newRow("second byte not zero")
        << QByteArray::fromStdString(helloFrame(good, 0x01, 0x01)) << false;
    QTest::newRow("right token") << QByteArray::fromStdString(helloFrame(good)) << true;
    // A heartbeat sent in the same write right after the hello must not undo the acceptance.
    QTest::newRow("right token, heartbeat right behind")
        << QByteArray::fromStdString(helloFrame(good) + std::string("\x03\x00\x00\x00", 4)) << true;
}

void CoreSocketTest::badHelloIsClosedAndGoodHelloReplaces()
{
    QFETCH(QByteArray, hello);
    QFETCH(bool, accepted);

    // The first client is confirmed as served before the second connects. This makes the outcome
    // observable on both sides.
    EventClient served;
    QVERIFY(connectClient(served, _socketInfo));
    QVERIFY(isServed(served));

    EventClient other;
    QVERIFY(other.connectTo(address()));
    // In two writes, split inside the header.
    QVERIFY(other.sendRaw(hello.left(3).toStdString()));
    QTest::qWait(20); // lets the core read the first part on its own
    QVERIFY(other.sendRaw(hello.mid(3).toStdString()));

    // An accepted hello takes over: the old client is closed and the newcomer gets the answers. A
    // rejected hello closes only the newcomer, and the old client stays served.
    if (accepted) {
        QVERIFY(served.waitClosed(5000));
        QVERIFY(isServed(other));
    } else {
        QVERIFY(other.waitClosed(5000));
        QVERIFY(isServed(served));
    }
}

void CoreSocketTest::eventsQueuedWithoutClientArriveInOrder()
{
    {
        // The block ends, so this client is closed. No one is connected while the fifty calls
        // below are issued.
        EventClient drained;
        QVERIFY(connectClient(drained, _socketInfo));
        QVERIFY(isServed(drained));
    }
    // Nobody is connected now.
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i)
        ids.push_back(core().callAsync(M::PublicKv::set.name, params({{"key", "q"}, {"value", i}})));

    EventClient late;
    QVERIFY(connectClient(late, _socketInfo));
    std::vector<std::string> seen;
    EventClient::Frame frame;
    // Stops once all fifty ids are seen, or when a read times out or returns no frame. The final
    // comparison then shows what went missing or came out of order.
    while (seen.size() < ids.size() && late.read(frame, 5000) == EventClient::Read::Frame) {
        QCOMPARE(frame.type, 0x02);
        // Other events may be mixed into the stream. Only apiResponse frames that carry one of the
        // queued ids are collected.
        if (frame.name() != "apiResponse")
            continue;
        const std::string id = Json::parse(frame.payload())["request_id"];
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            seen.push_back(id);
    }
    QCOMPARE(seen, ids);
}

// The answer to "before" already reached the first client. The second client, connecting after
// "after" was issued, must see "after" as the first of the two ids, so a delivered answer is not
// sent again.
void CoreSocketTest::reconnectingClientGetsTheLaterEvents()
{
    EventClient first;
    QVERIFY(connectClient(first, _socketInfo));
    const std::string before = core().callAsync(M::PublicKv::get.name, params({{"key", "x"}}));
    QVERIFY(first.waitForResponse(before));
    first.close();

    const std::string after = core().callAsync(M::PublicKv::get.name, params({{"key", "y"}}));
    EventClient second;
    QVERIFY(connectClient(second, _socketInfo));
    EventClient::Frame frame;
    std::string firstSeen;
    while (firstSeen.empty() && second.read(frame, 5000) == EventClient::Read::Frame) {
        const std::string id = Json::parse(frame.payload()).value("request_id", "");
        if (id == before || id == after)
            firstSeen = id;
    }
    QCOMPARE(firstSeen, after);
}

void CoreSocketTest::heartbeatsAreIgnored()
{
    EventClient client;
    QVERIFY(connectClient(client, _socketInfo));
    // A heartbeat is a type-3 frame with a zero length and no body.
    const std::string heartbeat("\x03\x00\x00\x00", 4);
    for (int i = 0; i < 5; ++i)
        QVERIFY(client.sendRaw(heartbeat));
    // The last heartbeat is sent in two halves, split inside its header. Answers must still arrive
    // afterwards, both before and after one more heartbeat.
    QVERIFY(client.sendRaw(heartbeat.substr(0, 2)));
    QTest::qWait(20); // lets the core read the first part on its own
    QVERIFY(client.sendRaw(heartbeat.substr(2)));
    QVERIFY(isServed(client));
    QVERIFY(client.sendRaw(heartbeat));
    QVERIFY(isServed(client));
}

void CoreSocketTest::oversizedResultStillAnswersTheCall()
{
    EventClient client;
    QVERIFY(connectClient(client, _socketInfo));
    // 70000 characters cannot fit in a frame whose length field is two bytes (at most 65535). The
    // 65000-character value is the one the test expects to come through.
    const std::string big(70000, 'x');
    const std::string nearLimit(65000, 'y');
    JSON_COMPARE(core().call(M::PublicKv::set.name, params({{"key", "big"}, {"value", big}}))["code"], 0);
    JSON_COMPARE(
        core().call(M::PublicKv::set.name, params({{"key", "near"}, {"value", nearLimit}}))["code"], 0);

    const std::string tooBig = core().callAsync(M::PublicKv::get.name, params({{"key", "big"}}));
    const std::string fits = core().callAsync(M::PublicKv::get.name, params({{"key", "near"}}));
    // The oversized answer is replaced by a 413 result that still names the called service and
    // says "too large". The call gets an answer instead of being dropped.
    const std::optional<Json> refused = client.waitForResponse(tooBig);
    QVERIFY(refused);
    JSON_COMPARE((*refused)["service_name"], M::PublicKv::get.name);
    JSON_COMPARE((*refused)["result"]["code"], 413);
    QVERIFY(
        (*refused)["result"]["message"].get<std::string>().find("too large") != std::string::npos);

    // The stream stays in step: the next frame is read whole.
    const std::optional<Json> whole = client.waitForResponse(fits);
    QVERIFY(whole);
    JSON_COMPARE((*whole)["result"]["data"], nearLimit);

    // The synchronous answer has no such limit.
    JSON_COMPARE(core().call(M::PublicKv::get.name, params({{"key", "big"}}))["data"], big);
}

QUILLMERE_TEST(CoreSocketTest)
#include "tst_core_socket.moc"
