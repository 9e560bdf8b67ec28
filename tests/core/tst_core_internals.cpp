// The core's inner parts, linked in directly: frame fitting, parameter forms, Base58, the
// identity reader and the event server with small bounds.

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestRegistry.h"
#include "EventClient.h"
#include "JsonCompare.h"
#include "methods/config.h"
#include "events/events.h"
#include "events/framing.h"
#include "abi/dispatch.h"
#include "quillmere_methods.h"
#include "account/identity.h"
#include "infra/params.h"
#include "infra/text.h"

using namespace qmcore;

namespace {

// A JSON text message of exactly n bytes once encoded ("x" repeated n - 2 times, in quotes).
std::string message(std::size_t n, char fill = 'x')
{
    // The caller must pass n of at least 2, since the two quotes take two of the n bytes. For
    // example, message(5) gives "xxx" in quotes, five bytes in all, and any such text parses as
    // one JSON string.
    return "\"" + std::string(n - 2, fill) + "\"";
}

// Joins already-encoded JSON values into array text with bare commas and no spaces. The result's
// size is therefore 2 + the sum of the sizes + one comma per gap; two messages of 3 and 4 bytes
// give 10 bytes. The framing tests count bytes against this exact layout.
std::string list(const std::vector<std::string> &messages)
{
    std::string out = "[";
    for (std::size_t i = 0; i < messages.size(); ++i)
        out += (i ? "," : "") + messages[i];
    return out + "]";
}

} // namespace

// The event of the table that a row names.
Event eventNamed(const QByteArray &name)
{
    // The event starts value-initialised, and find fills it only when the name is in the table.
    Event event {};
    // A name missing from the table stops the whole test run through qFatal, not just the current
    // row. A misspelt name in a data row therefore shows up at once.
    if (!quillmere::eventtable::find(name.toStdString(), &event))
        qFatal("no event %s in the table", name.constData());
    return event;
}

// What a check of parameters refuses with ("" when it lets them pass); a refusal of another code
// than CodeBadParams, and a fault of the form itself, read as such.
QString paramsRefusal(const std::function<void()> &check)
{
    // An empty QString means the check ran through without throwing. A CodeBadParams refusal comes
    // back as its bare message. Any other code gets a "code N:" prefix, so it can never equal an
    // expected plain message.
    try {
        check();
    } catch (const MethodError &e) {
        if (e.code() != CodeBadParams)
            return QStringLiteral("code %1: %2").arg(e.code()).arg(QString::fromUtf8(e.what()));
        return QString::fromUtf8(e.what());
    } catch (const std::logic_error &e) {
        // A logic_error is how a form that cannot be read shows up, so rows expect the "unreadable
        // form:" prefix for faults of the table rather than of the call.
        return QStringLiteral("unreadable form: %1").arg(QString::fromUtf8(e.what()));
    }
    return QString();
}

// QtTest runs each slot that has a _data twin once for every row the twin adds. It calls the twin
// first and hands each row's columns to QFETCH.
class CoreInternalsTest : public QObject
{
    Q_OBJECT

private slots:
    void headerCarriesTheBodyLength();
    void eventThatFitsTravelsWhole_data();
    void eventThatFitsTravelsWhole();
    void messageListIsSplitIntoWholeMessages_data();
    void messageListIsSplitIntoWholeMessages();
    void oversizedApiResponseGetsAnErrorResult_data();
    void oversizedApiResponseGetsAnErrorResult();
    void oversizedApiResponseKeepsOnlyItsIdentifiers_data();
    void oversizedApiResponseKeepsOnlyItsIdentifiers();
    void otherOversizedEventsAreDropped_data();
    void otherOversizedEventsAreDropped();

    void parameterForms_data();
    void parameterForms();
    void parametersCheckedAgainstTheirForm_data();
    void parametersCheckedAgainstTheirForm();
    void everyRowsFormIsReadable();
    void dispatchChecksTheRowsParameters_data();
    void dispatchChecksTheRowsParameters();

    void base58_data();
    void base58();
    void identityTextReadsBack();
    void utf8Checks_data();
    void utf8Checks();
    void clipKeepsCharactersWhole();

    void versionOrder_data();
    void versionOrder();
    void forcedUpgrade_data();
    void forcedUpgrade();

    void silentConnectionIsClosedAfterTheHelloTimeout_data();
    void silentConnectionIsClosedAfterTheHelloTimeout();
    void fullQueueKeepsTheNewestFrames_data();
    void fullQueueKeepsTheNewestFrames();
    void splitMessageListArrivesInOrder();
    void connectionFromAnotherUserIsRefused();
    void stopRemovesTheSocket();
};

void CoreInternalsTest::headerCarriesTheBodyLength()
{
    // The body is 300 bytes. Together with the 4-byte header, the frame is 304 bytes.
    const std::string frame = framing::encode(framing::Event, std::string(300, 'a'));
    QCOMPARE(frame.size(), std::size_t(304));
    // The header's first byte is the kind of frame, 0x02 here for an event. The second byte is
    // zero for this frame.
    QCOMPARE(int(static_cast<unsigned char>(frame[0])), 0x02);
    QCOMPARE(int(frame[1]), 0);
    // Bytes 2 and 3 hold the body length big-endian: 300 = 0x012C, so 0x01 then 0x2C.
    QCOMPARE(int(static_cast<unsigned char>(frame[2])), 0x01);
    QCOMPARE(int(static_cast<unsigned char>(frame[3])), 0x2C);

    // 65535 = 0xFFFF is the largest length two bytes can carry, so the longest body still encodes
    // without wrapping.
    const std::string full = framing::encode(framing::Event, std::string(65535, 'b'));
    QCOMPARE(int(static_cast<unsigned char>(full[2])), 0xFF);
    QCOMPARE(int(static_cast<unsigned char>(full[3])), 0xFF);
}

