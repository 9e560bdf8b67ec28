/*
 * Tests NativeHandler's loading of a native core library and its calls across that boundary, using
 * builds of a fake core. fakeCore() names either the plain fake or a variant built without one
 * entry point, and each test loads its own NativeHandler. The fake answers special method names by
 * echoing or recording what it received, so a test can check what crossed in each direction. The
 * last two tests cover how RespData reads and writes the code/message/data answer shape.
 */
#include "libso/NativeHandler.h"

#include <QTemporaryDir>
#include <QtTest>
#include "TestRegistry.h"
#include "BuildPaths.h"
#include "TestMethods.h"

namespace {
QString fakeCore(const QString &variant = QString())
{
    // For example, variant "_no_CallFunc" gives …/libfakecore_no_CallFunc.so, and no variant gives
    // …/libfakecore.so.
    return buildFile(FAKECORE_DIR "/libfakecore") + variant + QStringLiteral(".so");
}
} // namespace

class TestNativeHandler : public QObject
{
    Q_OBJECT
private slots:
    void loadingFailsWithoutAnEntryPoint_data()
    {
        QTest::addColumn<QString>("symbol");
        // One row per entry point. Each row loads the variant built without that symbol.
        for (const char *s : {"InitC", "InitPublicC", "RegisterAndInitC", "FreeCString", "CallFunc",
                 "CallFuncNoResp", "CallFuncAsync", "CallFuncComplex", "CallFuncComplexAsync"})
            QTest::newRow(s) << QString::fromLatin1(s);
    }
    void loadingFailsWithoutAnEntryPoint()
    {
        QFETCH(QString, symbol);
        try {
            NativeHandler h(fakeCore(QStringLiteral("_no_") + symbol));
            QFAIL("loading should fail");
        } catch (const BridgeError &e) {
            // The error must end with a space and the missing symbol's name, so it says which
            // symbol was absent.
            QVERIFY2(QString::fromUtf8(e.what()).endsWith(QStringLiteral(" ") + symbol), e.what());
        }
    }

    void missingLibraryNamesThePath()
    {
        const QString path = QStringLiteral("/nonexistent/Frameworks/libgo_macos.dylib");
        try {
            NativeHandler h(path);
            QFAIL("loading should fail");
        } catch (const BridgeError &e) {
            // The error must contain the path that failed to load.
            QVERIFY(QString::fromUtf8(e.what()).contains(path));
        }
    }

    void defaultPathKeepsTheDotDot()
    {
        // The default path must keep the unresolved "/../" segment rather than a normalized path.
        QVERIFY(NativeHandler::defaultLibraryPath().endsWith(
            QStringLiteral("/../Frameworks/libgo_macos.dylib")));
    }

    void textsCrossAsUtf8_data()
    {
        QTest::addColumn<QString>("params");
        // Empty params must round-trip as an empty text of zero bytes.
        QTest::newRow("empty") << QString();
        QTest::newRow("ascii") << QStringLiteral("{\"a\":1}");
        QTest::newRow("non-ascii") << QStringLiteral("héllo 世界 😀");
    }
    void textsCrossAsUtf8()
    {
        QFETCH(QString, params);
        NativeHandler h(fakeCore());
        const Json answer = h.callFunc(QStringLiteral("echo"), params);
        QCOMPARE(QString::fromStdString(answer["data"]["params"].get<std::string>()), params);
        // params_bytes counts UTF-8 bytes. "héllo 世界 😀" is 11 QChars but 18 UTF-8 bytes, so this
        // checks the encoding, not just the text.
        QCOMPARE(answer["data"]["params_bytes"].get<qsizetype>(), params.toUtf8().size());
    }

