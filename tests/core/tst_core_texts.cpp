// Texts the core writes: JSON written straight from values (it must be the serializer's text
// exactly), and the sentences of event payloads the client shows as they are.

#include <random>

#include <QTest>

#include "TestRegistry.h"
#include "infra/jsonout.h"
#include "infra/reply.h"
#include "infra/wording.h"

using namespace qmcore;
using wording::Language;

// Registers Language with Qt's meta-type system. addColumn<Language> and QFETCH(Language, ...)
// below need it to carry the enum through test rows.
Q_DECLARE_METATYPE(qmcore::wording::Language)

class CoreTextsTest : public QObject
{
    Q_OBJECT

private slots:
    // QTest first calls each slot ending in _data to build a table of rows. It then runs the slot
    // of the same name once per row, and QFETCH reads that row's columns.
    void jsonStringIsTheSerializers_data();
    void jsonStringIsTheSerializers();
    void jsonStringIsTheSerializersForRandomBytes();
    void jsonOutWritesWhatDumpWrites();
    void envelopeTextIsTheEnvelopesText_data();
    void envelopeTextIsTheEnvelopesText();

    void languageOfTag_data();
    void languageOfTag();
    void longIdentifiersAreShortened_data();
    void longIdentifiersAreShortened();
    void acceptedFriendRequestSentence_data();
    void acceptedFriendRequestSentence();
    void notificationBody_data();
    void notificationBody();
};

// The rows cover each kind of byte the direct writer has to treat in its own way: plain text, the
// named JSON escapes, other control bytes, bytes that are left alone, valid multi-byte UTF-8 and
// several malformed sequences. The comparison must therefore hold for invalid input as well.
void CoreTextsTest::jsonStringIsTheSerializers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("plain") << QByteArray("hello world");
    QTest::newRow("quote and backslash") << QByteArray(R"(say "hi" \ bye)");
    QTest::newRow("named escapes") << QByteArray("\b\f\n\r\t");
    // The explicit length keeps all four bytes, so the count must match the bytes written in the
    // literal.
    QTest::newRow("other controls") << QByteArray("\x01\x02\x1b\x1f", 4);
    // Without the length 3, the const char* constructor would stop at the NUL and the row would
    // hold only "a".
    QTest::newRow("NUL inside") << QByteArray("a\0b", 3);
    QTest::newRow("DEL stays") << QByteArray("\x7f");
    QTest::newRow("slash stays") << QByteArray("a/b");
    QTest::newRow("multi-byte") << QByteArray("美香 🌸 é");
    QTest::newRow("line separator") << QByteArray("\xe2\x80\xa8");
    QTest::newRow("lone continuation") << QByteArray("a\x80z");
    QTest::newRow("bad lead") << QByteArray("\xff\xfe");
    QTest::newRow("cut sequence at the end") << QByteArray("ok \xe2\x82");
    QTest::newRow("overlong") << QByteArray("\xc0\xaf");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80");
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
    QTest::newRow("bad bytes and escapes") << QByteArray("\"\xff\n\xc3");
}

void CoreTextsTest::jsonStringIsTheSerializers()
{
    QFETCH(QByteArray, text);
    // Starting from a non-empty string checks that appendJsonString appends after existing text
    // rather than replacing it. The expected side puts the same prefix before the serializer's
    // text.
    std::string written = "prefix";
    appendJsonString(written, text.toStdString());
    // The reference is the serializer's output for the same bytes wrapped in a Json string. Any
    // difference in escaping, or in how bad UTF-8 is handled, fails here.
    QCOMPARE(QByteArray::fromStdString(written),
        QByteArray::fromStdString("prefix" + dumpJson(Json(text.toStdString()))));
}

// The fixed seed makes every run draw the same 20000 strings, so a failure can be repeated.
void CoreTextsTest::jsonStringIsTheSerializersForRandomBytes()
{
    // Bytes drawn mostly from where the two could differ: controls, escapes, lead and
    // continuation bytes.
    std::mt19937 random(20240611);
    // The explicit length 14 also takes the first literal's closing NUL, so NUL is among the pool
    // bytes. The second part is appended as a C string and adds no NUL.
    const std::string pool = std::string("\"\\\b\f\n\r\t\x01\x1f\x7f ab", 14)
        + "\x80\xbf\xc2\xc3\xdf\xe0\xe2\xed\xef\xf0\xf4\xf5\xff\xa0\x9f\x90\x8f";
    for (int n = 0; n < 20000; ++n) {
        std::string text;
        // Lengths run from 0 to 11, so both empty strings and short runs of pool bytes, such as
        // cut or mixed multi-byte sequences, occur.
        const int length = int(random() % 12);
        for (int i = 0; i < length; ++i)
            text += pool[random() % pool.size()];
        std::string written;
        appendJsonString(written, text);
        const std::string expected = dumpJson(Json(text));
        // The input is printed as hex because it may hold control or invalid bytes that would not
        // print. Both outputs are shown so the differing escape can be seen.
        if (written != expected)
            QFAIL(("differs for " + QByteArray::fromStdString(text).toHex().toStdString() + ": "
                + written + " vs " + expected)
                      .c_str());
    }
}

