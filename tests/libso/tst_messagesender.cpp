/*
 * Tests MessageSender's text, asset and image-bytes sends in two settings. TestMessageSender
 * installs a FakeHandler whose onAsync hook reads the fixture's `core` and `answer` fields: it
 * throws, returns an id and never answers, or returns an id and posts `answer` back through
 * HandlerAsync::handleApiResponse. Each row sets those two fields before calling send(), then
 * checks the Outcome and the call the fake recorded. TestMessageSenderOnCore signs in to a local
 * core and checks that refused sends leave the chat's history page empty.
 */
#include "FakeHandler.h"
#include "LocalCoreClient.h"
#include "libso/HandlerAsync.h"
#include "libso/MessageSender.h"
#include "libso/UnixSocketListener.h"

#include <QTemporaryDir>
#include <QtTest>

#include "TestRegistry.h"

// Registers Outcome with Qt's meta-type system so it can be a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(MessageSender::Outcome)

namespace {

// A private text as the share screen sends it.
CoreApi::Chat::TextMessage senderTestText(const QString &text, const QString &chatId)
{
    // The text-first key order and conversation type "P" show up in the recorded call that
    // requestOfEverySend compares against: "text" is its first key and "conv_type" is "P".
    CoreApi::Chat::TextMessage message;
    message.order = CoreApi::Chat::TextMessage::KeyOrder::textFirst;
    message.text = text;
    message.chatId = chatId;
    message.convType = QStringLiteral("P");
    return message;
}

// What the fake core does with the send.
enum class Core { answers, neverAnswers, failsToStart };

} // namespace
// Needed so Core can be a QTest data column.
Q_DECLARE_METATYPE(Core)

class TestMessageSender : public QObject
{
    Q_OBJECT
    FakeHandler fake;
    // Read by the onAsync hook when a send starts, so each test must set it before calling send().
    Core core = Core::answers;
    // The result the hook posts for Core::answers. It is null Json when the row gives no answer.
    Json answer;

    // Only "text" and "bytes" are matched; any other kind falls through to the voice-asset send,
    // which is how the "asset" rows reach it.
    QCoro::Task<MessageSender::Result> send(const QString &kind)
    {
        if (kind == QLatin1String("text"))
            return MessageSender::sendText(senderTestText(QStringLiteral("hi"), QStringLiteral("u2")));
        if (kind == QLatin1String("bytes"))
            return MessageSender::sendImageBytes(
                QByteArray(7, 'p'), QStringLiteral(".png"), QStringLiteral("g1"), QStringLiteral("G"));
        StartSendChatAssetReq request;
        request.convType = QStringLiteral("P");
        request.chatId = QStringLiteral("u2");
        request.filePath = QStringLiteral("/tmp/a.ogg");
        request.contentType = QStringLiteral("voice");
        request.duration = 3;
        return MessageSender::sendAsset(request);
    }

private slots:
    void initTestCase()
    {
        // The fake becomes the process-wide handler for every test of this class until
        // cleanupTestCase removes it.
        setHandler(&fake);
        // 15 s becomes 30 ms.
        HandlerAsync::setTimeoutScale(0.002);
        // A throw before any id exists models a send the bridge cannot start. Otherwise each call
        // gets a new id, e.g. the third async call gets "send-3".
        fake.onAsync = [this](const QString &, const QString &) {
            if (core == Core::failsToStart)
                throw BridgeError("the core is gone");
            const QString id = QStringLiteral("send-%1").arg(++fake.asyncCounter);
            if (core == Core::answers) {
                // Posted with a zero timer so the answer is handled only after the hook has
                // returned the id. `answer` is captured by value, so a later row cannot change it.
                QTimer::singleShot(0, [id, result = answer] {
                    HandlerAsync::handleApiResponse(Json {{"request_id", id.toStdString()},
                        {"service_name", "net"}, {"result", result}});
                });
            }
            return id;
        };
    }
    void cleanupTestCase()
    {
        setHandler(nullptr);
        HandlerAsync::setTimeoutScale(1.0);
    }
    // Clears the recorded calls so requestOfEverySend sees only its own call.
    void init() { fake.calls.clear(); }
    // Every send must leave nothing pending in HandlerAsync, including the one that timed out.
    void cleanup() { QTRY_COMPARE(HandlerAsync::pendingCount(), 0); }