void CoreInternalsTest::eventThatFitsTravelsWhole_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("payloadSize");

    // Each body is the event name, a colon and the payload. "conversationUpdate" with no payload
    // gives the body "conversationUpdate:".
    QTest::newRow("empty payload") << QByteArray("conversationUpdate") << 0;
    // "toastGeneral:" takes 13 bytes, so a payload of 65522 makes the body exactly 65535 bytes.
    QTest::newRow("body of exactly 65,535 bytes") << QByteArray("toastGeneral") << 65535 - 13;
    // "chatMessageNew:" takes 15 bytes. The payload is all 'p', which shows that a list that fits
    // goes out whole without being parsed.
    QTest::newRow("message list of exactly 65,535 bytes, not even JSON")
        << QByteArray("chatMessageNew") << 65535 - 15;
    // "apiResponse:" takes 12 bytes, so this body is also exactly 65535 bytes.
    QTest::newRow("apiResponse of exactly 65,535 bytes") << QByteArray("apiResponse") << 65535 - 12;
}

void CoreInternalsTest::eventThatFitsTravelsWhole()
{
    QFETCH(QByteArray, name);
    QFETCH(int, payloadSize);
    const std::string payload(std::size_t(payloadSize), 'p');
    std::string dropped;
    // eventBodies returns the bodies to send, in order. It writes into dropped whenever it leaves
    // content out.
    const auto bodies = framing::eventBodies(eventNamed(name), payload, &dropped);
    QCOMPARE(bodies.size(), std::size_t(1));
    QCOMPARE(bodies[0], name.toStdString() + ":" + payload);
    // Each row's body must fit under the limit, because the header's two length bytes cannot say
    // more.
    QVERIFY(bodies[0].size() <= framing::kMaxBody);
    QVERIFY(dropped.empty());
}

void CoreInternalsTest::messageListIsSplitIntoWholeMessages_data()
{
    QTest::addColumn<QList<int>>("sizes");
    // Each row gives message sizes and the count of messages expected in each body. The -1 marker
    // only says that something was dropped; it is not itself a body.
    QTest::addColumn<QList<int>>("perFrame"); // messages in each body; -1 marks a left-out one

    // A body of two messages of sizes a and b is 16 + a + 1 + b + 1 bytes.
    QTest::newRow("one byte over the limit: two bodies")
        << QList<int> {40000, 25518} << QList<int> {1, 1};
    // 16 + 40000 + 1 + 25517 + 1 = 65535 fits exactly, so the first two messages share a body and
    // the 3-byte message starts a second one.
    QTest::newRow("first body exactly full") << QList<int> {40000, 25517, 3} << QList<int> {2, 1};
    // Sixty-five 1000-byte messages take 16 + 65000 + 64 + 1 = 65081 bytes, while sixty-six would
    // take 66082, over the limit. So 200 messages split as 65, 65, 65 and 5.
    QTest::newRow("many small messages") << QList<int>(200, 1000) << QList<int> {65, 65, 65, 5};
    // The 70000-byte message alone would need 70017 bytes. It is left out, and the 100- and
    // 200-byte messages still share one body.
    QTest::newRow("a message too large for any frame is left out")
        << QList<int> {100, 70000, 200} << QList<int> {2, -1};
}

void CoreInternalsTest::messageListIsSplitIntoWholeMessages()
{
    QFETCH(QList<int>, sizes);
    QFETCH(QList<int>, perFrame);

    std::vector<std::string> messages;
    for (int i = 0; i < sizes.size(); ++i)
        messages.push_back(message(std::size_t(sizes[i]), char('a' + i % 26)));
    std::string dropped;
    const auto bodies = framing::eventBodies(Event::chatMessageNew, list(messages), &dropped);

    // The -1 marker is removed before counting, so perFrame then lists only the bodies actually
    // sent.
    const bool leftOut = perFrame.contains(-1);
    perFrame.removeAll(-1);
    QCOMPARE(int(bodies.size()), int(perFrame.size()));
    Json kept = Json::array();
    for (int i = 0; i < int(bodies.size()); ++i) {
        QVERIFY(bodies[i].size() <= framing::kMaxBody);
        // Every part must start as a whole list again. Bytes 0–14 are "chatMessageNew:", so
        // substr(15) leaves just the JSON array.
        QVERIFY(bodies[i].rfind("chatMessageNew:[", 0) == 0);
        const Json part = Json::parse(bodies[i].substr(15));
        QCOMPARE(int(part.size()), perFrame[i]);
        for (const Json &m : part)
            kept.push_back(m);
    }
    Json expected = Json::array();
    for (const std::string &m : messages) {
        // A single message fits only if 16 + m + 1 ≤ the limit. The expected list is every such
        // message in its original order, so the kept messages across all bodies must match it
        // exactly.
        if (m.size() + 17 <= framing::kMaxBody)
            expected.push_back(Json::parse(m));
    }
    JSON_COMPARE(kept, expected);
    // dropped must be filled exactly when a row expects a message to be left out, and stay empty
    // otherwise.
    QCOMPARE(!dropped.empty(), leftOut);
}

void CoreInternalsTest::oversizedApiResponseGetsAnErrorResult_data()
{
    QTest::addColumn<int>("serviceNameSize");
    QTest::newRow("ordinary service name") << 6;
    // A 70000-byte service name would push even the error reply past the limit on its own, so the
    // name must be cut down too.
    QTest::newRow("service name itself too large") << 70000;
}

