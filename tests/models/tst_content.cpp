/*
 * Tests the JSON readers and writers of message content and its parts, polls, file-size text,
 * message metadata and system-message payloads. Readers reject values of the wrong JSON type,
 * which the rejects helper detects, and null takes the default. Writers emit keys in a fixed
 * order, checked with keysOf. The metadata reader is more lenient than the content reader: a
 * nested object of the wrong shape becomes empty instead of failing.
 */
#include "TestJson.h"

#include "models/MessageContent.h"
#include "models/MessageMetadata.h"
#include "models/SystemMessagePayload.h"

#include <QObject>
// moc would expand the test macros and misread the raw JSON literals in them.
#ifndef Q_MOC_RUN
#include <QTest>
#include "TestRegistry.h"
#endif

class TestContent : public QObject
{
    Q_OBJECT

private slots:
    // --- message content ---

    void textOnlyContentHasEmptyParts()
    {
        // With only text present, every fixed part equals its empty() value. Voice keeps
        // "original" as its effect and the file keeps a generic octet-stream type. The optional
        // parts stay absent and burnTtl is 0.
        const MessageContent c = MessageContent::fromJson(J(R"({"text":"hello"})"));
        QCOMPARE(c.text, QStringLiteral("hello"));
        QCOMPARE(c.image, ImageContent::empty());
        QCOMPARE(c.video, VideoContent::empty());
        QCOMPARE(c.voice, VoiceContent::empty());
        QCOMPARE(c.voice.effect, QStringLiteral("original"));
        QCOMPARE(c.file, FileContent::empty());
        QCOMPARE(c.file.mimeType, QStringLiteral("application/octet-stream"));
        QCOMPARE(c.location, LocationContent::empty());
        QCOMPARE(c.burnTtl, 0);
        QVERIFY(!c.linkPreview && !c.systemMessagePayload && !c.contact && !c.poll);
    }

