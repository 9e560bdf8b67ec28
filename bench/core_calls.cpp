// How long the core takes to answer: synchronous reads and writes of the key-value store (the
// client makes them on its user-interface thread), a batch read, and the round trip of an
// asynchronous call through the event socket.

#include <cstdlib>

#include <QTemporaryDir>
#include <QTest>

#include "CoreLibrary.h"
#include "TestMethods.h"

class CoreCallsBench : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void syncGet();
    void syncSet();
    void batchOf500Keys();
    void asyncRoundTrip();

private:
    CoreLibrary &core() { return CoreLibrary::get(); }
    // The call alone, without reading the answer as JSON.
    void callRaw(std::string method, std::string params)
    {
        std::free(core().CallFunc(method.data(), params.data()));
    }

    QTemporaryDir _runtimeDir;
    QTemporaryDir _supportDir;
    EventClient _client;
};

void CoreCallsBench::initTestCase()
{
    const std::string error = CoreLibrary::load();
    QVERIFY2(error.empty(), error.c_str());
    qputenv("XDG_RUNTIME_DIR", _runtimeDir.path().toUtf8());
    const std::string support = _supportDir.path().toStdString();
    const Json info = Json::parse(core().initPublic(support).value());
    QVERIFY(!info.contains("error"));
    QVERIFY(connectClient(_client, info));
    QVERIFY(
        Json::parse(core().registerAndInit(support, support + "/cache", "Bench").value())["code"]
        == 0);
    for (int i = 0; i < 500; ++i) {
        const Json set = {{"key", "muted_conv:" + std::to_string(i)}, {"value", true}};
        QVERIFY(core().call(M::Kv::set.name, set.dump())["code"] == 0);
    }
}

void CoreCallsBench::syncGet()
{
    QBENCHMARK
    {
        callRaw(M::Kv::get.name, R"({"key":"muted_conv:250"})");
    }
}

void CoreCallsBench::syncSet()
{
    int i = 0;
    QBENCHMARK
    {
        const Json set = {{"key", "chatDraft:c1"}, {"value", "draft " + std::to_string(++i)}};
        callRaw(M::Kv::set.name, set.dump());
    }
}

void CoreCallsBench::batchOf500Keys()
{
    Json keys = Json::array();
    for (int i = 0; i < 500; ++i)
        keys.push_back("muted_conv:" + std::to_string(i));
    const std::string params = Json({{"keys", keys}}).dump();
    QBENCHMARK
    {
        callRaw(M::Kv::getBatch.name, params);
    }
}

void CoreCallsBench::asyncRoundTrip()
{
    QBENCHMARK
    {
        const std::string id = core().callAsync(M::Kv::get.name, R"({"key":"muted_conv:1"})");
        QVERIFY(_client.waitForResponse(id));
    }
}

QTEST_GUILESS_MAIN(CoreCallsBench)
#include "core_calls.moc"