void CoreInternalsTest::oversizedApiResponseGetsAnErrorResult()
{
    QFETCH(int, serviceNameSize);
    Json payload = Json::object();
    payload["request_id"] = "abc-7";
    payload["service_name"] = std::string(std::size_t(serviceNameSize), 's');
    // The 70000-byte data field is what pushes the payload over the limit in both rows.
    payload["result"] = {{"code", 0}, {"message", ""}, {"data", std::string(70000, 'd')}};

    const auto bodies = framing::eventBodies(Event::apiResponse, payload.dump());
    QCOMPARE(bodies.size(), std::size_t(1));
    QVERIFY(bodies[0].size() <= framing::kMaxBody);
    QVERIFY(bodies[0].rfind("apiResponse:", 0) == 0);
    // Byte 12 onward is the JSON after "apiResponse:".
    const Json answer = Json::parse(bodies[0].substr(12));
    JSON_COMPARE(answer["request_id"], "abc-7");
    // Only the prefix is checked, because the long name cannot come back whole. The 6-byte name is
    // exactly "ssssss", so it passes too.
    QVERIFY(answer["service_name"].get<std::string>().rfind("ssssss", 0) == 0);
    // The original result is replaced by an error result with code 413, a message mentioning the
    // size, and null data.
    JSON_COMPARE(answer["result"]["code"], 413);
    QVERIFY(answer["result"]["message"].get<std::string>().find("too large") != std::string::npos);
    QVERIFY(answer["result"]["data"].is_null());
}

void CoreInternalsTest::oversizedApiResponseKeepsOnlyItsIdentifiers_data()
{
    // The result of thousands of members, and identifiers of the same names inside it.
    Json members = Json::object();
    for (int i = 0; i < 3000; ++i)
        members["u" + std::to_string(i)] = {{"user_id", "u" + std::to_string(i)},
            {"request_id", "inner"}, {"service_name", "inner"}, {"roles", {"member", {1, 2.5}}}};
    const Json result {{"code", 0}, {"message", ""}, {"data", members}};
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("requestId"); // empty: the payload is dropped
    // This lambda turns a Json value into the QByteArray column by dumping it to text.
    const auto text = [](const Json &j) { return QByteArray::fromStdString(j.dump()); };
    QTest::newRow("identifiers first")
        << text(Json {{"request_id", "r-1"}, {"service_name", "s"}, {"result", result}})
        << "r-1";
    // Here the top-level identifiers come after the huge result, so the reader must look past all
    // of it to find them.
    QTest::newRow("identifiers after the result")
        << text(Json {{"result", result}, {"service_name", "s"}, {"request_id", "r-2"}})
        << "r-2";
    // The identifier comes back as the number 42. The test compares its dumped text, "42".
    QTest::newRow("a request identifier that is a number")
        << text(Json {{"request_id", 42}, {"service_name", "s"}, {"result", result}}) << "42";
    // Cutting the result's text at 70000 bytes leaves an unclosed object. The whole payload is
    // then not JSON, even though it opens with a request_id.
    QTest::newRow("not JSON")
        << QByteArray(R"({"request_id":"r-3","service_name":"s","result":)")
               + text(result).left(70000) << "";
    // A top-level array holding "r-4" is not an object with identifiers, so it is dropped.
    QTest::newRow("an array") << text(Json::array({"r-4", result})) << "";
}

void CoreInternalsTest::oversizedApiResponseKeepsOnlyItsIdentifiers()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, requestId);
    // Every row must really exceed the limit. Otherwise eventBodies would send it whole and the
    // row would test nothing about cutting down.
    QVERIFY(payload.size() > int(framing::kMaxBody));
    std::string dropped;
    const auto bodies = framing::eventBodies(Event::apiResponse, payload.toStdString(), &dropped);
    if (requestId.isEmpty()) {
        QVERIFY(bodies.empty());
        QVERIFY(!dropped.empty());
        return;
    }
    QCOMPARE(bodies.size(), std::size_t(1));
    const Json answer = Json::parse(bodies[0].substr(12));
    // A string identifier is compared as its text, and any other kind as its JSON dump.
    QCOMPARE(QString::fromStdString(answer["request_id"].is_string()
                 ? answer["request_id"].get<std::string>()
                 : answer["request_id"].dump()),
        requestId);
    JSON_COMPARE(answer["service_name"], "s");
    JSON_COMPARE(answer["result"]["code"], 413);
}

void CoreInternalsTest::otherOversizedEventsAreDropped_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("payload");

    // 13 + 65523 = 65536 is one byte over the limit, and a text event has no structure to split or
    // cut down.
    QTest::newRow("text event") << QByteArray("toastGeneral") << QByteArray(65535 - 12, 't');
    QTest::newRow("message list that is not JSON")
        << QByteArray("chatMessageNew") << QByteArray(70000, '[');
    QTest::newRow("message list that is an object")
        << QByteArray("chatMessageNew")
        << QByteArray::fromStdString(R"({"a":")" + std::string(70000, 'a') + "\"}");
    // A JSON string, not an object, has no request_id to keep, so there is nothing to answer with.
    QTest::newRow("apiResponse that is not an object")
        << QByteArray("apiResponse") << QByteArray::fromStdString(message(70000));
}

void CoreInternalsTest::otherOversizedEventsAreDropped()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, payload);
    std::string dropped;
    QVERIFY(framing::eventBodies(eventNamed(name), payload.toStdString(), &dropped).empty());
    QVERIFY(!dropped.empty());
}

