/*
 * Checks parsePollText, which splits a text into blocks separated by blank or whitespace-only
 * lines. The first block becomes the title with its leading hashes and whitespace removed, the
 * last block gives one option per line with any list marker stripped, and the blocks in between
 * become the description. A failure leaves poll empty and puts a fixed message in error. The
 * characters counted as whitespace, through PollText::isWhitespace, are checked on their own.
 */
#include "groups/polls/PollTextParser.h"

#include <QTest>
#include "TestRegistry.h"

// Data-driven: each row of a _data function runs its test function once.
class TestPollParser : public QObject
{
    Q_OBJECT

private slots:
    // Four messages appear: empty text, fewer than two blocks, an empty title, and fewer than two
    // options.
    void errors_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << ""
                               << "empty text";
        QTest::newRow("whitespace only") << " \t\n \r\n"
                                         << "empty text";
        // BOM, ideographic space and line separator all count as whitespace (see whitespaceSet),
        // so this text is empty.
        QTest::newRow("BOM and ideographic space only")
            << QString(QChar(0xFEFF)) + QChar(0x3000) + QChar(0x2028) << "empty text";
        // List lines alone do not make a separation; without a blank line there is only one block.
        QTest::newRow("one block") << "Title\n- a\n- b"
                                   << "need at least title and options separated by empty line";
        // Once the leading hash is stripped nothing is left, so the title is empty.
        QTest::newRow("hash title") << "#\n\n- a\n- b"
                                    << "title is empty";
        QTest::newRow("hashes and spaces title") << "## \t\n\n- a\n- b"
                                                 << "title is empty";
        QTest::newRow("one answer") << "T\n\n- a"
                                    << "need at least 2 options";
        // Each line is only a marker, so each becomes empty and is dropped, leaving no options.
        QTest::newRow("answers that are only markers") << "T\n\n-\n*\na."
                                                       << "need at least 2 options";
        // Options come from the last block only, so "- a" and "- b" go into the description and "-
        // only" is a single option.
        QTest::newRow("list lines in an earlier block do not count") << "T\n\n- a\n- b\n\n- only"
                                                                     << "need at least 2 options";
    }
    void errors()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        const PollParseResult r = parsePollText(text);
        QVERIFY(!r.poll);
        // Compared as an optional, so a missing error fails as well as a wrong one.
        QCOMPARE(r.error, std::optional<QString>(error));
    }

    void polls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("options");
        QTest::newRow("plain") << "Lunch?\n\nPizza\nSushi"
                               << "Lunch?"
                               << "" << QStringList {"Pizza", "Sushi"};
        QTest::newRow("two hashes and a space") << "## Lunch\n\n- a\n- b"
                                                << "Lunch"
                                                << "" << QStringList {"a", "b"};
        // Four bullet characters act as markers: dash, asterisk, bullet and middle dot.
        QTest::newRow("bullet markers")
            << "T\n\n- dash\n* star\n• bullet\n· middle dot"
            << "T"
            << "" << QStringList {"dash", "star", "bullet", "middle dot"};
        QTest::newRow("marker without a space") << "T\n\n-a\n*b"
                                                << "T"
                                                << "" << QStringList {"a", "b"};
        // A marker is a digit run or a single ASCII letter, of either case, followed by '.' or
        // ')'. No space is needed after it, as "A.three" shows.
        QTest::newRow("digit and dot, letter and paren")
            << "T\n\n1. one\nb) two\nA.three"
            << "T"
            << "" << QStringList {"one", "two", "three"};
        QTest::newRow("two digits and paren") << "T\n\n10) ten\n12. twelve"
                                              << "T"
                                              << "" << QStringList {"ten", "twelve"};
        QTest::newRow("dash alone and letter-dot alone are dropped")
            << "T\n\n-\na.\nx\ny"
            << "T"
            << "" << QStringList {"x", "y"};
        // A letter without '.' or ')' is not a marker.
        QTest::newRow("single letter stays") << "T\n\na\nb"
                                             << "T"
                                             << "" << QStringList {"a", "b"};
        // "3." already forms a marker whatever follows, so "3.5 stars" becomes "5 stars".
        QTest::newRow("decimal number loses its first digit and point")
            << "T\n\n3.5 stars\n4.5 stars"
            << "T"
            << "" << QStringList {"5 stars", "5 stars"};
        QTest::newRow("one-letter abbreviation loses letter and dot")
            << "T\n\nJ. Smith\nK. Jones"
            << "T"
            << "" << QStringList {"Smith", "Jones"};
        // Digits followed by a letter, or by nothing, are not a marker, so 12a and 2024 stay
        // whole.
        QTest::newRow("digits followed by a letter stay") << "T\n\n12a\n34b"
                                                          << "T"
                                                          << "" << QStringList {"12a", "34b"};
        QTest::newRow("digit run to the end stays") << "T\n\n2024\n2025"
                                                    << "T"
                                                    << "" << QStringList {"2024", "2025"};
        // Only ASCII letters form markers, so Ä and é keep their '.' and ')'.
        QTest::newRow("non-ASCII first character stays") << "T\n\nÄ. x\né) y"
                                                         << "T"
                                                         << "" << QStringList {"Ä. x", "é) y"};
        // The emoji is two UTF-16 units and not a letter, so its dot stays.
        QTest::newRow("emoji first stays") << "T\n\n👍.\n👎 no"
                                           << "T"
                                           << "" << QStringList {"👍.", "👎 no"};
        QTest::newRow("three empty lines are one separator") << "T\n\n\n\na\nb"
                                                             << "T"
                                                             << "" << QStringList {"a", "b"};
        // Blocks 2 and 3 are joined with one blank line between them to form the description.
        QTest::newRow("four blocks give a two-block description")
            << "T\n\nfirst\nline\n\nsecond\n\na\nb"
            << "T"
            << "first\nline\n\nsecond" << QStringList {"a", "b"};
        // '\r' is trimmed as whitespace, and the final line break adds no empty option.
        QTest::newRow("windows line endings") << "T\r\n\r\nd\r\n\r\n- a\r\n- b\r\n"
                                              << "T"
                                              << "d" << QStringList {"a", "b"};
        QTest::newRow("whitespace-only lines separate") << "T\n \t \na\nb"
                                                        << "T"
                                                        << "" << QStringList {"a", "b"};
        QTest::newRow("BOM is trimmed") << QString(QChar(0xFEFF)) + "T\n\n" + QChar(0xFEFF) + "a\nb"
                                        << "T"
                                        << "" << QStringList {"a", "b"};
        QTest::newRow("no-break and ideographic spaces are trimmed")
            << QString(QChar(0x00A0)) + "T" + QChar(0x3000) + "\n\n- a" + QChar(0x202F) + "\n- b"
            << "T"
            << "" << QStringList {"a", "b"};
        // U+180E is not whitespace, so a line holding only it is kept as an option, giving three.
        QTest::newRow("mongolian vowel separator is not whitespace")
            << "T\n\n" + QString(QChar(0x180E)) + "\n- b\n- c"
            << "T"
            << "" << QStringList {QString(QChar(0x180E)), "b", "c"};
        QTest::newRow("title keeps inner hashes") << "#A#B\n\nx\ny"
                                                  << "A#B"
                                                  << "" << QStringList {"x", "y"};
        QTest::newRow("multi-line title block") << "# Big\nquestion\n\nx\ny"
                                                << "Big\nquestion"
                                                << "" << QStringList {"x", "y"};
    }
    void polls()
    {
        QFETCH(QString, text);
        const PollParseResult r = parsePollText(text);
        // When no poll comes back, the failure message shows the parser's error.
        QVERIFY2(r.poll, qPrintable(r.error.value_or(QString())));
        QVERIFY(!r.error);
        QTEST(r.poll->title, "title");
        QTEST(r.poll->description, "description");
        QTEST(r.poll->options, "options");
    }

    // The first list must all count as whitespace, and the second, including the zero-width space
    // U+200B and U+180E, must not. A failure prints the code in hex.
    void whitespaceSet()
    {
        const QList<char16_t> ws = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000,
            0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000, 0xFEFF};
        for (char16_t c : ws)
            QVERIFY2(PollText::isWhitespace(c), qPrintable(QString::number(c, 16)));
        for (char16_t c : {char16_t(0x180E), char16_t(0x200B), char16_t(0x08), char16_t(0x0E),
                 char16_t(0x2030), char16_t('a')})
            QVERIFY2(!PollText::isWhitespace(c), qPrintable(QString::number(c, 16)));
    }
};

QUILLMERE_TEST(TestPollParser)
#include "tst_pollparser.moc"
