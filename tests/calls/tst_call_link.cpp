// The call service's link to its core: the text the core reads for each form of a method's
// parameters, a value of the wrong form refused with the method's name, and the calls a service
// makes named by their rows of the method table with their parameters in the row's form.

#include "TestMethods.h"
#include "TestRegistry.h"
#include "calls/CallService.h"
#include "libso/CoreCall.h"
#include "libso/api/Calls.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace {

// Every call the service makes, as the method's row and the text the core would read; a
// stranger by the friendship check.
class RecordingLink : public CallCoreLink
{
public:
    struct Call
    {
        const Method *method;
        std::string text;
    };
    QList<Call> calls;

private:
    QCoro::Task<Json> asyncCall(const Method &method, Json params) override
    {
        calls.append({&method, coreText(method, params)});
        co_return Json {{"code", 0}, {"message", ""}, {"data", 0}};
    }
    Json syncCall(const Method &method, const Json &params) override
    {
        calls.append({&method, coreText(method, params)});
        return Json {{"code", 0}, {"message", ""}, {"data", "Mika"}};
    }
    void sendCall(const Method &method, const Json &params) override
    {
        calls.append({&method, coreText(method, params)});
    }
};

} // namespace

class CallCoreLinkTest : public QObject
{
    Q_OBJECT

private slots:
    // A method, its parameters as JSON text ("" for none), and the text the core reads; "!" for
    // a value the method does not take.
    void coreTextFollowsTheForm_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("object: its JSON")
            << nameOf(M::Calls::signal) << "{\"type\":\"busy\",\"call_id\":\"c1\"}" << QByteArray("{\"type\":\"busy\",\"call_id\":\"c1\"}");
        QTest::newRow("object: other than ASCII as UTF-8")
            << nameOf(M::Calls::systemMessage) << "{\"chat_id\":\"ユーザー\"}"
            << QByteArray("{\"chat_id\":\"\xe3\x83\xa6\xe3\x83\xbc\xe3\x82\xb6\xe3\x83\xbc\"}");
        QTest::newRow("text: the text itself, unquoted")
            << nameOf(M::Contacts::relationshipStatus) << "\"peer-0002\"" << QByteArray("peer-0002");
        QTest::newRow("text: other than ASCII as UTF-8")
            << nameOf(M::Contacts::displayName) << "\"名前\\\"\"" << QByteArray("\xe5\x90\x8d\xe5\x89\x8d\"");
        QTest::newRow("array: its JSON")
            << nameOf(M::Contacts::userSimpleInfos) << "[\"a\",\"b\"]" << QByteArray("[\"a\",\"b\"]");
        QTest::newRow("none: the empty text") << nameOf(M::System::appConfig) << "" << QByteArray("");
        QTest::newRow("object refuses a text") << nameOf(M::Calls::signal) << "\"offer\"" << QByteArray("!");
        QTest::newRow("object refuses an array") << nameOf(M::Calls::signal) << "[]" << QByteArray("!");
        QTest::newRow("text refuses an object")
            << nameOf(M::Contacts::relationshipStatus) << "{\"user_id\":\"p\"}" << QByteArray("!");
        QTest::newRow("text refuses a number") << nameOf(M::Contacts::displayName) << "7" << QByteArray("!");
        QTest::newRow("array refuses an object")
            << nameOf(M::Contacts::userSimpleInfos) << "{}" << QByteArray("!");
        QTest::newRow("none refuses an object") << nameOf(M::System::appConfig) << "{}" << QByteArray("!");
    }
    void coreTextFollowsTheForm()
    {
        QFETCH(QString, method);
        QFETCH(QString, params);
        QFETCH(QByteArray, text);
        const quillmere::MethodSpec *spec = methodNamed(method);
        QVERIFY2(spec, qPrintable(method));
        const Json value = params.isEmpty() ? Json() : Json::parse(params.toStdString());
        if (text == "!") {
            try {
                CallCoreLink::coreText(*spec, value);
                QFAIL("taken");
            } catch (const std::invalid_argument &e) {
                QVERIFY2(QString::fromUtf8(e.what()).startsWith(method + QLatin1Char(' ')), e.what());
            }
            return;
        }
        QCOMPARE(QByteArray::fromStdString(CallCoreLink::coreText(*spec, value)), text);
    }

    // The typed records go out under the rows they name, as the object the row describes.
    void recordsAreSentUnderTheirMethods()
    {
        RecordingLink link;
        CallCoreLink &asLink = link;
        asLink.send(CoreApi::Calls::Signal {QStringLiteral("hangup"), QStringLiteral("c1"), QString(),
            QStringLiteral("p2"), QString(), QStringLiteral("audio")});
        asLink.send(CoreApi::Calls::SystemMessage {
            QStringLiteral("p2"), QStringLiteral("ended"), QStringLiteral("video"), 42});
        QCOMPARE(link.calls.size(), 2);
        QCOMPARE(link.calls[0].method, &CoreMethod::Calls::signal);
        QCOMPARE(QByteArray::fromStdString(link.calls[0].text),
            QByteArray("{\"type\":\"hangup\",\"call_id\":\"c1\",\"caller_id\":\"\",\"callee_id\":\"p2\","
                       "\"payload\":\"\",\"media_type\":\"audio\"}"));
        QCOMPARE(link.calls[1].method, &CoreMethod::Calls::systemMessage);
        QCOMPARE(QByteArray::fromStdString(link.calls[1].text),
            QByteArray("{\"chat_id\":\"p2\",\"type\":\"ended\",\"media_type\":\"video\",\"duration\":42}"));
    }

    // A call to a stranger: the name look-up and the friendship check name the peer as their
    // rows' text, and nothing goes out after them.
    void callToAStrangerAsksOnlyTheFriendship()
    {
        auto owned = std::make_unique<RecordingLink>();
        RecordingLink *link = owned.get();
        CallService service(std::move(owned));
        const QString answer = QCoro::waitFor(service.startCall(QStringLiteral("ピア-0002"), QStringLiteral("audio")));
        QCOMPARE(answer, QStringLiteral("not_friend"));
        QCOMPARE(service.state(), CallService::idle);
        QCOMPARE(service.peerName(), QString());
        QCOMPARE(link->calls.size(), 2);
        QCOMPARE(link->calls[0].method, &CoreMethod::Contacts::displayName);
        QCOMPARE(link->calls[1].method, &CoreMethod::Contacts::relationshipStatus);
        for (const RecordingLink::Call &call : link->calls)
            QCOMPARE(QString::fromStdString(call.text), QStringLiteral("ピア-0002"));
    }
};

QUILLMERE_TEST(CallCoreLinkTest)

#include "tst_call_link.moc"