void CoreInternalsTest::parameterForms_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: accepted

    // The method name "m" passed to Params prefixes every refusal. Under the empty form,
    // whitespace alone counts as no parameters.
    QTest::newRow("empty: nothing") << "empty" << QByteArray("") << "";
    QTest::newRow("empty: blanks") << "empty" << QByteArray(" \n\t") << "";
    QTest::newRow("empty: an object") << "empty" << QByteArray("{}") << "m: takes no parameters";
    QTest::newRow("empty: text") << "empty" << QByteArray("x") << "m: takes no parameters";
    QTest::newRow("text: a URL") << "text" << QByteArray("https://a.example/x.png?a=1") << "";
    QTest::newRow("text: empty") << "text" << QByteArray("") << "";
    // The text form hands back the raw text unparsed, so JSON is accepted as plain text.
    QTest::newRow("text: JSON is text too") << "text" << QByteArray(R"({"a":1})") << "";
    // These two bytes are a three-byte UTF-8 lead followed by one continuation, cut short.
    QTest::newRow("text: not UTF-8")
        << "text" << QByteArray("\xe2\x82") << "m: parameters are not valid UTF-8";
    QTest::newRow("object: empty object") << "object" << QByteArray("{}") << "";
    QTest::newRow("object: nothing") << "object" << QByteArray("") << "m: parameters are missing";
    QTest::newRow("object: array")
        << "object" << QByteArray("[]") << "m: parameters must be a JSON object";
    QTest::newRow("object: number")
        << "object" << QByteArray("1") << "m: parameters must be a JSON object";
    // When the text ends early, the byte named is one past its last byte. "{\"a\"" has four bytes
    // and reports byte 5.
    QTest::newRow("object: broken")
        << "object" << QByteArray("{\"a\"") << "m: parameters are not valid JSON (at byte 5)";
    // 1e999 is past the range of a double, which is reported apart from other broken JSON.
    QTest::newRow("object: number out of range")
        << "object" << QByteArray("1e999")
        << "m: parameters are not valid JSON (a number is out of range)";
    QTest::newRow("object: number out of range inside")
        << "object" << QByteArray(R"({"limit":-1e400})")
        << "m: parameters are not valid JSON (a number is out of range)";
    QTest::newRow("array: empty list") << "array" << QByteArray("[]") << "";
    QTest::newRow("array: list") << "array" << QByteArray(R"(["a",2])") << "";
    QTest::newRow("array: object")
        << "array" << QByteArray("{}") << "m: parameters must be a JSON array";
    QTest::newRow("array: nothing") << "array" << QByteArray("  ") << "m: parameters are missing";
    // "[1," has three bytes, so byte 4 is named.
    QTest::newRow("array: broken")
        << "array" << QByteArray("[1,") << "m: parameters are not valid JSON (at byte 4)";
}

void CoreInternalsTest::parameterForms()
{
    QFETCH(QString, form);
    QFETCH(QByteArray, text);
    QFETCH(QString, error);

    // Params keeps the method name and the raw text. Only the accessor called decides which form
    // applies and throws the refusal.
    const Params params("m", text.toStdString());
    // A failed QCOMPARE or QVERIFY inside the lambda returns from the lambda early; QtTest still
    // records the failure.
    const QString refusal = paramsRefusal([&] {
        if (form == "empty")
            params.requireEmpty();
        else if (form == "text")
            QCOMPARE(params.text(), text.toStdString());
        else if (form == "object")
            QVERIFY(params.object().json().is_object());
        else
            QVERIFY(params.array().is_array());
    });
    QCOMPARE(refusal, error);
}

