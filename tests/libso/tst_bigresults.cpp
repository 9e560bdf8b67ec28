/*
 * Stores large JSON values in the core's key-value store and reads them back both synchronously
 * and asynchronously, checking that the two answers are identical. signInLocalCore prepares the
 * core once for the whole class. The second test starts a long read and a short read together, so
 * their answers are in flight at the same time.
 */
#include "LocalCoreClient.h"
#include "libso/CoreCall.h"

#include <QTemporaryDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

namespace {

// A list value whose JSON text is at least bytes long, with texts beyond ASCII.
Json longValue(std::size_t bytes)
{
    Json list = Json::array();
    // The count starts at 2 for the list's brackets and grows per item until it reaches bytes.
    std::size_t size = 2;
    for (int i = 0; size < bytes; ++i) {
        std::string item = "値 " + std::to_string(i) + " \"quoted\" \\ " + std::string(40, 'x');
        size += item.size() + 8;
        list.push_back(std::move(item));
    }
    return list;
}

} // namespace

// Asynchronous answers longer than an event frame, on the local core.
class TestBigResultsOnCore : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    std::unique_ptr<NativeHandler> core;

private slots:
    void initTestCase()
    {
        const QString failed = signInLocalCore(core, root, QStringLiteral("Aiko"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    void cleanupTestCase()
    {
        // Stops the socket listener and clears the global handler that was set for the core.
        UnixSocketListener::instance().stop();
        setHandler(nullptr);
    }

    void longValueArrivesWhole_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("beyondAFrame");
        // The 2000-byte row should come back in a single frame; the other two rows exceed one.
        QTest::newRow("fits one frame") << 2000 << false;
        QTest::newRow("200 KB") << 200 * 1024 << true;
        QTest::newRow("600 KB") << 600 * 1024 << true;
    }
    void longValueArrivesWhole()
    {
        QFETCH(int, bytes);
        QFETCH(bool, beyondAFrame);
        // Each row uses its own key, so no row reads another row's value.
        const std::string key = "long-" + std::to_string(bytes);
        const Json value = longValue(std::size_t(bytes));
        const Json stored
            = CoreCall::sync<CoreMethod::Kv::set>(Json {{"key", key}, {"value", value}});
        QCOMPARE(stored.value("code", -1), 0);

        const Json viaSync = CoreCall::sync<CoreMethod::Kv::get>(Json {{"key", key}});
        QCOMPARE(viaSync.value("code", -1), 0);
        // A dump longer than 65535 bytes is what counts here as going beyond one frame.
        QCOMPARE(viaSync.dump().size() > 65535, beyondAFrame);

        const Json viaAsync
            = QCoro::waitFor(CoreCall::async<CoreMethod::Kv::get>(Json {{"key", key}}));
        QCOMPARE(viaAsync.value("code", -1), 0);
        // The asynchronous answer must match the synchronous one byte for byte.
        QCOMPARE(viaAsync.dump(), viaSync.dump());
        QVERIFY(viaAsync["data"] == value);
    }

    void shortCallBesideALongOneGetsItsOwnAnswer()
    {
        // A long answer and short ones after it: each caller gets its own answer.
        const std::string key = "long-ordered";
        const Json value = longValue(100 * 1024);
        QCOMPARE(CoreCall::sync<CoreMethod::Kv::set>(Json {{"key", key}, {"value", value}})
                     .value("code", -1),
            0);
        QCOMPARE(CoreCall::sync<CoreMethod::Kv::set>(Json {{"key", "short"}, {"value", 7}})
                     .value("code", -1),
            0);
        // Both calls are started before either is awaited, and the long one first, so both answers
        // are outstanding together.
        auto longCall = CoreCall::async<CoreMethod::Kv::get>(Json {{"key", key}});
        auto shortCall = CoreCall::async<CoreMethod::Kv::get>(Json {{"key", "short"}});
        const Json longAnswer = QCoro::waitFor(std::move(longCall));
        const Json shortAnswer = QCoro::waitFor(std::move(shortCall));
        QVERIFY(longAnswer["data"] == value);
        QCOMPARE(shortAnswer["data"].get<int>(), 7);
    }
};

QUILLMERE_TEST(TestBigResultsOnCore)
#include "tst_bigresults.moc"