// Builds one document with JsonOut's chained calls and requires its text to equal the serializer's
// dump of the same tree. It covers nesting, empty containers, a key needing an escape, an invalid
// byte in a string, the largest 64-bit integer and nulls.
void CoreTextsTest::jsonOutWritesWhatDumpWrites()
{
    JsonOut out;
    // Each begin call is closed by its end call in nesting order, and inside an object each value
    // follows its key. The text is read only after the outer object is closed.
    out.beginObject();
    out.key("list").beginArray();
    out.beginObject().key("a").integer(-7).key("b\n").null().endObject();
    out.beginObject().endObject();
    out.beginArray().endArray();
    // 9223372036854775807 is the largest signed 64-bit value; it must come out as the same digits,
    // not rounded.
    out.string("x\xff").integer(9223372036854775807LL).null();
    out.endArray();
    out.key("empty").string("");
    out.endObject();

    Json expected = Json::object();
    // The list mirrors the JsonOut calls element for element: the small object, an empty object,
    // an empty array, the string, the integer and null.
    expected["list"] = Json::array({Json {{"a", -7}, {"b\n", nullptr}}, Json::object(),
        Json::array(), "x\xff", 9223372036854775807LL, nullptr});
    expected["empty"] = "";
    QCOMPARE(QByteArray::fromStdString(out.text()), QByteArray::fromStdString(dumpJson(expected)));
}

// Each kind selects one way of building a Reply in the test below; kind 0 falls to the default
// branch.
void CoreTextsTest::envelopeTextIsTheEnvelopesText_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("success without data") << 0;
    QTest::newRow("success with data") << 1;
    QTest::newRow("success with written data") << 2;
    QTest::newRow("refusal with a message to escape") << 3;
}

// envelopeText writes the envelope as text directly, while envelope() builds it as a Json value.
// Both must give identical bytes for every kind of reply.
void CoreTextsTest::envelopeTextIsTheEnvelopesText()
{
    QFETCH(int, kind);
    Reply reply;
    switch (kind) {
    case 1:
        reply = Reply::ok(Json {{"k", "v\t"}, {"n", Json::array({1, 2})}});
        break;
    case 2:
        // okText carries data that is already JSON text. The envelope has to embed it as written,
        // escape included, and still match the dump of the envelope tree.
        reply = Reply::okText(R"([{"k":"v\t"},null,3])");
        break;
    case 3:
        // The message holds a quote and an invalid byte, so the error path has to escape both
        // exactly as the serializer does.
        reply = Reply::error(CodeBadParams, "\"key\" is missing \xff");
        break;
    default:
        reply = Reply::ok();
        break;
    }
    QCOMPARE(QByteArray::fromStdString(reply.envelopeText()),
        QByteArray::fromStdString(dumpJson(reply.envelope())));
}

// Per these rows, the separator may be a hyphen or an underscore, case does not matter, and
// codeset or modifier suffixes are ignored. Only a Taiwan region gives ChineseTaiwan, so the Hant
// script alone or a Hong Kong region stays Chinese. Unknown, empty and "C" tags fall back to
// English.
void CoreTextsTest::languageOfTag_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<Language>("language");
    const std::pair<const char *, Language> cases[] = {
        {"", Language::English},
        {"en", Language::English},
        {"en-GB", Language::English},
        {"zh", Language::Chinese},
        {"zh-CN", Language::Chinese},
        {"zh-Hans-CN", Language::Chinese},
        {"zh-Hant", Language::Chinese},
        {"zh-HK", Language::Chinese},
        {"zh-TW", Language::ChineseTaiwan},
        {"zh_TW", Language::ChineseTaiwan},
        {"zh-Hant-TW", Language::ChineseTaiwan},
        {"ZH-tw", Language::ChineseTaiwan},
        {"zh_TW.UTF-8", Language::ChineseTaiwan},
        {"es", Language::Spanish},
        {"es-419", Language::Spanish},
        {"ja", Language::Japanese},
        {"ja_JP.UTF-8@euro", Language::Japanese},
        {"ko-KR", Language::Korean},
        {"fr-FR", Language::English},
        {"tw", Language::English},
        {"C", Language::English},
        {"-", Language::English},
    };
    // QTest needs a readable row name, so the empty tag is listed as "(empty)".
    for (const auto &[tag, language] : cases)
        QTest::newRow(*tag ? tag : "(empty)") << QString::fromUtf8(tag) << language;
}

void CoreTextsTest::languageOfTag()
{
    QFETCH(QString, tag);
    QFETCH(Language, language);
    QCOMPARE(wording::languageOf(tag.toStdString()), language);
}