// The method table's parameter forms, as the dispatch checks every call against its row's.
void CoreInternalsTest::parametersCheckedAgainstTheirForm_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: accepted

    // Each field is written key:type, and "?" marks a field as optional. "*" lets other keys
    // through, and "=text" lets a plain text stand in for the object. These readings follow from
    // the rows below.
    const QString fields = QStringLiteral("id:text n:int? on:bool? ids:texts? any:json?");
    // This helper adds one row with the given form, text and expected error.
    const auto row = [](const char *name, const QString &form, const char *text, const char *error) {
        QTest::newRow(name) << form << QByteArray(text) << QString::fromUtf8(error);
    };
    // An empty form means the method takes no parameters, and a lone blank counts as none.
    row("none: nothing", "", " ", "");
    row("none: an object", "", "{}", "m: takes no parameters");
    row("text: any text", "=text", "abc", "");
    row("text: an object is a text too", "=text", R"({"a":1})", "");
    row("text: not UTF-8", "=text", "\xe2\x82", "m: parameters are not valid UTF-8");
    row("array: a list", "=array", "[1]", "");
    row("array: an object", "=array", "{}", "m: parameters must be a JSON array");
    row("fields: the required key", fields, R"({"id":"a"})", "");
    row("fields: every key", fields,
        R"({"id":"a","n":-3,"on":true,"ids":["x"],"any":{"b":[1]}})", "");
    // 18446744073709551615 is the largest 64-bit unsigned value, and it still counts as an int.
    row("fields: a large unsigned integer", fields, R"({"id":"a","n":18446744073709551615})", "");
    // A null optional key counts as absent, but a null required key counts as missing.
    row("fields: an optional key null", fields, R"({"id":"a","n":null})", "");
    row("fields: an empty list of texts", fields, R"({"id":"a","ids":[]})", "");
    row("fields: required key missing", fields, R"({"n":1})", R"(m: missing key "id")");
    row("fields: required key null", fields, R"({"id":null})", R"(m: missing key "id")");
    row("fields: a number for a text", fields, R"({"id":7})", R"(m: "id" must be a text)");
    row("fields: a fraction for an integer", fields, R"({"id":"a","n":1.5})",
        R"(m: "n" must be an integer)");
    row("fields: a text for a boolean", fields, R"({"id":"a","on":"yes"})",
        R"(m: "on" must be a boolean)");
    row("fields: a number in a list of texts", fields, R"({"id":"a","ids":["x",1]})",
        R"(m: "ids" must be a list of texts)");
    row("fields: a text for a list of texts", fields, R"({"id":"a","ids":"x"})",
        R"(m: "ids" must be a list of texts)");
    // A key that is not listed is refused even when its value is null, and the match is
    // case-sensitive.
    row("fields: an unknown key", fields, R"({"id":"a","idd":1})", R"(m: unknown key "idd")");
    row("fields: an unknown key, null", fields, R"({"id":"a","idd":null})",
        R"(m: unknown key "idd")");
    row("fields: a key differing in case", fields, R"({"id":"a","N":1})", R"(m: unknown key "N")");
    row("fields: not an object", fields, "[]", "m: parameters must be a JSON object");
    row("fields: nothing", fields, "", "m: parameters are missing");
    // "{\"id\":" is six bytes, so byte 7 is named.
    row("fields: broken", fields, R"({"id":)", "m: parameters are not valid JSON (at byte 7)");
    row("record: other keys are let be", "id:text *", R"({"id":"a","other":1})", "");
    row("record: its keys still checked", "id:text *", R"({"other":1})", R"(m: missing key "id")");
    row("record: its types still checked", "id:text *", R"({"id":1})", R"(m: "id" must be a text)");
    // Under "=text", anything that is not an object passes as a text, while an object is still
    // checked against the listed fields.
    row("or a text: the text", "id:text n:int? =text", "g-1", "");
    row("or a text: an empty text", "id:text n:int? =text", "", "");
    row("or a text: the object", "id:text n:int? =text", R"({"id":"g","n":2})", "");
    row("or a text: the object checked", "id:text n:int? =text", R"({"n":"2"})",
        R"(m: missing key "id")");
    row("or a text: the object's keys checked", "id:text n:int? =text", R"({"id":"g","m":2})",
        R"(m: unknown key "m")");
    row("or a text: not UTF-8", "id:text =text", "\xe2\x82", "m: parameters are not valid UTF-8");
    // A fault of the table, not of the call: the dispatch answers it as the core's own failure.
    const auto unreadable = [](const char *name, const char *form, const char *detail) {
        const QString error
            = QStringLiteral("unreadable form: m: the table's form of its parameters is unreadable: ")
            + QString::fromUtf8(detail);
        QTest::newRow(name) << QString::fromUtf8(form) << QByteArray(R"({"id":"a"})") << error;
    };
    unreadable("unreadable: an unknown type", "id:txt",
        R"("id:txt" has a type the table does not know)");
    unreadable("unreadable: no type", "id", R"("id" is not key:type)");
    unreadable("unreadable: no key", ":text", R"(":text" is not key:type)");
    unreadable("unreadable: a key twice", "id:text id:int?", R"("id:int?" lists its key twice)");
    unreadable("unreadable: a field after the end", "id:text * n:int",
        R"("n:int" comes after "*" or "=text")");
    unreadable("unreadable: the end twice", "id:text * *", R"("*" is written twice)");
}

void CoreInternalsTest::parametersCheckedAgainstTheirForm()
{
    QFETCH(QString, form);
    QFETCH(QByteArray, text);
    QFETCH(QString, error);

    // ParamsForm reads the form text once. It is then applied to the parameters by requireForm.
    const ParamsForm read(form.toStdString());
    const Params params("m", text.toStdString());
    QCOMPARE(paramsRefusal([&] { params.requireForm(read); }), error);
}

// The dispatch reads every row's form as it builds its table: none may be unreadable.
void CoreInternalsTest::everyRowsFormIsReadable()
{
    // Every MethodSpec in the table carries its form as text in params. problem() is empty when
    // that text reads cleanly, and the message names the offending method.
    for (const quillmere::MethodSpec *spec : quillmere::methods::all) {
        const ParamsForm form(spec->params);
        QVERIFY2(form.problem().empty(), (std::string(spec->name) + ": " + form.problem()).c_str());
    }
}

// A call whose parameters do not fit its row is refused before its handler runs, naming the
// method and the key; kv.get's row is "key:text", kv.compact's "".
void CoreInternalsTest::dispatchChecksTheRowsParameters_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    // Every error starts with the method's name. The test slot takes the text before the first
    // colon as the method to call.
    const QString get = QString::fromLatin1(quillmere::methods::Kv::get.name);
    QTest::newRow("missing required key") << QByteArray("{}") << get + R"(: missing key "key")";
    QTest::newRow("wrong type") << QByteArray(R"({"key":1})") << get + R"(: "key" must be a text)";
    // A misspelt key reports the missing required key, not the unknown one, so missing keys are
    // checked first.
    QTest::newRow("misnamed key")
        << QByteArray(R"({"kee":"a"})") << get + R"(: missing key "key")";
    QTest::newRow("a key the row does not list")
        << QByteArray(R"({"key":"a","ttl":1})") << get + R"(: unknown key "ttl")";
    QTest::newRow("parameters for a method of none")
        << QByteArray("{}")
        << QString::fromLatin1(quillmere::methods::Kv::compact.name) + ": takes no parameters";
    // A handler's bound on the text's size comes before the check, which would parse it.
    QTest::newRow("a request past its handler's bound on size, no JSON at all")
        << QByteArray(R"({"local_group_id":"g","user_ids":[)") + QByteArray(2'000'000, '\x01')
        << QString::fromLatin1(quillmere::methods::Groups::membersByIds.name)
            + R"(: "user_ids" holds more than 1000 identifiers)";
}

void CoreInternalsTest::dispatchChecksTheRowsParameters()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    // The method comes from the expected message's prefix, so each row names its target only once.
    const std::string method = error.left(error.indexOf(u':')).toStdString();
    // No account is open: a call that passed the check would be refused for that instead.
    const Reply answer = dispatch(Call {method, Params(method, text.toStdString()), std::nullopt});
    // Every row must be refused with CodeBadParams, and the whole message must match, method name
    // included.
    QCOMPARE(answer.code, int(CodeBadParams));
    QCOMPARE(QString::fromStdString(answer.message), error);
}

