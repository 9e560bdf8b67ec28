/*
 * Feeds each model reader thousands of generated JSON inputs and checks that bad data only ever
 * surfaces as RecordError, never as any other exception. A seeded Generator draws every random
 * choice from one engine. It builds random values and objects over a list of keys the readers look
 * for, swaps or removes one member of a valid sample, and cuts the sample's text at random byte
 * positions. The readers() table pairs each record type with a read callback and a valid sample,
 * and the data-driven slot runs one row per entry. Two further slots pass random strings to
 * Message's derived accessors and the QR parser, and try invalid UTF-8 and very deep nesting.
 */
#include "TestJson.h"

#include "models/ContactSelectData.h"
#include "models/Conversation.h"
#include "models/FriendRequest.h"
#include "models/GroupInfo.h"
#include "models/GroupMemberSimpleInfo.h"
#include "models/GroupPageInfo.h"
#include "models/JsonRead.h"
#include "models/Message.h"
#include "models/QrPayload.h"
#include "models/TopNews.h"
#include "models/UpdateChatVideoThumbReq.h"
#include "models/User.h"
#include "models/UserSimpleInfo.h"

#include <QObject>
// moc would expand the test macros and misread the raw JSON literals in them.
#ifndef Q_MOC_RUN
#include <QTest>
#endif

#include <functional>
#include <random>
#include "TestRegistry.h"

namespace {

// Keys the readers look for, so random objects reach their branches.
const std::vector<std::string> vocabulary
    = {"id", "chat_id", "sender_id", "chat_type", "client_message_id", "content", "content_type",
        "timestamp", "metadata", "status", "asset_status", "server_ts", "content_signature", "text",
        "image", "video", "voice", "file", "location", "link_preview", "system_message_payload",
        "burn_ttl", "contact", "poll", "vote_counts", "options", "my_votes", "mode", "latitude",
        "reply_metadata", "asset", "failed_err", "sent_failed", "processed", "reactions", "args",
        "meta", "toast", "type", "url", "user_id", "nickname", "remark", "role", "group_info",
        "my_member_info", "messages", "urls", "key", "closeDays", "priority", "recent_contacts",
        "groups", "link_id", "server_group_id", "create_time", "member_count", "0", "12", "x"};

// Every choice goes through the one mt19937, so a given seed always yields the same sequence of
// inputs and a failing run can be replayed exactly.
class Generator
{
public:
    explicit Generator(unsigned seed) : _rng(seed) { }

    // Returns a uniform value in [0, n-1]. n must be positive; every call here passes a positive
    // constant, a non-empty container size, or a text size plus one.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(_rng); }

    std::string randomText()
    {
        static const std::vector<std::string> pieces
            = {"", "a", "user", "0", "-1", "1.5", "é", "中文", "👍", "\"", "\\", "{", "}", "[", "]",
                ":", ",", "null", "true", "../", "\n", " "};
        std::string s;
        // below(4) gives 0 to 3 pieces, so the empty string comes up often. The pieces mix JSON
        // punctuation, escapes, multibyte characters and path fragments, so any reader that parses
        // text again meets broken syntax.
        for (int i = below(4); i > 0; --i)
            s += pieces[below(int(pieces.size()))];
        return s;
    }

    Json value(int depth)
    {
        // At depth 0 only cases 0 to 6 (scalars and strings) can be drawn, which ends the
        // recursion. Above it, 7 gives an array and 8 or 9 an object one level shallower, so
        // value(4) nests at most four containers deep.
        switch (below(depth > 0 ? 10 : 7)) {
        case 0:
            return nullptr;
        case 1:
            return below(2) == 0;
        case 2:
            // Small signed integers in [-1000, 999].
            return std::int64_t(below(2000)) - 1000;
        case 3:
            return std::uniform_real_distribution<double>(-1e6, 1e6)(_rng);
        case 4:
            // Values at or just below the uint64 maximum, which do not fit a signed 64-bit
            // integer, so integer fields meet out-of-range numbers.
            return std::uint64_t(18446744073709551615ULL) - std::uint64_t(below(3));
        case 5:
            return randomText();
        case 6:
            return vocabulary[below(int(vocabulary.size()))];
        case 7: {
            Json a = Json::array();
            for (int i = below(4); i > 0; --i)
                a.push_back(value(depth - 1));
            return a;
        }
        default:
            return object(depth - 1);
        }
    }

