/*
 * Exercises the Message model through Qt Test: the strict JSON reader, the fixed-order writer and
 * the views derived from content, metadata, status and asset fields. Most reader cases start from
 * baseMessage and change one key through edited, and most view cases build a Message directly with
 * messageWith, so each row isolates one rule. Data-driven slots pair a _data function, which
 * declares columns and rows, with a test slot that fetches them by column name. Some tests set
 * shared Global state; cleanup clears the current user after every test so later tests start
 * signed out.
 */
#include "TestJson.h"

#include "models/Global.h"
#include "models/Message.h"

#include <QObject>
// moc would expand the test macros and misread the raw JSON literals in them.
#ifndef Q_MOC_RUN
#include <QTest>
#endif
#include <QVariant>
#include "TestRegistry.h"

namespace {

// A minimal message the reader accepts: every required key with a valid type, plus an integer id.
// Its content is itself a JSON string that decodes to the text {"text":"hi"}, which
// optionalKeysTakeDefaults expects back unchanged.
const char *baseMessage
    = "{ \"id\": 7, \"chat_id\": \"c1\", \"sender_id\": \"u1\", \"chat_type\": \"P\", "
      "\"client_message_id\": \"m1\", \"content\": \"{\\\"text\\\":\\\"hi\\\"}\", "
      "\"content_type\": \"text\", \"timestamp\": 1700000000000 }";

// Returns the base message with one key changed. For example, edited("id", "1.5") gives the base
// object with id set to the float 1.5, and edited("id", "<absent>") gives it with id removed.
Json edited(const QString &key, const QString &valueJson)
{
    Json m = J(baseMessage);
    // The sentinel is checked before parsing because it is not valid JSON text.
    if (valueJson == QLatin1String("<absent>"))
        m.erase(key.toStdString());
    else
        m[key.toStdString()] = Json::parse(valueJson.toStdString());
    return m;
}

// Builds a Message without the reader, using the same ids as baseMessage and leaving the remaining
// fields at Message's defaults, so tests of derived views do not depend on fromJson.
Message messageWith(const QString &contentType, const QString &content = {})
{
    Message m;
    m.chatId = QStringLiteral("c1");
    m.senderId = QStringLiteral("u1");
    m.chatType = QStringLiteral("P");
    m.clientMessageId = QStringLiteral("m1");
    m.contentType = contentType;
    m.content = content;
    return m;
}

} // namespace