void CoreInternalsTest::base58_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << QByteArray() << "";
    // Each leading zero byte becomes one "1". A lone zero byte is therefore "1", and three zeros
    // before 0x01 give "111" then "2".
    QTest::newRow("one zero byte") << QByteArray(1, '\0') << "1";
    QTest::newRow("leading zeros") << QByteArray("\0\0\0\x01", 4) << "1112";
    // 0x39 = 57 is the last single digit, "z". 0x3a = 58 = 1·58 + 0 needs two digits, "2" then
    // "1".
    QTest::newRow("57 and 58") << QByteArray("\x39", 1) << "z";
    QTest::newRow("58") << QByteArray("\x3a", 1) << "21";
    QTest::newRow("Hello World!") << QByteArray("Hello World!") << "2NEpo7TZRRrLZSi2U";
    QTest::newRow("sentence") << QByteArray("The quick brown fox jumps over the lazy dog")
                              << "7DdiPPYtxLjCD3wA1po2rvZHTDYjkZYiEtazrfiwJcwnKCizhGFhBGHeRdx";
}

void CoreInternalsTest::base58()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // The QByteArray's chars are viewed as unsigned bytes and passed as a pointer and a size.
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    QCOMPARE(QString::fromStdString(qmcore::base58({data, std::size_t(bytes.size())})), text);
}

void CoreInternalsTest::identityTextReadsBack()
{
    // The non-ASCII nickname checks that UTF-8 survives the trip through identityText and
    // readIdentity.
    const Identity made = createIdentity("Ünï", 1700000000123);
    const std::string text = identityText(made);
    std::string why;
    // On failure, readIdentity returns an empty optional and fills why with the reason, which
    // QVERIFY2 then prints.
    const std::optional<Identity> read = readIdentity(text, &why);
    QVERIFY2(read, why.c_str());
    QCOMPARE(read->userId, made.userId);
    QCOMPARE(read->nickname, std::string("Ünï"));
    QCOMPARE(read->createTime, 1700000000123);
    QVERIFY(read->signPublicKey == made.signPublicKey);
    QVERIFY(read->prekeyPublicKey == made.prekeyPublicKey);
    QVERIFY(read->prekeySignature == made.prekeySignature);
    // The user identifier is the Base58 text of the signing public key.
    QCOMPARE(read->userId, qmcore::base58(made.signPublicKey));

    // A second key pair's seed with the first's public half: caught by the seed check.
    const Identity other = createIdentity("x", 1);
    Json mixed = Json::parse(text);
    // The spliced key is bytes 0–31 of the other identity's secret key followed by bytes 32–63 of
    // made's, 64 bytes in all.
    std::string secret(other.signSecretKey.data(), other.signSecretKey.data() + 32);
    secret.append(made.signSecretKey.data() + 32, made.signSecretKey.data() + 64);
    // Only sign_secret_key changes in the parsed text, given in base64. Every other field stays
    // made's own.
    mixed["sign_secret_key"]
        = qmcore::base64({reinterpret_cast<const unsigned char *>(secret.data()), secret.size()});
    QVERIFY(!readIdentity(mixed.dump(), &why));
    QCOMPARE(why, std::string("sign_secret_key does not belong to sign_public_key"));
}

void CoreInternalsTest::utf8Checks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("ASCII") << QByteArray("abc") << true;
    QTest::newRow("two, three and four bytes") << QByteArray("é€😀") << true;
    QTest::newRow("lone continuation") << QByteArray("\x80") << false;
    // C0 AF encodes '/' in two bytes where one suffices, and E0 80 AF does the same in three.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << false;
    // ED A0 80 is U+D800, a UTF-16 surrogate that UTF-8 may not carry.
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
    // F4 90 80 80 would be U+110000, one past the last code point.
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    // These are the first three bytes of a four-byte character, with the last byte missing.
    QTest::newRow("cut short") << QByteArray("\xF0\x9F\x98") << false;
}

void CoreInternalsTest::utf8Checks()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QCOMPARE(isValidUtf8(text.toStdString()), valid);
}

void CoreInternalsTest::clipKeepsCharactersWhole()
{
    // "short" is 5 bytes, within the bound of 9, so it comes back unchanged.
    QCOMPARE(clipUtf8("short", 9), std::string("short"));
    // "ab" is 2 bytes, each emoji is 4, and "…" is 3. "ab😀…" makes exactly 9 bytes, while keeping
    // a second emoji would need 13. The bound therefore counts the ellipsis, and no emoji is cut
    // in half.
    const std::string clipped = clipUtf8("ab😀😀😀", 9);
    QVERIFY(isValidUtf8(clipped));
    QCOMPARE(clipped, std::string("ab😀…"));
}

void CoreInternalsTest::silentConnectionIsClosedAfterTheHelloTimeout_data()
{
    QTest::addColumn<int>("sentBytes"); // of the right hello
    QTest::newRow("nothing sent") << 0;
    QTest::newRow("header only") << 4;
    // Twenty bytes are the 4-byte header plus the first 16 bytes of the token.
    QTest::newRow("part of the token") << 20;
}

void CoreInternalsTest::silentConnectionIsClosedAfterTheHelloTimeout()
{
    QFETCH(int, sentBytes);
    // A short base under /tmp keeps the socket's path short enough for the fixed-size sun_path.
    QTemporaryDir dir("/tmp/qmt-XXXXXX");
    events::EventServer::Options options;
    options.helloTimeout = std::chrono::milliseconds(100);
    options.baseDir = dir.path().toStdString();
    events::EventServer server(options);
    server.start();
    const events::SocketInfo info = server.info();

    EventClient client;
    QVERIFY(client.connectTo(info.address));
    // This hello header announces a 64-byte body, followed by the token.
    std::string hello("\x01\x00\x00\x40", 4);
    hello += info.token;
    QVERIFY(client.sendRaw(hello.substr(0, std::size_t(sentBytes))));
    // At 100 ms, the hello timeout must close an incomplete hello well inside the 3 s wait,
    // whether no bytes, the header only or part of the token arrived.
    QVERIFY(client.waitClosed(3000));
}