    Json object(int depth)
    {
        Json o = Json::object();
        // Runs zero to seven assignments. A repeated key overwrites the earlier one, so the object
        // can hold fewer members than iterations, or none.
        for (int i = below(8); i > 0; --i)
            o[vocabulary[below(int(vocabulary.size()))]] = value(depth);
        return o;
    }

    // A valid sample with one key replaced or removed.
    Json mutate(Json sample)
    {
        // Non-objects and empty objects come back unchanged, since there is no member to pick.
        if (!sample.is_object() || sample.empty())
            return sample;
        auto it = sample.begin();
        // Picks a member by its position in the object's iteration order.
        std::advance(it, below(int(sample.size())));
        // One time in four the member is removed; otherwise its value is replaced by a random
        // value up to three containers deep. Every other member stays valid, so the reader gets
        // past them to the changed one.
        if (below(4) == 0)
            sample.erase(it.key());
        else
            *it = value(3);
        return sample;
    }

    // A prefix of the text, possibly cut inside a UTF-8 sequence.
    std::string truncated(const std::string &text)
    {
        // The length is drawn from 0 to size inclusive, so both the empty prefix and the whole
        // text occur. The cut counts bytes, which is how it can split a multibyte character.
        return text.substr(0, std::size_t(below(int(text.size()) + 1)));
    }

private:
    std::mt19937 _rng;
};

// The content and metadata fields are themselves JSON stored as strings, holding a poll with vote
// counts and a reaction map. Reading this sample therefore reaches the nested text as well as the
// outer record.
const char *sampleMessage = "{\"id\":1,\"chat_id\":\"c\",\"sender_id\":\"s\",\"chat_type\":\"P\", "
                            "\"client_message_id\":\"m\",\"content\":\"{\\\"text\\\":\\\"t\\\","
                            "\\\"poll\\\":{\\\"vote_counts\\\":{\\\"0\\\":1}}}\", "
                            "\"content_type\":\"poll\",\"timestamp\":5,\"metadata\":\"{"
                            "\\\"reactions\\\":{\\\"x\\\":{\\\"u\\\":1}}}\"}";

// One fuzz target. name labels the data row, read consumes any Json, and sample is the valid text
// that gets mutated and truncated.
struct Reader
{
    const char *name;
    std::function<void(const Json &)> read;
    const char *sample;
};

// Reads and then writes back, so each writer also runs on whatever a permissive reader let
// through. The dumped text is discarded.
template<typename R> std::function<void(const Json &)> readAndWrite()
{
    return [](const Json &j) { (void)R::fromJson(j).toJson().dump(); };
}

template<typename R> std::function<void(const Json &)> readOnly()
{
    return [](const Json &j) { (void)R::fromJson(j); };
}

std::vector<Reader> readers()
{
    return {
        {"Message",
            [](const Json &j) {
                // Every accessor is called after fromJson, so any parsing they do on the stored
                // fields is exposed to the same random input.
                const Message m = Message::fromJson(j);
                (void)m.toJson().dump();
                (void)m.parsedContent().toJson().dump();
                (void)m.parsedMetadata();
                (void)m.contentMap();
                (void)m.sentFailedReason();
            },
            sampleMessage},
        {"MessageContent", readAndWrite<MessageContent>(),
            R"({"text":"t","image":{"width":1},"voice":{},"location":{"latitude":1}, "link_preview":{"url":"u"},"system_message_payload":{"args":[{"meta":{"toast":{}}}]}, "contact":{"user_id":"u"},"poll":{"options":["a"],"vote_counts":{"1":2},"my_votes":[1]}})"},
        {"MessageMetadata", readAndWrite<MessageMetadata>(),
            R"({"reply_metadata":{"reply_to_sender_id":"a"},"asset":{"failed_err":"e"}, "sent_failed":"x","processed":true,"reactions":{"👍":{"u":1}}})"},
        {"SystemMessagePayload", readOnly<SystemMessagePayload>(),
            R"({"plain_text":"p","l10n_key":"k","args":[{"type":"user","text":"t","url":"u","meta":{"user_id":"u"}}]})"},
        {"User", readAndWrite<User>(),
            R"({"user_id":"u","create_time":1,"identity_public_key":"k"})"},
        {"UserSimpleInfo", [](const Json &j) { (void)UserSimpleInfo::fromJson(j).displayName(); },
            R"({"user_id":"abcdefghijklmnopqrstuvwxyz"})"},
        {"FriendRequest", readOnly<FriendRequest>(), R"({"chat_id":"c","id":1,"create_time":2})"},
        {"Conversation", readAndWrite<Conversation>(), R"({"chat_id":"c","last_message_id":3})"},
        {"GroupInfo", readOnly<GroupInfo>(), R"({"local_group_id":"g","member_count":2})"},
        {"GroupSimpleInfo", readAndWrite<GroupSimpleInfo>(), R"({"name":"n","member_count":2})"},
        {"GroupMemberSimpleInfo", readAndWrite<GroupMemberSimpleInfo>(), R"({"role":"owner"})"},
        {"GroupPageInfo", readOnly<GroupPageInfo>(),
            R"({"group_info":{"name":"g"},"my_member_info":{"role":"admin"},"pending_request_count":1})"},
        {"ContactSelectData", readAndWrite<ContactSelectData>(),
            R"({"recent_contacts":[{"user_id":"a"}],"groups":[{"name":"g"}]})"},
        {"TopNews",
            [](const Json &j) {
                // The sample has no zh_TW message, so localizedMessage takes its fallback path.
                // Its en link is empty, so localizedUrl meets a blank entry under the requested
                // tag.
                const TopNews n = TopNews::fromJson(j);
                (void)n.localizedMessage(QStringLiteral("zh_TW"));
                (void)n.localizedUrl(QStringLiteral("en"));
            },
            R"({"messages":{"en":"e"},"urls":{"en":""},"key":"k","closeDays":1})"},
        {"UpdateChatVideoThumbReq", readAndWrite<UpdateChatVideoThumbReq>(),
            R"({"sender_id":"s"})"},
    };
}

} // namespace

