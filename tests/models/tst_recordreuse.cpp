/*
 * Checks the two RecordReuse tests that decide whether a held QString still matches new input:
 * sameText against raw UTF-8 bytes, and sameMember against an optional JSON member. The rows cover
 * ASCII, multibyte and surrogate cases, a prefix that must not match, and a byte order mark.
 * Whenever a row expects a match, the slot also checks that QString::fromUtf8 decodes the bytes to
 * the held text, so a match never disagrees with full decoding.
 */
#include "models/RecordReuse.h"

#include "TestRegistry.h"

#include <QtTest>

// A held record is kept only when the core's text is exactly the text held.
class TestRecordReuse : public QObject
{
    Q_OBJECT

private slots:
    void sameText_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<QByteArray>("utf8");
        QTest::addColumn<bool>("same");
        QTest::newRow("ascii") << QStringLiteral("Mika") << QByteArray("Mika") << true;
        // Only the last byte differs, so a check on length or leading bytes alone would not catch
        // it.
        QTest::newRow("ascii differs at the end") << QStringLiteral("Mika") << QByteArray("Mikb")
                                                  << false;
        // The held text is a prefix of the bytes; a comparison that stopped at the shorter side
        // would wrongly match.
        QTest::newRow("longer utf8") << QStringLiteral("Mi") << QByteArray("Mika") << false;
        // Empty against empty counts as the same.
        QTest::newRow("empty") << QString() << QByteArray() << true;
        QTest::newRow("two-byte") << QStringLiteral("Zoë") << QByteArray("Zo\xC3\xAB") << true;
        QTest::newRow("cjk") << QStringLiteral("言語") << QByteArray("\xE8\xA8\x80\xE8\xAA\x9E")
                             << true;
        QTest::newRow("cjk differs") << QStringLiteral("言語")
                                     << QByteArray("\xE8\xA8\x80\xE8\xAA\x9F") << false;
        // A character held as two UTF-16 units must still match its single encoded byte sequence.
        QTest::newRow("surrogate pair") << QString::fromUtf8("\xF0\x9F\x90\xB1")
                                        << QByteArray("\xF0\x9F\x90\xB1") << true;
        // A lone surrogate has no proper UTF-8 form, so this row expects no match.
        QTest::newRow("lone surrogate") << QString(QChar(0xD83D)) << QByteArray("\xED\xA0\xBD")
                                        << false;
        // fromUtf8 drops the mark, so the two are left to the full reader.
        QTest::newRow("byte order mark") << QStringLiteral("a") << QByteArray("\xEF\xBB\xBF" "a")
                                         << false;
    }
    void sameText()
    {
        QFETCH(QString, held);
        QFETCH(QByteArray, utf8);
        QFETCH(bool, same);
        // toStdString keeps every byte, including the mark and non-ASCII bytes, so sameText sees
        // exactly the row's data.
        QCOMPARE(RecordReuse::sameText(held, utf8.toStdString()), same);
        // Never "same" where the full reader would give another text.
        if (same)
            QCOMPARE(QString::fromUtf8(utf8), held);
    }

    void sameMember_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("held");
        QTest::addColumn<bool>("same");
        // An absent member matches only an empty held string.
        QTest::newRow("absent, empty held") << QByteArray() << QString() << true;
        QTest::newRow("absent, text held") << QByteArray() << QStringLiteral("x") << false;
        // JSON null matches empty held text, just as absence does.
        QTest::newRow("null") << QByteArray("null") << QString() << true;
        QTest::newRow("string") << QByteArray("\"Ren\"") << QStringLiteral("Ren") << true;
        QTest::newRow("other string") << QByteArray("\"Ren\"") << QStringLiteral("Sora") << false;
        // A number does not match even when its text equals the held string; in these rows only
        // string members compare by content.
        QTest::newRow("number") << QByteArray("5") << QStringLiteral("5") << false;
    }
    void sameMember()
    {
        QFETCH(QByteArray, member);
        QFETCH(QString, held);
        QFETCH(bool, same);
        // An empty byte array in the data stands for an absent member, so a null pointer is passed
        // instead of parsed JSON.
        if (member.isEmpty()) {
            QCOMPARE(RecordReuse::sameMember(nullptr, held), same);
            return;
        }
        const Json v = Json::parse(member.toStdString());
        QCOMPARE(RecordReuse::sameMember(&v, held), same);
    }
};

QUILLMERE_TEST(TestRecordReuse)

#include "tst_recordreuse.moc"