void CoreInternalsTest::fullQueueKeepsTheNewestFrames_data()
{
    QTest::addColumn<int>("maxFrames");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<int>("firstKept");

    // Each frame below is 4 + 14 bytes ("toastGeneral:<digit>").
    QTest::newRow("bounded by count") << 5 << 1000 << 3;
    // The count bound of 5 keeps frames 3–7. The byte bound of 36 holds two 18-byte frames, so
    // only 6 and 7 survive.
    QTest::newRow("bounded by bytes") << 100 << 18 * 2 << 6;
}

void CoreInternalsTest::fullQueueKeepsTheNewestFrames()
{
    QFETCH(int, maxFrames);
    QFETCH(int, maxBytes);
    QFETCH(int, firstKept);

    QTemporaryDir dir("/tmp/qmt-XXXXXX");
    events::EventServer::Options options;
    options.maxQueuedFrames = std::size_t(maxFrames);
    options.maxQueuedBytes = std::size_t(maxBytes);
    options.baseDir = dir.path().toStdString();
    events::EventServer server(options);
    server.start();
    // No client is connected, so all eight frames wait in the queue, and the oldest are discarded
    // once a bound is exceeded.
    for (int i = 0; i < 8; ++i)
        server.push(Event::toastGeneral, std::to_string(i));
    QCOMPARE(int(server.queuedFrames()), 8 - firstKept);

    EventClient client;
    QVERIFY(client.connectTo(server.info().address));
    QVERIFY(client.sendHello(server.info().token));
    EventClient::Frame frame;
    // After the hello, the kept frames arrive oldest first.
    for (int i = firstKept; i < 8; ++i) {
        QCOMPARE(client.read(frame, 3000), EventClient::Read::Frame);
        QCOMPARE(frame.body, "toastGeneral:" + std::to_string(i));
    }
    // Nothing follows the kept frames: a 200 ms read must time out.
    QCOMPARE(client.read(frame, 200), EventClient::Read::Timeout);
}

void CoreInternalsTest::splitMessageListArrivesInOrder()
{
    QTemporaryDir dir("/tmp/qmt-XXXXXX");
    events::EventServer::Options options;
    options.baseDir = dir.path().toStdString();
    events::EventServer server(options);
    server.start();

    Json messages = Json::array();
    // Forty messages of about 4000 bytes each make well over 130000 bytes of list. That needs at
    // least three bodies of at most 65535 bytes, which the frames check relies on.
    for (int i = 0; i < 40; ++i)
        messages.push_back({{"id", i}, {"text", std::string(4000, char('a' + i % 26))}});
    server.push(Event::chatMessageNew, messages.dump());
    // This event is pushed after the list. It must arrive only after every part of the list.
    server.push(Event::conversationUpdate, "");

    EventClient client;
    QVERIFY(client.connectTo(server.info().address));
    QVERIFY(client.sendHello(server.info().token));
    Json received = Json::array();
    EventClient::Frame frame;
    int frames = 0;
    // The loop ends at the first frame that is not a chatMessageNew part, or on a failed read. A
    // timeout leaves frame holding the last part, which fails the final check.
    while (
        client.read(frame, 3000) == EventClient::Read::Frame && frame.name() == "chatMessageNew") {
        ++frames;
        for (const Json &m : Json::parse(frame.payload()))
            received.push_back(m);
    }
    QVERIFY(frames >= 3);
    JSON_COMPARE(received, messages);
    QCOMPARE(frame.body, std::string("conversationUpdate:"));
}

void CoreInternalsTest::connectionFromAnotherUserIsRefused()
{
    // Only root can switch to another user in the forked child.
    if (::geteuid() != 0)
        QSKIP("needs root to connect as another user");
    QTemporaryDir dir("/tmp/qmt-XXXXXX");
    events::EventServer::Options options;
    options.baseDir = dir.path().toStdString();
    events::EventServer server(options);
    server.start();
    server.push(Event::toastGeneral, "for our own user only");
    const events::SocketInfo info = server.info();
    // Let the other user reach the socket, so that only the peer check stands in the way.
    const std::string socketDir = info.address.substr(0, info.address.rfind('/'));
    // Mode 0711 lets the other user pass through both directories without listing them, and 0666
    // lets it open the socket.
    QCOMPARE(::chmod(dir.path().toLocal8Bit().constData(), 0711), 0);
    QCOMPARE(::chmod(socketDir.c_str(), 0711), 0);
    QCOMPARE(::chmod(info.address.c_str(), 0666), 0);

    std::string hello("\x01\x00\x00\x40", 4);
    hello += info.token;
    // The child ends with _exit only, so it never runs the destructors of its copies of dir and
    // server. Those would remove the parent's directory and socket.
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit code 3 means the child could not drop to the other user, and 4 means connect
        // failed. Both fail the parent's check for 0.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The copy includes the terminating null, so the path must fit inside sun_path.
        std::memcpy(address.sun_path, info.address.c_str(), info.address.size() + 1);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(4);
        // The server may close before or after the hello is written: both count as refused.
        ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
        // The poll waits up to 3 s for the socket to become readable, which also happens when the
        // server closes it.
        pollfd waitFor {fd, POLLIN, 0};
        ::poll(&waitFor, 1, 3000);
        char byte;
        // A non-blocking read yields data (exit 1) or end of file (exit 0). An error other than
        // "would block", such as a reset, also exits 0; "would block" exits 2.
        const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
        if (n > 0)
            ::_exit(1);
        ::_exit(n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ? 0 : 2);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    // 0: closed without a frame; 1: it was served; 2: neither within 3 s.
    QCOMPARE(WEXITSTATUS(status), 0);
    // The queued frame is still waiting, which shows none of it went to the refused peer.
    QCOMPARE(server.queuedFrames(), std::size_t(1));
}

