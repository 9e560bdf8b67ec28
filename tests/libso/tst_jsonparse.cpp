/*
 * Checks that jsonparse::parse agrees with Json::parse in its non-throwing mode for each row of a
 * table of inputs. The two must fail together, and when the library accepts the text, both results
 * must dump to the same string, which also compares key order and number forms. The rows cover
 * scalars, escapes and surrogate pairs, extreme integers, nesting, repeated keys, large generated
 * member maps and several malformed texts. memberMap builds the large objects, with a switch that
 * makes each key appear twice.
 */
#include "TestRegistry.h"
#include "common/Json.h"
#include "common/JsonParse.h"

#include <QtTest>

#include <string>

namespace {

// An object of n members shaped as a group's member map, each key twice when repeated.
std::string memberMap(int n, bool repeated)
{
    std::string text = "{";
    for (int i = 0; i < n; ++i) {
        // When repeated, ids cycle modulo n / 2, so for n = 200 the keys u0 to u99 each appear
        // twice, at i and i + 100; otherwise every id is unique. n must be at least 2 when
        // repeated, since n / 2 is the divisor.
        const std::string id = "\"u" + std::to_string(i % (repeated ? n / 2 : n)) + "\"";
        if (i > 0)
            text += ',';
        // The nickname uses i rather than the id, so two entries under one key still differ, and
        // the dump comparison shows which occurrence each reader keeps.
        text += id + R"(:{"user_id":)" + id + R"(,"nickname":"Member )" + std::to_string(i)
            + R"(","avatar_url":"","group_nickname":"","role":"member"})";
    }
    return text + "}";
}

} // namespace

// The client's JSON reader gives what the library's own reader gives, for any text.
class TestJsonParse : public QObject
{
    Q_OBJECT

private slots:
    void readsAsTheLibraryReads_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("a number") << QByteArray("42");
        QTest::newRow("a text with escapes")
            << QByteArray("\"tab\\t quote\\\" \\u00e9 \\ud83d\\ude00 值\"");
        QTest::newRow("integers, floats and their forms")
            << QByteArray(R"([0, -1, 1.0, 1e3, -9223372036854775808, 18446744073709551615, 2.5e-7])");
        QTest::newRow("empty containers") << QByteArray(R"({"a":{},"b":[],"c":[{}, []]})");
        QTest::newRow("nested, in order")
            << QByteArray(R"({"z":1,"a":{"y":[true,false,null],"b":{"x":"deep"}},"m":[{"k":1},{"k":2}]})");
        // The later "a" and "b" differ in kind from the first ones, so a reader that keeps a
        // different occurrence produces a different dump.
        QTest::newRow("a repeated key in a small object")
            << QByteArray(R"({"a":1,"b":2,"a":{"c":3},"d":4,"b":[5]})");
        QTest::newRow("a large object") << QByteArray::fromStdString(memberMap(3000, false));
        QTest::newRow("a large object with every key twice")
            << QByteArray::fromStdString(memberMap(200, true));
        QTest::newRow("a map inside an answer")
            << QByteArray::fromStdString(R"({"code":0,"message":"","data":)" + memberMap(500, false) + "}");
        QTest::newRow("not closed") << QByteArray(R"({"a":[1,2)");
        QTest::newRow("a trailing comma") << QByteArray("[1,]");
        QTest::newRow("something after the value") << QByteArray(R"({} {})");
        QTest::newRow("bytes that are not UTF-8") << QByteArray("\"\xff\xfe\"");
        QTest::newRow("nothing") << QByteArray();
    }
    void readsAsTheLibraryReads()
    {
        QFETCH(QByteArray, text);
        // Built from the data pointer and size, so the empty row gives a zero-length view and no
        // terminator is relied on.
        const std::string_view view(text.constData(), std::size_t(text.size()));
        // With exceptions turned off, a failed parse yields a discarded value instead of throwing,
        // which is what the next comparison expects.
        const Json expected = Json::parse(view, nullptr, false);
        const Json read = jsonparse::parse(view);
        // Dumps are compared only when the library accepts the text; for rejected text, both
        // readers only need to report failure.
        QCOMPARE(read.is_discarded(), expected.is_discarded());
        if (!expected.is_discarded())
            QCOMPARE(QString::fromStdString(read.dump()), QString::fromStdString(expected.dump()));
    }
};

QUILLMERE_TEST(TestJsonParse)
#include "tst_jsonparse.moc"