class TestMessage : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls cleanup after each test function, so the user that localFilePaths signs in
    // does not carry over into later tests.
    void cleanup() { Global::setCurrentUser(std::nullopt); }

    // Each row names a key, the JSON text to put there and whether fromJson should accept the
    // result. Integer fields reject floats, exponent form and strings, while server_ts accepts a
    // float or null. Unknown keys are ignored.
    void readerStrictness_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");

        // Each of the seven required keys gets two failing rows, one with the key removed and one
        // with it set to null, which gives fourteen rows from this loop.
        for (const char *required : {"chat_id", "sender_id", "chat_type", "client_message_id",
                 "content", "content_type", "timestamp"}) {
            QTest::addRow("%s absent fails", required) << required << "<absent>" << false;
            QTest::addRow("%s null fails", required) << required << "null" << false;
        }
        QTest::newRow("chat_id as a number fails") << "chat_id"
                                                   << "12" << false;
        QTest::newRow("content as an object fails") << "content"
                                                    << R"({"text":"x"})" << false;
        QTest::newRow("timestamp 1.0 fails") << "timestamp"
                                             << "1.0" << false;
        // Json::parse stores 1e3 as a floating number, so like 1.0 it fails even though its value
        // is whole.
        QTest::newRow("timestamp 1e3 fails") << "timestamp"
                                             << "1e3" << false;
        QTest::newRow("timestamp as text fails") << "timestamp"
                                                 << R"("1700")" << false;
        QTest::newRow("id 1.5 fails") << "id"
                                      << "1.5" << false;
        // Unlike the required keys, id may be null. optionalKeysTakeDefaults shows that a missing
        // id reads as 0.
        QTest::newRow("id null reads") << "id"
                                       << "null" << true;
        QTest::newRow("metadata as a number fails") << "metadata"
                                                    << "3" << false;
        QTest::newRow("status as a boolean fails") << "status"
                                                   << "true" << false;
        QTest::newRow("delivered_at as a float fails") << "delivered_at"
                                                       << "2.5" << false;
        QTest::newRow("reply_to_message_id as text fails") << "reply_to_message_id"
                                                           << R"("5")" << false;
        // server_ts is the only key in these rows that accepts a non-integer number.
        QTest::newRow("server_ts 1.5 is accepted") << "server_ts"
                                                   << "1.5" << true;
        QTest::newRow("server_ts null is accepted") << "server_ts"
                                                    << "null" << true;
        QTest::newRow("server_ts as text fails") << "server_ts"
                                                 << R"("1")" << false;
        QTest::newRow("content_signature null is accepted") << "content_signature"
                                                            << "null" << true;
        QTest::newRow("content_signature text is accepted") << "content_signature"
                                                            << R"("sig")" << true;
        QTest::newRow("content_signature 5 fails") << "content_signature"
                                                   << "5" << false;
        QTest::newRow("an unknown key is ignored") << "whatever"
                                                   << "[1,2]" << true;
    }
    // rejects is true when the lambda's call fails, so its negation is the expected acceptance.
    // fromJson's result is thrown away because only whether it succeeds matters here.
    void readerStrictness()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        const Json m = edited(key, value);
        QCOMPARE(!rejects([&] { Message::fromJson(m); }), accepted);
    }

    // A top-level array, a bare string and a default-constructed Json are all rejected, so the
    // reader needs a JSON object before it checks any key.
    void readerRejectsNonObjects()
    {
        QVERIFY(rejects([] { Message::fromJson(J("[]")); }));
        QVERIFY(rejects([] { Message::fromJson(J("\"text\"")); }));
        QVERIFY(rejects([] { Message::fromJson(Json()); }));
    }

    // With id removed and no optional keys, every optional field reads as zero, empty or None.
    // Content stays the raw string and is not decoded.
    void optionalKeysTakeDefaults()
    {
        const Message m = Message::fromJson(edited("id", "<absent>"));
        QCOMPARE(m.id, 0);
        QCOMPARE(m.metadata, QString());
        QCOMPARE(m.status, QString());
        QCOMPARE(m.assetStatus, Message::AssetStatus::None);
        QCOMPARE(m.replyToMessageId, 0);
        QCOMPARE(m.deliveredAt, 0);
        QCOMPARE(m.timestamp, 1700000000000LL);
        QCOMPARE(m.content, QStringLiteral("{\"text\":\"hi\"}"));

        // A null asset_status reads the same as a missing one.
        const Message n = Message::fromJson(edited("asset_status", "null"));
        QCOMPARE(n.assetStatus, Message::AssetStatus::None);
    }

    // server_message_id and delivered_at are read into fields but are not among the fourteen
    // written keys. status is missing from the input and is written as an empty string. The last
    // check requires that reading the output and writing it again gives identical JSON.
    void writerEmitsFourteenKeysInOrder()
    {
        Json in = J(baseMessage);
        in["server_message_id"] = "srv-9";
        in["delivered_at"] = 1700000000500LL;
        in["metadata"] = "{}";
        in["asset_status"] = "done";
        const Message m = Message::fromJson(in);
        QCOMPARE(m.serverMessageId, QStringLiteral("srv-9"));
        QCOMPARE(m.deliveredAt, 1700000000500LL);

        const Json out = m.toJson();
        // The comparison is order-sensitive, so the writer must emit keys in exactly this
        // sequence.
        QCOMPARE(keysOf(out),
            QStringList({"id", "chat_id", "chat_type", "sender_id", "client_message_id", "content",
                "content_type", "timestamp", "reply_to_message_id", "metadata", "status",
                "asset_file_id", "asset_status", "thumbnail_file_id"}));
        QVERIFY(out["id"].is_number_integer());
        QVERIFY(out["timestamp"].is_number_integer());
        QCOMPARE(out["asset_status"], Json("done"));
        QCOMPARE(out["status"], Json(""));
        QCOMPARE(Message::fromJson(out).toJson(), out);
    }

    // The status is read into its value once; the writer gives back the text it came as,
    // one this version does not know included.
    void assetStatusReadOnce_data()
    {
        // Every known lowercase name maps to its own value. Any other text, including a different
        // case or the empty string, maps to Other.
        QTest::addColumn<QString>("text");
        QTest::addColumn<Message::AssetStatus>("status");
        QTest::newRow("none") << "none" << Message::AssetStatus::None;
        QTest::newRow("uploading") << "uploading" << Message::AssetStatus::Uploading;
        QTest::newRow("downloading") << "downloading" << Message::AssetStatus::Downloading;
        QTest::newRow("done") << "done" << Message::AssetStatus::Done;
        QTest::newRow("failed") << "failed" << Message::AssetStatus::Failed;
        QTest::newRow("compressing") << "compressing" << Message::AssetStatus::Compressing;
        QTest::newRow("unknown") << "queued" << Message::AssetStatus::Other;
        QTest::newRow("other case") << "Done" << Message::AssetStatus::Other;
        QTest::newRow("empty") << "" << Message::AssetStatus::Other;
    }
    // For each row the enum value, the kept text, the written asset_status and equality after a
    // read-write-read round trip must all agree.
    void assetStatusReadOnce()
    {
        QFETCH(QString, text);
        QFETCH(Message::AssetStatus, status);
        Json in = J(baseMessage);
        in["asset_status"] = text.toStdString();
        const Message m = Message::fromJson(in);
        QCOMPARE(m.assetStatus, status);
        QCOMPARE(m.assetStatusText(), text);
        QCOMPARE(m.toJson()["asset_status"], Json(text.toStdString()));
        QCOMPARE(Message::fromJson(m.toJson()), m);
    }

    // Content that is not a JSON object, or an object with any part that does not read, falls back
    // to a MessageContent whose text is the whole raw string and whose other parts are defaults.
    void parsedContent_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hasEmptyParts");

        QTest::newRow("plain word becomes the text") << "hello"
                                                     << "hello" << true;
        QTest::newRow("empty content is the empty text") << ""
                                                         << "" << true;
        QTest::newRow("a JSON array keeps its JSON text") << "[1,2]"
                                                          << "[1,2]" << true;
        QTest::newRow("a JSON number keeps its text") << "42"
                                                      << "42" << true;
        QTest::newRow("an object is read") << R"({"text":"from json"})"
                                           << "from json" << true;
        // An image given as a string rather than an object makes the whole content fall back, not
        // just the image part, so even the valid text x is lost.
        QTest::newRow("an unreadable part falls back to the raw text")
            << R"({"text":"x","image":"nope"})"
            << R"({"text":"x","image":"nope"})" << true;
        // Here a nested failure inside the poll's vote_counts is enough to make the whole content
        // fall back.
        QTest::newRow("a bad vote key falls back") << R"({"poll":{"vote_counts":{"a":1}}})"
                                                   << R"({"poll":{"vote_counts":{"a":1}}})" << true;
        QTest::newRow("truncated JSON falls back") << R"({"text":"x")"
                                                   << R"({"text":"x")" << true;
    }
    // The comparisons after text pin the defaults a fallback leaves: ImageContent::empty(), voice
    // effect original, file MIME type application/octet-stream, no optional parts and a burnTtl of
    // 0.
    void parsedContent()
    {
        QFETCH(QString, content);
        QFETCH(QString, text);
        const MessageContent c = messageWith("text", content).parsedContent();
        QCOMPARE(c.text, text);
        QCOMPARE(c.image, ImageContent::empty());
        QCOMPARE(c.voice.effect, QStringLiteral("original"));
        QCOMPARE(c.file.mimeType, QStringLiteral("application/octet-stream"));
        QVERIFY(!c.linkPreview && !c.systemMessagePayload && !c.contact && !c.poll);
        QCOMPARE(c.burnTtl, 0);
    }

    // A valid object fills nested parts and top-level fields alike. Here the image gets fileUrl u
    // and width 3, and burnTtl becomes 30.
    void parsedContentReadsParts()
    {
        const Message m = messageWith(
            "image", R"({"text":"","image":{"file_url":"u","width":3,"height":4},"burn_ttl":30})");
        const MessageContent c = m.parsedContent();
        QCOMPARE(c.image.fileUrl, QStringLiteral("u"));
        QCOMPARE(c.image.width, 3);
        QCOMPARE(c.burnTtl, 30);
    }

    // parsedMetadata has a value only for JSON object text that its reader accepts. processed as
    // the string yes fails while true succeeds. An empty object is accepted, so no metadata key is
    // required.
    void parsedMetadata_data()
    {
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<bool>("present");
        QTest::newRow("empty is nothing") << "" << false;
        QTest::newRow("not JSON is nothing") << "reply" << false;
        QTest::newRow("an array is nothing") << "[]" << false;
        QTest::newRow("a failing reader is nothing") << R"({"processed":"yes"})" << false;
        QTest::newRow("an object is read") << R"({"processed":true})" << true;
        QTest::newRow("an empty object is read") << "{}" << true;
    }
    void parsedMetadata()
    {
        QFETCH(QString, metadata);
        QFETCH(bool, present);
        Message m = messageWith("text");
        m.metadata = metadata;
        QCOMPARE(m.parsedMetadata().has_value(), present);
    }

    // contentMap returns the content parsed as an object and keeps its key order, so z stays
    // before a. Plain text, an array and empty content each give an empty object rather than
    // failing.
    void contentMap()
    {
        QCOMPARE(messageWith("text", R"({"a":1,"b":2})").contentMap(), J(R"({"a":1,"b":2})"));
        QCOMPARE(
            keysOf(messageWith("text", R"({"z":1,"a":2})").contentMap()), QStringList({"z", "a"}));
        QCOMPARE(messageWith("text", "hello").contentMap(), Json::object());
        QCOMPARE(messageWith("text", "[1]").contentMap(), Json::object());
        QCOMPARE(messageWith("text", "").contentMap(), Json::object());
    }

    // fromValue matches wire strings exactly and case-sensitively, and anything it does not know
    // maps to text. Group creation uses a dot, so group_created falls back to text, and system,
    // contact and poll have no MessageType value of their own.
    void messageTypeFromValue_data()
    {
        QTest::addColumn<QString>("wire");
        QTest::addColumn<int>("type");
        QTest::newRow("group.created matches") << "group.created" << int(MessageType::groupCreated);
        QTest::newRow("group_created is the default") << "group_created" << int(MessageType::text);
        QTest::newRow("Text is the default") << "Text" << int(MessageType::text);
        QTest::newRow("system has no value") << "system" << int(MessageType::text);
        QTest::newRow("contact has no value") << "contact" << int(MessageType::text);
        QTest::newRow("poll has no value") << "poll" << int(MessageType::text);
        QTest::newRow("empty text") << "" << int(MessageType::text);
        QTest::newRow("friend_request") << "friend_request" << int(MessageType::friendRequest);
        QTest::newRow("recalled") << "recalled" << int(MessageType::recalled);
        QTest::newRow("read") << "read" << int(MessageType::read);
        QTest::newRow("voice") << "voice" << int(MessageType::voice);
    }
    void messageTypeFromValue()
    {
        QFETCH(QString, wire);
        QFETCH(int, type);
        QCOMPARE(int(MessageType::fromValue(wire)), type);
        // Message::messageType must map contentType the same way fromValue does.
        QCOMPARE(int(messageWith(wire).messageType()), type);
    }

    // The list order matches the enum's ordinals, which lets index i be cast straight to a Value.
    // name gives the bare identifier, and toText prefixes it with MessageType.
    void messageTypeNamesRoundTrip()
    {
        const QStringList wire = {"text", "image", "file", "voice", "video", "location",
            "friend_request", "friend_accepted", "friend_rejected", "friend_deleted",
            "group.created", "group_invite", "group_accepted", "group_rejected", "group_kicked",
            "group_left", "group_disbanded", "typing", "read", "recalled"};
        // If an enum value is added without a wire string here, this size check fails before the
        // loop would index past the list.
        QCOMPARE(wire.size(), MessageType::count);
        for (int i = 0; i < MessageType::count; ++i) {
            const auto v = static_cast<MessageType::Value>(i);
            QCOMPARE(MessageType::value(v), wire[i]);
            QCOMPARE(MessageType::fromValue(wire[i]), v);
        }
        QCOMPARE(MessageType::toText(MessageType::groupCreated),
            QStringLiteral("MessageType.groupCreated"));
        QCOMPARE(MessageType::name(MessageType::friendDeleted), QStringLiteral("friendDeleted"));
    }

    // isSending holds for both sending and pending. isFailed holds only for the exact lowercase
    // text failed, and empty or recalled count as neither.
    void statusPredicates_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("sending");
        QTest::addColumn<bool>("failed");
        QTest::newRow("sending") << "sending" << true << false;
        QTest::newRow("pending") << "pending" << true << false;
        QTest::newRow("failed") << "failed" << false << true;
        QTest::newRow("empty is settled") << "" << false << false;
        QTest::newRow("recalled") << "recalled" << false << false;
        QTest::newRow("Failed is not failed") << "Failed" << false << false;
    }
    void statusPredicates()
    {
        QFETCH(QString, status);
        Message m = messageWith("text");
        m.status = status;
        QTEST(m.isSending(), "sending");
        QTEST(m.isFailed(), "failed");
    }

    // sentFailedReason reads sent_failed from the metadata, and a number comes back as its text,
    // so 404 gives "404". An empty reason, a missing key, empty metadata and unreadable metadata
    // all give no value.
    void sentFailedReason_data()
    {
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("reason"); // "<none>" for nothing
        QTest::newRow("text reason") << R"({"sent_failed":"blocked"})"
                                     << "blocked";
        QTest::newRow("number reason in text form") << R"({"sent_failed":404})"
                                                    << "404";
        QTest::newRow("empty reason is nothing") << R"({"sent_failed":""})"
                                                 << "<none>";
        QTest::newRow("absent reason is nothing") << R"({})"
                                                  << "<none>";
        QTest::newRow("no metadata") << ""
                                     << "<none>";
        QTest::newRow("unreadable metadata") << "{"
                                             << "<none>";
    }
    void sentFailedReason()
    {
        QFETCH(QString, metadata);
        QFETCH(QString, reason);
        Message m = messageWith("text");
        m.metadata = metadata;
        const auto r = m.sentFailedReason();
        QCOMPARE(r.value_or(QStringLiteral("<none>")), reason);
    }

    // isImageReady needs content type image, asset status done and a non-empty asset file id, and
    // each false row breaks exactly one of these.
    void isImageReady_data()
    {
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QString>("assetStatus");
        QTest::addColumn<QString>("assetFileId");
        QTest::addColumn<bool>("ready");
        QTest::newRow("done image with file") << "image"
                                              << "done"
                                              << "abcd" << true;
        QTest::newRow("done image without file id") << "image"
                                                    << "done"
                                                    << "" << false;
        QTest::newRow("downloading image") << "image"
                                           << "downloading"
                                           << "abcd" << false;
        QTest::newRow("done video") << "video"
                                    << "done"
                                    << "abcd" << false;
    }
    void isImageReady()
    {
        QFETCH(QString, contentType);
        Message m = messageWith(contentType);
        QFETCH(QString, assetStatus);
        QFETCH(QString, assetFileId);
        // The status is set from its text, as the reader would set it, rather than by assigning
        // the enum.
        m.setAssetStatusText(assetStatus);
        m.assetFileId = assetFileId;
        QTEST(m.isImageReady(), "ready");
    }

    // Files are found under the app support directory, the signed-in user's id and two levels of
    // two-character subdirectories taken from the start of the file id, so abcdef lands in ab/cd.
    // Without a user, with an empty id or with a .. segment in the id, both path methods return an
    // empty string.
    void localFilePaths()
    {
        // cleanup resets only the current user, so this directory value stays set for any test
        // that runs later.
        Global::appSupportDir = QStringLiteral("/data/app");
        Message m = messageWith("video");
        m.assetFileId = QStringLiteral("abcdef");

        QCOMPARE(m.localFilePath(), QString()); // nobody signed in
        QCOMPARE(m.localFilePathWithSuffix(".jpg"), QString());

        User me;
        me.userId = QStringLiteral("me");
        Global::setCurrentUser(me);
        QCOMPARE(m.localFilePath(), QStringLiteral("/data/app/prod/users/me/files/ab/cd/abcdef"));
        QCOMPARE(m.localFilePathWithSuffix(".jpg"),
            QStringLiteral("/data/app/prod/users/me/files/ab/cd/abcdef.jpg"));

        m.assetFileId.clear();
        QCOMPARE(m.localFilePath(), QString());
        // With no file id the suffixed form is empty as well, rather than just the suffix on its
        // own.
        QCOMPARE(m.localFilePathWithSuffix(".jpg"), QString()); // not ".jpg"

        m.assetFileId = QStringLiteral("../../x");
        QCOMPARE(m.localFilePath(), QString());
    }

    // A QList<Message> must survive a QVariant round trip with its own meta type, so lists of
    // messages can be passed through Qt's property and signal machinery.
    void listTravelsInVariant()
    {
        const QList<Message> list {messageWith("text", "a"), messageWith("image", "b")};
        const QVariant v = QVariant::fromValue(list);
        QVERIFY(v.canConvert<QList<Message>>());
        QCOMPARE(v.value<QList<Message>>(), list);
        QCOMPARE(v.metaType(), QMetaType::fromType<QList<Message>>());
    }

    // Properties are looked up by name through Message's static meta-object and read from a plain
    // value with readOnGadget. Computed properties such as isFailed and parsedContent are readable
    // as well as plain fields like chatId.
    void gadgetPropertiesAreReadable()
    {
        Message m = messageWith("image", R"({"text":"t"})");
        m.status = QStringLiteral("failed");
        const QMetaObject &mo = Message::staticMetaObject;
        auto read = [&](const char *name) {
            // An unknown name gives index -1 and an invalid property, so a misspelt name shows up
            // as a failing comparison rather than a crash.
            return mo.property(mo.indexOfProperty(name)).readOnGadget(&m);
        };
        QCOMPARE(read("chatId").toString(), QStringLiteral("c1"));
        QCOMPARE(read("isFailed").toBool(), true);
        QCOMPARE(read("parsedContent").value<MessageContent>().text, QStringLiteral("t"));
    }
};

// The macro from TestRegistry.h takes this test class, and the moc include below supplies the
// Q_OBJECT code for a class defined in a .cpp file.
QUILLMERE_TEST(TestMessage)
#include "tst_message.moc"