void CoreInternalsTest::stopRemovesTheSocket()
{
    QTemporaryDir dir("/tmp/qmt-XXXXXX");
    events::EventServer::Options options;
    options.baseDir = dir.path().toStdString();
    events::EventServer server(options);
    server.start();
    EventClient client;
    QVERIFY(client.connectTo(server.info().address));
    QVERIFY(client.sendHello(server.info().token));
    const std::string path = server.info().address;
    // The stat buffer starts value-initialised, and only the return values of ::stat are checked.
    struct stat info
    {
    };
    QCOMPARE(::stat(path.c_str(), &info), 0);

    // stop must close the live client, delete the socket file, and delete the directory that held
    // it.
    server.stop();
    QVERIFY(client.waitClosed(3000));
    QVERIFY(::stat(path.c_str(), &info) != 0);
    QVERIFY(::stat(path.substr(0, path.rfind('/')).c_str(), &info) != 0);
}

void CoreInternalsTest::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("lower");
    // isVersionLower(a, b) is true only when a is strictly below b. Parts that are missing count
    // as 0, so "1.2" equals "1.2.0".
    QTest::newRow("shorter equal") << "1.2"
                                   << "1.2.0" << false;
    QTest::newRow("patch below") << "1.2.0"
                                 << "1.2.1" << true;
    // Parts compare as numbers: 10 > 9, although as text "1.10" would sort before "1.9".
    QTest::newRow("numbers, not texts") << "1.10.0"
                                        << "1.9.9" << false;
    QTest::newRow("numbers, other way") << "1.9.9"
                                        << "1.10.0" << true;
    QTest::newRow("extra part not looked at") << "1.2.0.5"
                                              << "1.2.0" << false;
    // "3-beta" reads as 0, making 1.2.0 against 1.2.1 lower. Reading it as 3 would give false.
    QTest::newRow("non-number part is 0") << "1.2.3-beta"
                                          << "1.2.1" << true;
    // The empty middle part reads as 0, so "1..3" equals "1.0.3".
    QTest::newRow("empty part is 0") << "1..3"
                                     << "1.0.3" << false;
    QTest::newRow("equal") << "2.0.0"
                           << "2.0.0" << false;
    QTest::newRow("major above") << "3"
                                 << "2.9.9" << false;
}

void CoreInternalsTest::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, lower);
    QCOMPARE(config::isVersionLower(a.toStdString(), b.toStdString()), lower);
}

void CoreInternalsTest::forcedUpgrade_data()
{
    QTest::addColumn<QString>("appConfig");
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("forced");
    // Both latest-version fields are shared by most rows, and any forced answer returns them
    // renamed.
    const QString latest = R"("macos_latest_version":"2.0.0","macos_download_url":"u")";
    QTest::newRow("force flag") << "{" + latest + R"(,"macos_force_upgrade":true})"
                                << "1.0.0" << true;
    // A forced upgrade needs the running version to be below the latest. "2.0" equals "2.0.0", so
    // the force flag alone does nothing.
    QTest::newRow("force flag, already latest") << "{" + latest + R"(,"macos_force_upgrade":true})"
                                                << "2.0" << false;
    QTest::newRow("no force") << "{" + latest + "}"
                              << "1.0.0" << false;
    QTest::newRow("below the floor") << "{" + latest + R"(,"macos_force_below_version":"1.5"})"
                                     << "1.4.9" << true;
    QTest::newRow("at the floor") << "{" + latest + R"(,"macos_force_below_version":"1.5"})"
                                  << "1.5.0" << false;
    QTest::newRow("listed version") << "{" + latest + R"(,"macos_force_versions":["1.3.0"]})"
                                    << "1.3.0" << true;
    // Listed versions match as exact text, so "1.3" does not match a running "1.3.0".
    QTest::newRow("listed as text only") << "{" + latest + R"(,"macos_force_versions":["1.3"]})"
                                         << "1.3.0" << false;
    QTest::newRow("no latest version") << R"({"macos_force_upgrade":true})"
                                       << "1.0.0" << false;
    // A force flag that is not a boolean is ignored rather than read as true.
    QTest::newRow("wrong kind") << "{" + latest + R"(,"macos_force_upgrade":"yes"})"
                                << "1.0.0" << false;
    // A null list and a null floor are ignored, so the true flag still forces the upgrade.
    QTest::newRow("nulls") << "{" + latest
            + R"(,"macos_force_upgrade":true,"macos_force_versions":null,)"
              R"("macos_force_below_version":null})"
                           << "1.0.0" << true;
    // An empty running version is never forced, whatever the config says.
    QTest::newRow("running version unknown") << "{" + latest + R"(,"macos_force_upgrade":true})"
                                             << "" << false;
}

void CoreInternalsTest::forcedUpgrade()
{
    QFETCH(QString, appConfig);
    QFETCH(QString, running);
    QFETCH(bool, forced);
    const std::optional<Json> payload
        = config::forcedUpgrade(Json::parse(appConfig.toStdString()), running.toStdString());
    // A payload comes back exactly when the upgrade is forced.
    QCOMPARE(payload.has_value(), forced);
    if (forced)
        JSON_COMPARE(*payload, (Json {{"latest_version", "2.0.0"}, {"download_url", "u"}}));
}

QUILLMERE_TEST(CoreInternalsTest)
#include "tst_core_internals.moc"