    // Fixed parts read null as their empty() value, reject text or a list, and read {} through
    // fromJson. The optional parts read null as absent, reject a number, and count {} as present.
    void partShapes_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expect"); // "empty", "fromObject" or "fail"
        for (const char *part : {"image", "video", "voice", "file", "location"}) {
            QTest::addRow("%s null is the empty part", part) << part << "null"
                                                             << "empty";
            QTest::addRow("%s as text fails", part) << part << R"("x")"
                                                    << "fail";
            QTest::addRow("%s as a list fails", part) << part << "[]"
                                                      << "fail";
            QTest::addRow("%s as {} reads", part) << part << "{}"
                                                  << "fromObject";
        }
        for (const char *part : {"link_preview", "system_message_payload", "contact", "poll"}) {
            QTest::addRow("%s null is absent", part) << part << "null"
                                                     << "empty";
            QTest::addRow("%s as a number fails", part) << part << "3"
                                                        << "fail";
            QTest::addRow("%s as {} is present", part) << part << "{}"
                                                       << "fromObject";
        }
    }
    void partShapes()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, expect);
        // A valid content object gets the key under test replaced by the row's value, so only that
        // one key varies.
        Json in = J(R"({"text":"t"})");
        in[key.toStdString()] = Json::parse(value.toStdString());
        if (expect == QLatin1String("fail")) {
            // A failing row stops here, because there is no content left to compare.
            QVERIFY(rejects([&] { MessageContent::fromJson(in); }));
            return;
        }
        const MessageContent c = MessageContent::fromJson(in);
        const bool fromObject = expect == QLatin1String("fromObject");
        const Json empty = Json::object();
        // {} and empty() are not always the same. For voice, {} has no effect and reads as an
        // empty string, while empty() has "original". For file, {} gives an empty MIME type
        // instead of octet-stream. Location gives the same empty value both ways.
        if (key == "image")
            QCOMPARE(c.image, fromObject ? ImageContent::fromJson(empty) : ImageContent::empty());
        else if (key == "video")
            QCOMPARE(c.video, fromObject ? VideoContent::fromJson(empty) : VideoContent::empty());
        else if (key == "voice")
            QCOMPARE(c.voice.effect, fromObject ? QString() : QStringLiteral("original"));
        else if (key == "file")
            QCOMPARE(c.file.mimeType,
                fromObject ? QString() : QStringLiteral("application/octet-stream"));
        else if (key == "location")
            QCOMPARE(c.location, LocationContent::empty());
        else if (key == "link_preview")
            QCOMPARE(c.linkPreview.has_value(), fromObject);
        else if (key == "system_message_payload")
            QCOMPARE(c.systemMessagePayload.has_value(), fromObject);
        else if (key == "contact")
            QCOMPARE(c.contact.has_value(), fromObject);
        else if (key == "poll")
            QCOMPARE(c.poll.has_value(), fromObject);
    }

    // Integer fields accept only JSON integers, so 1.0, 3.0 and 1.5 are rejected. Coordinates
    // accept floats. Text fields reject numbers, booleans and lists, and null anywhere takes the
    // field's default.
    void fieldTypes_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("text as a number fails") << R"({"text":5})" << false;
        QTest::newRow("burn_ttl 1.0 fails") << R"({"burn_ttl":1.0})" << false;
        QTest::newRow("burn_ttl as text fails") << R"({"burn_ttl":"10"})" << false;
        QTest::newRow("image width as text fails") << R"({"image":{"width":"3"}})" << false;
        QTest::newRow("image width 3.0 fails") << R"({"image":{"width":3.0}})" << false;
        QTest::newRow("image file_size integer reads") << R"({"image":{"file_size":12}})" << true;
        QTest::newRow("video duration 1.5 fails") << R"({"video":{"duration":1.5}})" << false;
        QTest::newRow("video thumbnail number fails") << R"({"video":{"thumbnail":1}})" << false;
        QTest::newRow("voice effect number fails") << R"({"voice":{"effect":1}})" << false;
        QTest::newRow("file mime_type false fails") << R"({"file":{"mime_type":false}})" << false;
        QTest::newRow("location latitude text fails")
            << R"({"location":{"latitude":"1"}})" << false;
        QTest::newRow("location latitude float reads")
            << R"({"location":{"latitude":1.25}})" << true;
        QTest::newRow("link url number fails") << R"({"link_preview":{"url":1}})" << false;
        QTest::newRow("contact nickname list fails") << R"({"contact":{"nickname":[]}})" << false;
        QTest::newRow("null fields take defaults")
            << R"({"text":null,"burn_ttl":null,"image":{"width":null}})" << true;
    }
    void fieldTypes()
    {
        QFETCH(QString, content);
        QFETCH(bool, accepted);
        const Json in = Json::parse(content.toStdString());
        // A row is accepted exactly when fromJson does not throw.
        QCOMPARE(!rejects([&] { MessageContent::fromJson(in); }), accepted);
    }

    // Integer coordinates are stored as doubles and written back as JSON floats. The writer's key
    // order is latitude, longitude, address, name.
    void locationIntegersBecomeFloats()
    {
        const LocationContent l
            = LocationContent::fromJson(J(R"({"latitude":10,"longitude":-3,"name":"n"})"));
        QCOMPARE(l.latitude, 10.0);
        QCOMPARE(l.longitude, -3.0);
        const Json out = l.toJson();
        QVERIFY(out["latitude"].is_number_float());
        QCOMPARE(keysOf(out), QStringList({"latitude", "longitude", "address", "name"}));
    }

    // Even default-constructed parts write every key, in the fixed order listed here.
    void partWriterKeyOrders()
    {
        QCOMPARE(keysOf(ImageContent().toJson()),
            QStringList({"file_url", "width", "height", "file_ext", "file_size"}));
        QCOMPARE(keysOf(VideoContent().toJson()),
            QStringList({"file_url", "duration", "width", "height", "thumbnail", "file_ext",
                "file_size", "orientation"}));
        QCOMPARE(keysOf(VoiceContent().toJson()),
            QStringList({"file_url", "file_ext", "duration", "file_size", "effect"}));
        QCOMPARE(keysOf(FileContent().toJson()),
            QStringList({"file_url", "file_name", "file_ext", "file_size", "mime_type"}));
    }

    // Reading and then writing a full video, voice or file object gives back the same JSON, field
    // for field.
    void partsRoundTrip()
    {
        const Json video = J(
            R"({"file_url":"v","duration":1500,"width":640,"height":480, "thumbnail":"t","file_ext":".mp4","file_size":99,"orientation":90})");
        QCOMPARE(VideoContent::fromJson(video).toJson(), video);
        const Json voice = J(
            R"({"file_url":"a","file_ext":".m4a","duration":3,"file_size":5,"effect":"robot"})");
        QCOMPARE(VoiceContent::fromJson(voice).toJson(), voice);
        const Json file = J(
            R"({"file_url":"f","file_name":"a.pdf","file_ext":"pdf", "file_size":1024,"mime_type":"application/pdf"})");
        QCOMPARE(FileContent::fromJson(file).toJson(), file);
    }

    // The six fixed keys are always written. link_preview appears only with a non-empty url and
    // burn_ttl only when it is non-zero. The optional keys follow in one fixed order, whatever
    // order the input used.
    void contentWriter_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("keys");
        const QStringList base = {"text", "image", "video", "voice", "file", "location"};
        QTest::newRow("text only writes the six fixed keys") << R"({"text":"x"})" << base;
        QTest::newRow("a link preview with an empty url is left out")
            << R"({"link_preview":{"url":"","title":"t"}})" << base;
        QTest::newRow("a link preview with a url is written")
            << R"({"link_preview":{"url":"https:\/\/a"}})" << base + QStringList {"link_preview"};
        QTest::newRow("burn time 0 is left out") << R"({"burn_ttl":0})" << base;
        QTest::newRow("burn time 5 is written")
            << R"({"burn_ttl":5})" << base + QStringList {"burn_ttl"};
        // The input lists the optional keys in the reverse of the writer's order, and the output
        // still follows link_preview, system_message_payload, burn_ttl, contact, poll.
        QTest::newRow("everything in order")
            << R"({"poll":{},"contact":{"user_id":"u"},"burn_ttl":9, "system_message_payload":{"plain_text":"p"},"link_preview":{"url":"u"}})"
            << base
                + QStringList {
                    "link_preview", "system_message_payload", "burn_ttl", "contact", "poll"};
    }
    void contentWriter()
    {
        QFETCH(QString, content);
        QFETCH(QStringList, keys);
        const Json out = MessageContent::fromJson(Json::parse(content.toStdString())).toJson();
        QCOMPARE(keysOf(out), keys);
    }

    void systemPayloadIsWrittenWithoutArguments()
    {
        const MessageContent c = MessageContent::fromJson(J(
            R"({"system_message_payload":{ "plain_text":"A left","l10n_key":"msgGroupMemberLeft", "args":[{"type":"user","text":"A","meta":{"user_id":"a"}}]}})"));
        // The argument list is read in full, with one entry, but the writer leaves it out: only
        // plain_text and l10n_key come back.
        QCOMPARE(c.systemMessagePayload->args.size(), 1);
        const Json out = c.toJson()["system_message_payload"];
        QCOMPARE(out, J(R"({"plain_text":"A left","l10n_key":"msgGroupMemberLeft"})"));
    }

    void emptyPartsAreWrittenToo()
    {
        // A default content writes its parts with their defaults and the text as an empty string.
        const Json out = MessageContent().toJson();
        QCOMPARE(out["voice"]["effect"], Json("original"));
        QCOMPARE(out["file"]["mime_type"], Json("application/octet-stream"));
        QCOMPARE(out["text"], Json(""));
    }

    void linkPreviewWriter()
    {
        LinkPreview p;
        p.url = QStringLiteral("https://a");
        // With only a url set, the preview writes just that key, and a url alone is enough for
        // isNotEmpty. Filled fields join in the order url, title, description, image_url,
        // site_name, and a default preview still writes an empty url.
        QCOMPARE(p.toJson(), J(R"({"url":"https:\/\/a"})"));
        QVERIFY(p.isNotEmpty());
        p.title = "T";
        p.siteName = "S";
        p.imageUrl = "I";
        p.description = "D";
        QCOMPARE(keysOf(p.toJson()),
            QStringList({"url", "title", "description", "image_url", "site_name"}));
        QCOMPARE(LinkPreview::fromJson(p.toJson()), p);
        QVERIFY(!LinkPreview().isNotEmpty());
        QCOMPARE(LinkPreview().toJson(), J(R"({"url":""})"));
    }

    void contactWriter()
    {
        const ContactContent noNick = ContactContent::fromJson(J(R"({"user_id":"u"})"));
        QCOMPARE(noNick.nickname, QString());
        // A missing nickname reads as empty and is written as "". avatar_url appears only once it
        // has been set.
        QCOMPARE(noNick.toJson(), J(R"({"user_id":"u","nickname":""})"));
        ContactContent full = noNick;
        full.avatarUrl = QStringLiteral("https://a/p.png");
        QCOMPARE(keysOf(full.toJson()), QStringList({"user_id", "nickname", "avatar_url"}));
    }

    // --- polls ---

    void voteCounts_data()
    {
        QTest::addColumn<QString>("counts");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("decimal keys") << R"({"0":3,"2":1})" << true;
        QTest::newRow("a letter key fails") << R"({"a":1})" << false;
        QTest::newRow("an empty key fails") << R"({"":1})" << false;
        QTest::newRow("a fractional key fails") << R"({"1.5":1})" << false;
        QTest::newRow("a count of 1.0 fails") << R"({"0":1.0})" << false;
        QTest::newRow("a text count fails") << R"({"0":"1"})" << false;
        QTest::newRow("an overlong key fails") << R"({"99999999999":1})" << false;
        QTest::newRow("a list fails") << R"([1,2])" << false;
        QTest::newRow("null is an empty map") << "null" << true;
    }
    void voteCounts()
    {
        QFETCH(QString, counts);
        QFETCH(bool, accepted);
        Json poll = Json::object();
        poll["vote_counts"] = Json::parse(counts.toStdString());
        QCOMPARE(!rejects([&] { PollContent::fromJson(poll); }), accepted);
    }

    void pollReading()
    {
        // votesFor gives 0 for an option with no entry, and the map keeps only the two given
        // entries. A missing mode reads as "public" and a missing close_time as 0. With no
        // deadline isPastDeadline is false, while status "closed" makes isClosed true.
        const PollContent p = PollContent::fromJson(J(
            R"({"title":"Q","options":["a","b","c"], "vote_counts":{"0":3,"2":1},"my_votes":[0,2],"total_votes":4,"multi_select":1, "status":"closed","creator_id":"u1","description":"d"})"));
        QCOMPARE(p.votesFor(0), 3);
        QCOMPARE(p.votesFor(1), 0);
        QCOMPARE(p.votesFor(2), 1);
        QCOMPARE(p.voteCounts.size(), std::size_t(2));
        QCOMPARE(p.options, QStringList({"a", "b", "c"}));
        QCOMPARE(p.myVotes, QList<int>({0, 2}));
        QCOMPARE(p.mode, QStringLiteral("public"));
        QVERIFY(p.isClosed());
        QCOMPARE(p.closeTime, 0);
        QVERIFY(!p.isPastDeadline());

        // An option that is not text, options given as text, a fractional vote index and a numeric
        // mode each make the reader throw.
        QVERIFY(rejects([] { PollContent::fromJson(J(R"({"options":["a",1]})")); }));
        QVERIFY(rejects([] { PollContent::fromJson(J(R"({"options":"a"})")); }));
        QVERIFY(rejects([] { PollContent::fromJson(J(R"({"my_votes":[0.0]})")); }));
        QVERIFY(rejects([] { PollContent::fromJson(J(R"({"mode":1})")); }));
    }

    void pollDeadline()
    {
        // isPastDeadline is strict: with close time 2000 it is true at 2001 and false at 2000
        // itself. A close time of 0 means no deadline at any time. The call without an argument
        // treats close time 1 as already past.
        PollContent p;
        p.closeTime = 1;
        QVERIFY(p.isPastDeadline());
        p.closeTime = 2000;
        QVERIFY(p.isPastDeadline(2001));
        QVERIFY(!p.isPastDeadline(2000));
        p.closeTime = 0;
        QVERIFY(!p.isPastDeadline(5000));
    }

    void pollWriterKeepsFiveKeys()
    {
        // The writer keeps only the five keys a poll is created with. Description, counts, votes,
        // totals, status and creator are read but never written.
        const PollContent p = PollContent::fromJson(J(
            R"({"title":"Q","description":"d", "options":["a"],"mode":"anonymous","multi_select":1,"close_time":9, "vote_counts":{"0":1},"my_votes":[0],"total_votes":1,"status":"closed","creator_id":"c"})"));
        QCOMPARE(p.toJson(),
            J(R"({"title":"Q","options":["a"],"mode":"anonymous","multi_select":1,"close_time":9})"));
        QCOMPARE(keysOf(p.toJson()),
            QStringList({"title", "options", "mode", "multi_select", "close_time"}));
    }

    // Zero or negative sizes give an empty string. Units step by 1024 with one decimal: 1536 /
    // 1024 = 1.5 gives "1.5 KB". 1048575 stays in KB and rounds to "1024.0 KB". GB is the largest
    // unit, so 5 TB prints as 5120.0 GB.
    void fileSizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "";
        QTest::newRow("negative") << qint64(-5) << "";
        QTest::newRow("1") << qint64(1) << "1 B";
        QTest::newRow("1023") << qint64(1023) << "1023 B";
        QTest::newRow("1024") << qint64(1024) << "1.0 KB";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB";
        QTest::newRow("1048575 stays in KB") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
        QTest::newRow("1073741823") << qint64(1073741823) << "1024.0 MB";
        QTest::newRow("1073741824") << qint64(1073741824) << "1.0 GB";
        QTest::newRow("5 TB in GB") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5120.0 GB";
    }
    void fileSizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        // The free formatFileSize and FileContent::sizeText must give the same text for every row.
        QCOMPARE(formatFileSize(bytes), text);
        FileContent f;
        f.fileSize = bytes;
        QCOMPARE(f.sizeText(), text);
    }

    // --- metadata ---

    void metadataDefaults()
    {
        // Reading an empty object gives empty reply and asset values, both flags unset and no
        // reactions. The writer still writes reply_metadata with its five keys, each as an empty
        // string, and nothing else.
        const MessageMetadata m = MessageMetadata::fromJson(Json::object());
        QCOMPARE(m.replyMetadata, ReplyMetadata::empty());
        QVERIFY(m.replyMetadata.isEmpty());
        QCOMPARE(m.asset, AssetMetadata::empty());
        QVERIFY(!m.sentFailed);
        QVERIFY(!m.processed);
        QVERIFY(m.reactions.isEmpty());
        const Json out = m.toJson();
        QCOMPARE(keysOf(out), QStringList({"reply_metadata"}));
        QCOMPARE(keysOf(out["reply_metadata"]),
            QStringList({"reply_to_sender_id", "reply_to_client_message_id", "reply_to_sender_name",
                "reply_to_content_snippet", "reply_quote_text"}));
        for (const auto &[k, v] : out["reply_metadata"].items()) {
            Q_UNUSED(k);
            QCOMPARE(v, Json(""));
        }
    }

    // reply_metadata, asset and reactions of the wrong shape read as empty and do not fail. A
    // wrong type inside asset does fail. processed takes only a boolean or null, and sent_failed
    // takes any value as its text.
    void metadataShapes_data()
    {
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("reply_metadata as text is empty, not a failure")
            << R"({"reply_metadata":"x"})" << true;
        QTest::newRow("reply_metadata as a list is empty") << R"({"reply_metadata":[1]})" << true;
        QTest::newRow("asset as text is empty") << R"({"asset":"x"})" << true;
        QTest::newRow("asset failed_err number fails") << R"({"asset":{"failed_err":1}})" << false;
        QTest::newRow("processed as text fails") << R"({"processed":"yes"})" << false;
        QTest::newRow("processed as 1 fails") << R"({"processed":1})" << false;
        QTest::newRow("processed null is false") << R"({"processed":null})" << true;
        QTest::newRow("reactions as a list are empty") << R"({"reactions":[1]})" << true;
        QTest::newRow("sent_failed as an object is its text")
            << R"({"sent_failed":{"a":1}})" << true;
    }
    void metadataShapes()
    {
        QFETCH(QString, metadata);
        QFETCH(bool, accepted);
        const Json in = Json::parse(metadata.toStdString());
        QCOMPARE(!rejects([&] { MessageMetadata::fromJson(in); }), accepted);
    }

    void replyFieldsTakeTextForm()
    {
        // Any scalar becomes its text form: 42 becomes "42", true becomes "true" and 1.5 becomes
        // "1.5". Null becomes an empty string.
        const ReplyMetadata r = ReplyMetadata::fromJson(J(
            R"({"reply_to_sender_id":42,"reply_to_client_message_id":"c","reply_to_sender_name":true, "reply_to_content_snippet":null,"reply_quote_text":1.5})"));
        QCOMPARE(r.replyToSenderId, QStringLiteral("42"));
        QCOMPARE(r.replyToClientMessageId, QStringLiteral("c"));
        QCOMPARE(r.replyToSenderName, QStringLiteral("true"));
        QCOMPARE(r.replyToContentSnippet, QString());
        QCOMPARE(r.replyQuoteText, QStringLiteral("1.5"));
    }

    void sentFailedAndProcessedWriting()
    {
        const MessageMetadata n
            = MessageMetadata::fromJson(J(R"({"sent_failed":404,"processed":false})"));
        // A numeric sent_failed is kept as the text "404" and written back as text. A false
        // processed flag is left out of the output.
        QCOMPARE(n.sentFailed, std::optional<QString>(QStringLiteral("404")));
        const Json out = n.toJson();
        QCOMPARE(out["sent_failed"], Json("404"));
        QVERIFY(!out.contains("processed"));

        const MessageMetadata p
            = MessageMetadata::fromJson(J(R"({"processed":true,"sent_failed":""})"));
        // A true processed flag is written. An empty sent_failed text is not, so only
        // reply_metadata and processed remain.
        QCOMPARE(keysOf(p.toJson()), QStringList({"reply_metadata", "processed"}));
    }

    void replyAndAssetWriteWithoutAsset()
    {
        const MessageMetadata m = MessageMetadata::fromJson(J(
            R"({ "reply_metadata":{"reply_to_sender_id":"u2","reply_quote_text":"q"}, "asset":{"failed_err":"disk full"},"reactions":{"👍":{"u1":1}}})"));
        QCOMPARE(m.asset.failedErr, QStringLiteral("disk full"));
        const Json out = m.toJson();
        // Asset and reactions are read but not written by MessageMetadata, while the reply fields
        // round-trip unchanged. AssetMetadata on its own does write failed_err.
        QCOMPARE(keysOf(out), QStringList({"reply_metadata"}));
        QCOMPARE(out["reply_metadata"]["reply_to_sender_id"], Json("u2"));
        QCOMPARE(out["reply_metadata"]["reply_quote_text"], Json("q"));
        QCOMPARE(MessageMetadata::fromJson(out).replyMetadata, m.replyMetadata);
        QCOMPARE(AssetMetadata::fromJson(J(R"({"failed_err":"x"})")).toJson(),
            J(R"({"failed_err":"x"})"));
    }

    void reactions()
    {
        const MessageMetadata m = MessageMetadata::fromJson(J(
            R"({"reactions":{ "👍":{"u1":true,"u2":0}, "❤️":["u3"], "😂":{}, "🎉":{"u4":null}}})"));
        // Each key of a reaction's object is a user id, whatever its value (true, 0 or null). A
        // reaction given as a list is dropped, and one given as an empty object is kept with no
        // users. The remaining reactions keep their input order.
        QCOMPARE(m.reactions.size(), 3); // the list entry is dropped
        QCOMPARE(m.reactions[0].reaction, QStringLiteral("👍"));
        QCOMPARE(m.reactions[0].userIds, QStringList({"u1", "u2"}));
        QCOMPARE(m.reactions[1].reaction, QStringLiteral("😂"));
        QVERIFY(m.reactions[1].userIds.isEmpty());
        QCOMPARE(m.reactions[2].userIds, QStringList({"u4"}));
        // The action is "remove" when the user is already listed under that reaction and "add"
        // otherwise, including for a reaction that was dropped while reading.
        QCOMPARE(m.reactionActionFor("👍", "u1"), QStringLiteral("remove"));
        QCOMPARE(m.reactionActionFor("👍", "u9"), QStringLiteral("add"));
        QCOMPARE(m.reactionActionFor("❤️", "u3"), QStringLiteral("add"));
    }

    void reactionUsersAreKeptOnce()
    {
        // A duplicated key in the text: the user is listed once.
        const MessageMetadata m
            = MessageMetadata::fromJson(Json::parse(R"({"reactions":{"👍":{"u1":1,"u1":2}}})"));
        QCOMPARE(m.reactions.size(), 1);
        QCOMPARE(m.reactions[0].userIds, QStringList({"u1"}));
    }

    // --- system message payloads ---

    void systemPayload()
    {
        // A payload without args or l10n_key reads as an empty list and an empty key.
        const SystemMessagePayload none
            = SystemMessagePayload::fromJson(J(R"({"plain_text":"p"})"));
        QVERIFY(none.args.isEmpty());
        QCOMPARE(none.l10nKey, QString());

        const SystemMessagePayload p = SystemMessagePayload::fromJson(J(
            R"({ "plain_text":"A removed B","l10n_key":"msgMembersRemoved","args":[ {"text":"A"}, {"type":"user","text":"B","meta":null,"url":null}, {"type":"toast","text":"2 members","meta":{"toast":{"title_l10n_key":"msgToastRemovedMembersTitle","content_text":"B, C"}}}, {"type":"link","text":"here","url":"https:\/\/x","meta":{"user_id":"u5","toast":null}}]})"));
        // An argument without a type reads as "text". A null meta or url is absent, not empty. A
        // toast's title and content are read, a user id missing from meta stays absent, and a null
        // toast is absent.
        QCOMPARE(p.args.size(), 4);
        QCOMPARE(p.args[0].type, QStringLiteral("text"));
        QVERIFY(!p.args[0].meta && !p.args[0].url);
        QVERIFY(!p.args[1].meta);
        QVERIFY(!p.args[1].url);
        QVERIFY(p.args[2].meta && p.args[2].meta->toast);
        QCOMPARE(p.args[2].meta->toast->titleL10nKey,
            std::optional<QString>(QStringLiteral("msgToastRemovedMembersTitle")));
        QCOMPARE(
            p.args[2].meta->toast->contentText, std::optional<QString>(QStringLiteral("B, C")));
        QVERIFY(!p.args[2].meta->userId);
        QCOMPARE(p.args[3].url, std::optional<QString>(QStringLiteral("https://x")));
        QCOMPARE(p.args[3].meta->userId, std::optional<QString>(QStringLiteral("u5")));
        QVERIFY(!p.args[3].meta->toast);
    }

    // A wrong JSON type at any level of the payload, argument, meta or toast makes the reader
    // throw.
    void systemPayloadFailures_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("args as text") << R"({"args":"x"})";
        QTest::newRow("args with a non-object") << R"({"args":[{"text":"a"},"b"]})";
        QTest::newRow("plain_text as a number") << R"({"plain_text":1})";
        QTest::newRow("l10n_key as a list") << R"({"l10n_key":[]})";
        QTest::newRow("argument type as a number") << R"({"args":[{"type":1}]})";
        QTest::newRow("argument url as a number") << R"({"args":[{"url":1}]})";
        QTest::newRow("meta as text") << R"({"args":[{"meta":"m"}]})";
        QTest::newRow("meta user_id as a number") << R"({"args":[{"meta":{"user_id":1}}]})";
        QTest::newRow("toast as a list") << R"({"args":[{"meta":{"toast":[]}}]})";
        QTest::newRow("toast content as a number")
            << R"({"args":[{"meta":{"toast":{"content_text":2}}}]})";
    }
    void systemPayloadFailures()
    {
        QFETCH(QString, payload);
        const Json in = Json::parse(payload.toStdString());
        QVERIFY(rejects([&] { SystemMessagePayload::fromJson(in); }));
        // The content reader fails with it.
        Json content = Json::object();
        content["system_message_payload"] = in;
        QVERIFY(rejects([&] { MessageContent::fromJson(content); }));
    }
};

QUILLMERE_TEST(TestContent)
#include "tst_content.moc"