class TestModelsFuzz : public QObject
{
    Q_OBJECT

private slots:
    // Rows are keyed by index because a Reader holds a std::function, which cannot be a QTest
    // column. The test slot rebuilds the table to look the reader up.
    void readersOnlyEverThrowRecordError_data()
    {
        QTest::addColumn<int>("index");
        const auto all = readers();
        for (int i = 0; i < int(all.size()); ++i)
            QTest::newRow(all[i].name) << i;
    }
    void readersOnlyEverThrowRecordError()
    {
        QFETCH(int, index);
        const Reader reader = readers()[index];
        // Offsetting the seed by index gives each reader its own reproducible stream of inputs.
        Generator gen(20240601u + unsigned(index));
        const Json sample = Json::parse(reader.sample);
        reader.read(sample); // the sample itself is valid
        // Serialised once; the third kind of round cuts this text.
        const std::string sampleText = sample.dump();
        int rejected = 0;
        for (int i = 0; i < 4000; ++i) {
            Json input;
            // Rotates through three kinds of input: a wholly random value, the sample with one
            // member changed, and a prefix of the sample's text.
            switch (i % 3) {
            case 0:
                input = gen.value(4);
                break;
            case 1:
                input = gen.mutate(sample);
                break;
            default: {
                const auto parsed = Json::parse(gen.truncated(sampleText), nullptr, false);
                // If the prefix does not parse, a second, independently drawn prefix is passed as
                // a JSON string, so the reader also receives non-object input.
                input = parsed.is_discarded() ? Json(gen.truncated(sampleText)) : parsed;
            }
            }
            try {
                reader.read(input);
            } catch (const RecordError &) {
                // RecordError is the expected rejection. Counting it lets the final check show
                // that some inputs were actually refused.
                ++rejected;
            } catch (const std::exception &e) {
                // Any other exception fails the row with the reader name, message and input.
                // Dumping with the replace handler keeps invalid UTF-8 in the input from throwing
                // while the report is built.
                QFAIL(qPrintable(QStringLiteral("%1 threw %2 on %3")
                                     .arg(reader.name, e.what(),
                                         QString::fromStdString(input.dump(
                                             -1, ' ', false, Json::error_handler_t::replace)))));
            }
        }
        QVERIFY(rejected > 0); // the inputs did reach the failure paths
    }