    // A 4xx answer means the core made no message; every other failure leaves a failed one.
    void outcomeOfEverySend_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Core>("coreDoes");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<MessageSender::Outcome>("outcome");
        const auto refused = MessageSender::Outcome::refused;
        const auto failed = MessageSender::Outcome::failed;
        const auto sent = MessageSender::Outcome::sent;
        QTest::newRow("text sent") << "text" << Core::answers
                                   << QByteArray(R"({"code":0,"message":"","data":null})") << sent;
        QTest::newRow("file sent") << "asset" << Core::answers
                                   << QByteArray(R"({"code":0,"message":"","data":{}})") << sent;
        QTest::newRow("bytes sent") << "bytes" << Core::answers
                                    << QByteArray(R"({"code":0,"message":"","data":null})") << sent;
        QTest::newRow("text with bad parameters is refused")
            << "text" << Core::answers << QByteArray(R"({"code":400,"message":"empty"})") << refused;
        QTest::newRow("file of an unknown method is refused")
            << "asset" << Core::answers << QByteArray(R"({"code":404,"message":"unknown"})")
            << refused;
        QTest::newRow("bytes too large are refused")
            << "bytes" << Core::answers << QByteArray(R"({"code":413,"message":"too large"})")
            << refused;
        QTest::newRow("the last 4xx code is a refusal")
            << "text" << Core::answers << QByteArray(R"({"code":499,"message":"slow mode"})")
            << refused;
        // 508 is outside 4xx, yet the row expects refused, so the sender's refused set is not just
        // the 400–499 range.
        QTest::newRow("a full disk made no message: refused")
            << "asset" << Core::answers << QByteArray(R"({"code":508,"message":"disk full"})")
            << refused;
        // 399 lies just below the refused codes and counts as failed.
        QTest::newRow("code 399 is a failure")
            << "text" << Core::answers << QByteArray(R"({"code":399,"message":"x"})") << failed;
        QTest::newRow("text not posted is a failed message")
            << "text" << Core::answers << QByteArray(R"({"code":500,"message":"not sent"})")
            << failed;
        QTest::newRow("file not fetched is a failed message")
            << "asset" << Core::answers << QByteArray(R"({"code":502,"message":"network"})")
            << failed;
        QTest::newRow("bytes to a service not run are a failed message")
            << "bytes" << Core::answers << QByteArray(R"({"code":503,"message":"none"})") << failed;
        QTest::newRow("another code is a failed message")
            << "asset" << Core::answers << QByteArray(R"({"code":1001,"message":"?"})") << failed;
        // A code given as a JSON string is not an integer, so the answer is unreadable and the
        // else branch below expects bridgeFailureCode.
        QTest::newRow("an answer that cannot be read is a failure")
            << "text" << Core::answers << QByteArray(R"({"code":"400","message":"x"})") << failed;
        // The empty answer column means the hook returns an id but posts nothing, so only the
        // scaled timeout ends the wait.
        QTest::newRow("no answer in time is a failure")
            << "asset" << Core::neverAnswers << QByteArray() << failed;
        QTest::newRow("a send the bridge cannot start is a failure")
            << "bytes" << Core::failsToStart << QByteArray() << failed;
    }
    void outcomeOfEverySend()
    {
        QFETCH(QString, kind);
        QFETCH(Core, coreDoes);
        QFETCH(QByteArray, answer);
        QFETCH(MessageSender::Outcome, outcome);
        core = coreDoes;
        // An empty column becomes null Json rather than being parsed, since an empty text is not
        // valid JSON.
        this->answer = answer.isEmpty() ? Json() : Json::parse(answer.toStdString());
        // waitFor runs an event loop until the task completes, which lets the zero-timer answer or
        // the timeout fire.
        const MessageSender::Result result = QCoro::waitFor(send(kind));
        QCOMPARE(result.outcome, outcome);
        // Exactly one of the three predicates must hold, and it must be the one matching outcome.
        QCOMPARE(result.isSent(), outcome == MessageSender::Outcome::sent);
        QCOMPARE(result.isRefused(), outcome == MessageSender::Outcome::refused);
        QCOMPARE(result.isFailed(), outcome == MessageSender::Outcome::failed);
        // When the core answered with an integer code, the result carries that code and message
        // unchanged, with a missing message read as empty. Timeouts, throws and unreadable codes
        // all carry bridgeFailureCode.
        if (coreDoes == Core::answers && this->answer["code"].is_number_integer()) {
            QCOMPARE(result.answer.code, this->answer["code"].get<int>());
            QCOMPARE(result.answer.message.toStdString(), this->answer.value("message", ""));
        } else {
            QCOMPARE(result.answer.code, RespData<Json>::bridgeFailureCode);
        }
    }

    // What each send hands to the core.
    void requestOfEverySend_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("call");
        QTest::newRow("text")
            << "text"
            << recordedCall("async", M::Chat::sendText, R"({"text":"hi","content_type":"text","chat_id":"u2","conv_type":"P"})");
        QTest::newRow("file")
            << "asset"
            << recordedCall("async", M::Chat::sendAsset, R"({"conv_type":"P","chat_id":"u2","file_path":"/tmp/a.ogg","content_type":"voice","original":false,"duration":3,"effect":""})");
        QTest::newRow("picture bytes")
            << "bytes"
            << recordedCall("complex", M::Chat::sendImageBytes, R"({"ext":".png","chat_id":"g1","conv_type":"G"} 7)");
    }
    void requestOfEverySend()
    {
        QFETCH(QString, kind);
        QFETCH(QString, call);
        core = Core::answers;
        // A code-0 answer makes every kind sent, so rows differ only in the recorded call.
        answer = Json {{"code", 0}, {"message", ""}, {"data", nullptr}};
        QVERIFY(QCoro::waitFor(send(kind)).isSent());
        // Exactly one entry, because init cleared the list.
        QCOMPARE(fake.calls, QStringList {call});
    }
};