    void badAnswersFail_data()
    {
        QTest::addColumn<QString>("method");
        // typeError chooses the expected exception: RecordError for readable JSON of the wrong
        // shape, BridgeError for an answer that cannot be read as JSON text.
        QTest::addColumn<bool>("typeError");
        QTest::addColumn<QString>("reason");
        QTest::newRow("null pointer") << QStringLiteral("null") << false << "null pointer";
        QTest::newRow("invalid UTF-8") << QStringLiteral("badutf8") << false << "not valid UTF-8";
        QTest::newRow("overlong UTF-8") << QStringLiteral("overlong") << false
                                        << "not valid UTF-8";
        QTest::newRow("UTF-8 of a surrogate") << QStringLiteral("surrogate") << false
                                              << "not valid UTF-8";
        QTest::newRow("invalid UTF-8 after the object")
            << QStringLiteral("badutf8outside") << false << "not valid UTF-8";
        QTest::newRow("not JSON") << QStringLiteral("notjson") << false << "not JSON";
        QTest::newRow("JSON array") << QStringLiteral("array") << true << "not a JSON object";
    }
    void badAnswersFail()
    {
        QFETCH(QString, method);
        QFETCH(bool, typeError);
        QFETCH(QString, reason);
        NativeHandler h(fakeCore());
        try {
            h.callFunc(method, QString());
            QFAIL("the call should fail");
        } catch (const RecordError &e) {
            QVERIFY(typeError);
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        } catch (const BridgeError &e) {
            QVERIFY(!typeError);
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
    }

    // Parameters given as Json, UTF-8 bytes or a text reach the core as the same bytes.
    void everyParameterFormIsTheSameUtf8()
    {
        NativeHandler h(fakeCore());
        const Json params {{"text", "héllo 世界 😀"}};
        // dump() gives the reference bytes. The Json overload must send exactly what the three
        // textual forms send.
        const std::string expected = params.dump();
        for (const Json &answer : {h.callFunc("echo", params),
                 h.callFunc("echo", QByteArray::fromStdString(expected)),
                 h.callFunc("echo", expected), h.callFunc("echo", QString::fromStdString(expected))})
            QCOMPARE(answer["data"]["params"].get<std::string>(), expected);
    }

    void asyncStartReturnsTheIdentifier()
    {
        NativeHandler h(fakeCore());
        // The fake returns "id-" plus the method name as the request id.
        QCOMPARE(h.callFuncAsync(nameOf(M::Kv::set), QStringLiteral("{}")),
            std::string("id-") + M::Kv::set.name);
        // A null or invalid-UTF-8 id from the core is an error, just as for synchronous answers.
        QVERIFY_THROWS_EXCEPTION(BridgeError, h.callFuncAsync(QStringLiteral("null"), QString()));
        QVERIFY_THROWS_EXCEPTION(
            BridgeError, h.callFuncAsync(QStringLiteral("badutf8"), QString()));
    }

    void rawBytesArriveWhole()
    {
        NativeHandler h(fakeCore());
        QByteArray bytes(1000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7);
        unsigned sum = 0;
        // A rolling hash (sum*31 + byte, wrapping as unsigned) that the fake is expected to put in
        // its id along with the length.
        for (const char c : bytes)
            sum = sum * 31 + static_cast<unsigned char>(c);
        const std::string id = h.callFuncComplexAsync(QStringLiteral("m"), QString(), bytes);
        bytes.clear(); // the caller may drop its bytes at once
        QCOMPARE(id, "m:1000:" + std::to_string(sum));
        // No bytes give length 0 and hash 0.
        QCOMPARE(h.callFuncComplexAsync(QStringLiteral("m"), QString(), QByteArray()),
            std::string("m:0:0"));
    }

    void fireAndForgetReachesTheCore()
    {
        NativeHandler h(fakeCore());
        h.callFuncNoResp(nameOf(M::System::setClientMeta), QStringLiteral("{\"v\":1}"));
        const Json last = h.callFunc(QStringLiteral("lastNoResp"), QString());
        // The fake keeps the last fire-and-forget call as "method|params".
        QCOMPARE(last["data"].get<std::string>(), std::string(M::System::setClientMeta.name) + "|{\"v\":1}");
    }

    void registerAndInitArguments()
    {
        NativeHandler h(fakeCore());
        const auto resp = h.registerAndInit({{QStringLiteral("nickname"), QStringLiteral("Ann")},
            {QStringLiteral("appSupportDir"), QStringLiteral("/s")},
            {QStringLiteral("appCacheDir"), QStringLiteral("/c")}});
        QCOMPARE(resp.code, 0);
        QCOMPARE(resp.data.value_or(QString()), QStringLiteral("identity-of-Ann"));
        const Json last = h.callFunc(QStringLiteral("lastRegister"), QString());
        // The fake records support dir, cache dir and nickname joined by "|", ending with an empty
        // field.
        QCOMPARE(last["data"].get<std::string>(), std::string("/s|/c|Ann|"));

        // Without a nickname the call throws. The next check shows it threw before reaching the
        // core.
        QVERIFY_THROWS_EXCEPTION(BridgeError,
            h.registerAndInit({{QStringLiteral("appSupportDir"), QStringLiteral("/s")},
                {QStringLiteral("appCacheDir"), QStringLiteral("/c")}}));
        // The refused call never reached the core.
        const Json still = h.callFunc(QStringLiteral("lastRegister"), QString());
        QCOMPARE(still["data"].get<std::string>(), std::string("/s|/c|Ann|"));
    }

    void initLibReportsTheCoresAnswer()
    {
        NativeHandler h(fakeCore());
        QVERIFY(h.initLib(QStringLiteral("good")));
        QVERIFY(!h.initLib(QStringLiteral("bad")));
    }

    void initPublicPassesDirectoryAndZone()
    {
        QTemporaryDir dir;
        // Set before the handler is built and cleared right after, so the variable does not leak
        // into later tests. The returned address is that directory plus "/sock".
        qputenv("QUILLMERE_APP_SUPPORT_DIR", dir.path().toUtf8());
        NativeHandler h(fakeCore());
        const Json info = h.initPublic();
        qunsetenv("QUILLMERE_APP_SUPPORT_DIR");
        QCOMPARE(QString::fromStdString(info["address"].get<std::string>()), dir.path() + "/sock");
        // Only non-empty is checked, since the zone depends on the machine.
        QVERIFY(!info["tz"].get<std::string>().empty());
    }

    void respDataReading_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("hasData");
        // An empty object reads as success: a missing code is 0, a missing message is empty, and
        // there is no data.
        QTest::newRow("empty object is success") << "{}" << false << 0 << "" << false;
        QTest::newRow("only code 0") << "{\"code\":0}" << false << 0 << "" << false;
        // Null data counts as absent, so the converter is not called.
        QTest::newRow("null data") << "{\"code\":3,\"data\":null}" << false << 3 << "" << false;
        QTest::newRow("null message")
            << "{\"message\":null,\"data\":1}" << false << 0 << "" << true;
        QTest::newRow("full") << "{\"code\":7,\"message\":\"m\",\"data\":{}}" << false << 7 << "m"
                              << true;
        // The code must be a JSON integer, so "0" and 1.0 both throw RecordError, as does a
        // message that is not text.
        QTest::newRow("code as text") << "{\"code\":\"0\"}" << true << 0 << "" << false;
        QTest::newRow("code as float") << "{\"code\":1.0}" << true << 0 << "" << false;
        QTest::newRow("message as number") << "{\"message\":5}" << true << 0 << "" << false;
    }
    void respDataReading()
    {
        QFETCH(QString, answer);
        QFETCH(bool, fails);
        int converterCalls = 0;
        auto converter = [&](const Json &v) {
            ++converterCalls;
            return v;
        };
        const Json map = Json::parse(answer.toStdString());
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(RecordError, RespData<Json>::fromJson(map, converter));
            return;
        }
        const auto r = RespData<Json>::fromJson(map, converter);
        QTEST(r.code, "code");
        QTEST(r.message, "message");
        QTEST(r.hasData(), "hasData");
        // The converter runs once when data is present and not at all otherwise.
        QCOMPARE(converterCalls, r.hasData() ? 1 : 0);
    }

    void respDataWritesItsKeysInOrder()
    {
        // Keys must come out as code, message, data in that order, with absent data written as
        // null rather than left out.
        RespData<QString> r = RespData<QString>::failure(100000, QStringLiteral("Service timeout"));
        const Json j = r.toJson([](const QString &s) { return Json(s.toStdString()); });
        QCOMPARE(QString::fromStdString(j.dump()),
            QStringLiteral("{\"code\":100000,\"message\":\"Service timeout\",\"data\":null}"));
    }
};

QUILLMERE_TEST(TestNativeHandler)
#include "tst_nativehandler.moc"