    // Here nothing may throw at all, not even RecordError, whatever the content, metadata and
    // content type hold.
    void derivedValuesNeverFail()
    {
        Generator gen(7u);
        // The sample's content field is JSON text in its own right, so truncating it gives broken
        // but realistic content.
        const std::string sampleContent = Json::parse(sampleMessage)["content"].get<std::string>();
        for (int i = 0; i < 4000; ++i) {
            Message m;
            // Odd rounds use a prefix of the real content, even rounds the text of a random value.
            m.content = QString::fromStdString(
                i % 2 ? gen.truncated(sampleContent) : gen.value(4).dump());
            // Two rounds in three get object-shaped metadata; every third gets short random text
            // that is mostly not JSON.
            m.metadata = QString::fromStdString(i % 3 ? gen.object(3).dump() : gen.randomText());
            m.contentType = QString::fromStdString(gen.randomText());
            try {
                (void)m.parsedContent();
                (void)m.parsedMetadata();
                (void)m.contentMap();
                (void)m.sentFailedReason();
                (void)m.messageType();
                (void)parseQrPayload(m.content);
            } catch (const std::exception &e) {
                QFAIL(qPrintable(QStringLiteral("threw %1 on %2").arg(e.what(), m.content)));
            }
        }
    }

    void invalidUtf8AndDeepNesting()
    {
        // JsonRead::parse returns an empty result for invalid byte sequences, whether they sit
        // inside a string or cut one off.
        QVERIFY(!JsonRead::parse(std::string("{\"text\":\"\xff\xfe\"}")));
        QVERIFY(!JsonRead::parse(std::string("\"\xc3\"")));
        Message m;
        // QChar(0xD800) is a lone high surrogate, which has no valid UTF-8 form.
        m.content = QStringLiteral("{\"text\":\"") + QChar(0xD800) + QStringLiteral("\"}");
        (void)m.parsedContent(); // a lone surrogate neither crashes nor throws
        // Ten thousand open brackets: as the comparison shows, content that cannot be read as
        // structured content is kept whole as the text.
        const QString deep = QString(QStringLiteral("[")).repeated(10000);
        m.content = deep;
        QCOMPARE(m.parsedContent().text, deep);
        QVERIFY(!parseQrPayload(deep));
        // Five thousand levels of well-formed nested objects. These are read as JSON, so the
        // top-level text field is simply absent.
        const QString deepObject = QString(QStringLiteral("{\"a\":")).repeated(5000) + "1"
            + QString(QStringLiteral("}")).repeated(5000);
        m.content = deepObject;
        QCOMPARE(m.parsedContent().text, QString()); // reads: no "text" at the top
    }
};

QUILLMERE_TEST(TestModelsFuzz)
#include "tst_modelsfuzz.moc"