QUILLMERE_TEST(TestMessageSender)

// The local core's refusals: the core answers 4xx before it makes a message.
class TestMessageSenderOnCore : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    // Owns the native handler that signInLocalCore sets up. It lives for the whole class.
    std::unique_ptr<NativeHandler> core;

    // Returns the number of entries on the chat's history page. It returns -1 when code is missing
    // or nonzero, or when data is not an array, so a failed read can never pass as 0.
    int storedMessages(const QString &chatId)
    {
        const Json answer
            = handler().callFunc(M::History::page.name, Json {{"chat_id", chatId.toStdString()}});
        return answer.value("code", -1) == 0 && answer["data"].is_array()
            ? int(answer["data"].size())
            : -1;
    }

private slots:
    void initTestCase()
    {
        // Returns an empty text on success and the reason otherwise, which QVERIFY2 prints.
        const QString failed = signInLocalCore(core, root, QStringLiteral("Aiko"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    void cleanupTestCase()
    {
        // The listener is process-wide, so stopping it and dropping the handler lets later test
        // classes begin without either.
        UnixSocketListener::instance().stop();
        setHandler(nullptr);
    }

    void refusalMakesNoMessage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("chatId");
        // Every chat id here is a stranger or an unknown group to the freshly signed-in core, so
        // each send should be refused.
        QTest::newRow("a blank text") << "blank" << "u-stranger";
        QTest::newRow("a text to someone who is no friend") << "text" << "u-stranger";
        QTest::newRow("a file that is not there") << "asset" << "u-stranger";
        QTest::newRow("picture bytes for a group not known here") << "bytes" << "g-unknown";
    }
    void refusalMakesNoMessage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, chatId);
        // Zero before the send shows the history is readable and empty, so zero afterwards means
        // no message was stored.
        QCOMPARE(storedMessages(chatId), 0);
        MessageSender::Result result;
        if (kind == QLatin1String("blank") || kind == QLatin1String("text")) {
            // A single space is the blank text; the "text" row sends "hi" to a non-friend.
            result = QCoro::waitFor(MessageSender::sendText(senderTestText(
                kind == QLatin1String("blank") ? QStringLiteral(" ") : QStringLiteral("hi"), chatId)));
        } else if (kind == QLatin1String("asset")) {
            StartSendChatAssetReq request;
            request.convType = QStringLiteral("P");
            request.chatId = chatId;
            // A path inside the temporary root that is never created.
            request.filePath = root.filePath(QStringLiteral("missing.png"));
            request.contentType = QStringLiteral("image");
            result = QCoro::waitFor(MessageSender::sendAsset(request));
        } else {
            result = QCoro::waitFor(MessageSender::sendImageBytes(
                QByteArray("\x89PNG", 4), QStringLiteral(".png"), chatId, QStringLiteral("G")));
        }
        // On failure the message shows the core's code and text.
        QVERIFY2(result.isRefused(),
            qPrintable(QStringLiteral("%1 %2").arg(result.answer.code).arg(result.answer.message)));
        QCOMPARE(storedMessages(chatId), 0);
    }
};

QUILLMERE_TEST(TestMessageSenderOnCore)
#include "tst_messagesender.moc"