// shortId keeps identifiers of up to 17 characters. Longer ones become their first 7 characters,
// "..." and their last 7, which is again 17 characters; for example "ABCDEFGHIJKLMNOPQR" (18)
// becomes "ABCDEFG" + "..." + "LMNOPQR".
void CoreTextsTest::longIdentifiersAreShortened_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("shown");
    const char *cases[][3] = {
        {"empty", "", ""},
        {"17 characters stay", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ"},
        {"18 characters are shortened", "ABCDEFGHIJKLMNOPQR", "ABCDEFG...LMNOPQR"},
        {"a long identifier", "9ioE2AgmQJnEwmeUEg4MoiiRu8SVm1YiNMyxfKHZ7Q6j", "9ioE2Ag...KHZ7Q6j"},
        {"characters, not bytes", "日本語の長い識別子はここで切られます",
            "日本語の長い識...こで切られます"},
    };
    // The last row has 18 Japanese characters but three times as many UTF-8 bytes. Its expected
    // text keeps whole characters, so shortId has to count characters and not bytes.
    for (const auto &c : cases)
        QTest::newRow(c[0]) << QString::fromUtf8(c[1]) << QString::fromUtf8(c[2]);
}

void CoreTextsTest::longIdentifiersAreShortened()
{
    QFETCH(QString, id);
    QFETCH(QString, shown);
    QCOMPARE(QString::fromStdString(wording::shortId(id.toStdString())), shown);
}

void CoreTextsTest::acceptedFriendRequestSentence_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("sentence");
    // Each language puts the name into its own sentence. The name comes first in every case shown,
    // followed by a space only in some languages.
    const std::pair<Language, const char *> cases[] = {
        {Language::English, "Mika accepted your friend request"},
        {Language::Chinese, "Mika 接受了你的好友申请"},
        {Language::ChineseTaiwan, "Mika 接受了你的好友邀請"},
        {Language::Spanish, "Mika aceptó tu solicitud de amistad"},
        {Language::Japanese, "Mikaさんがあなたの友だち申請を承認しました"},
        {Language::Korean, "Mika님이 친구 요청을 수락했습니다"},
    };
    // names[] runs parallel to cases[] by index, so a case added without a name here would be read
    // past the end of this array.
    const char *names[] = {"en", "zh", "zh_TW", "es", "ja", "ko"};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        QTest::newRow(names[i]) << cases[i].first << QString::fromUtf8(cases[i].second);
}

void CoreTextsTest::acceptedFriendRequestSentence()
{
    QFETCH(Language, language);
    QFETCH(QString, sentence);
    // The second call, with "{0}", requires the name to be inserted once as literal text. If the
    // result were formatted again, the brace text could be replaced and the sentence would no
    // longer start with it.
    QCOMPARE(QString::fromStdString(wording::friendRequestAccepted(language, "Mika")), sentence);
    // A name that looks like a placeholder is put in as it is.
    QVERIFY(QString::fromStdString(wording::friendRequestAccepted(language, "{0}"))
                .startsWith(QStringLiteral("{0}")));
}

// Per the rows, a string "text" member in the content wins, even when it is empty or sits in an
// image message. Otherwise the body is a bracketed label for contentType in the given language,
// and an unknown type gets the generic label. Content that is not JSON is shown as it is, and a
// "text" that is not a string is ignored.
void CoreTextsTest::notificationBody_data()
{
    QTest::addColumn<Language>("language");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("body");
    const struct
    {
        const char *name;
        Language language;
        const char *content, *contentType, *body;
    } cases[] = {
        {"text", Language::Japanese, R"({"text":"hello"})", "text", "hello"},
        {"empty text stays empty", Language::English, R"({"text":""})", "text", ""},
        {"caption of an image", Language::English, R"({"text":"look","image":{}})", "image",
            "look"},
        {"image, en", Language::English, R"({"image":{}})", "image", "[Image]"},
        {"image, zh", Language::Chinese, R"({"image":{}})", "image", "[图片]"},
        {"video, zh_TW", Language::ChineseTaiwan, R"({"video":{}})", "video", "[影片]"},
        {"voice, es", Language::Spanish, R"({"voice":{}})", "voice", "[Mensaje de voz]"},
        {"file, ja", Language::Japanese, R"({"file":{}})", "file", "[ファイル]"},
        {"location, ko", Language::Korean, R"({"location":{}})", "location", "[위치]"},
        {"contact card, en", Language::English, R"({"contact":{}})", "contact", "[Contact card]"},
        {"poll, es", Language::Spanish, R"({"poll":{}})", "poll", "[Encuesta]"},
        {"another kind", Language::Korean, "{}", "system", "[메시지]"},
        {"content that is not JSON", Language::English, "plain words", "text", "plain words"},
        {"a text of the wrong type", Language::English, R"({"text":5})", "image", "[Image]"},
    };
    // Each struct row becomes one QTest row, named by its first field.
    for (const auto &c : cases)
        QTest::newRow(c.name) << c.language << QString::fromUtf8(c.content)
                              << QString::fromUtf8(c.contentType) << QString::fromUtf8(c.body);
}

void CoreTextsTest::notificationBody()
{
    QFETCH(Language, language);
    QFETCH(QString, content);
    QFETCH(QString, contentType);
    QFETCH(QString, body);
    QCOMPARE(QString::fromStdString(wording::notificationBody(
                 language, content.toStdString(), contentType.toStdString())),
        body);
}

QUILLMERE_TEST(CoreTextsTest)
#include "tst_core_texts.moc"
