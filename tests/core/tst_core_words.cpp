// The recovery phrase's word list and its encoding.

#include <set>

#include <QTest>

#include <sodium.h>

#include "TestRegistry.h"
#include "infra/words.h"

using namespace qmcore;

class CoreWordsTest : public QObject
{
    Q_OBJECT

private slots:
    // For every index below kListSize, the word must be 3 to 8 lowercase ASCII letters and unique,
    // since insert() returns false on a repeat. indexOf must also map the word back to that index.
    // Unknown and empty words have no index.
    void listHasDistinctShortWords()
    {
        std::set<std::string> seen;
        for (std::size_t i = 0; i < words::kListSize; ++i) {
            const std::string w = words::wordAt(i);
            QVERIFY(w.size() >= 3 && w.size() <= 8);
            for (char c : w)
                QVERIFY(c >= 'a' && c <= 'z');
            QVERIFY(seen.insert(w).second);
            QCOMPARE(words::indexOf(w).value(), i);
        }
        QVERIFY(!words::indexOf("zzzz").has_value());
        QVERIFY(!words::indexOf("").has_value());
    }

    void phraseRoundTrips()
    {
        // randombytes_buf below needs a successful sodium_init.
        QVERIFY(sodium_init() >= 0);
        // Fifty random entropies. Each phrase must have 11 spaces, which means 12 words, and must
        // decode even with leading spaces and a trailing newline.
        for (int round = 0; round < 50; ++round) {
            std::array<unsigned char, words::kEntropyBytes> entropy {};
            randombytes_buf(entropy.data(), entropy.size());
            const std::string phrase = words::phraseOf(entropy);
            int spaces = 0;
            for (char c : phrase)
                spaces += c == ' ';
            QCOMPARE(spaces, 11);
            QCOMPARE(words::entropyOf(phrase).value(), entropy);
            QCOMPARE(words::entropyOf("  " + phrase + "\n").value(), entropy);
        }
    }

    void badPhrasesAreRefused()
    {
        std::array<unsigned char, words::kEntropyBytes> entropy {};
        // A fixed entropy with one nonzero byte, so the refused phrases are the same on every run.
        entropy[3] = 0x5a;
        const std::string phrase = words::phraseOf(entropy);
        // Eleven words, thirteen words and an empty phrase must all fail to decode.
        QVERIFY(!words::entropyOf(phrase.substr(0, phrase.rfind(' '))).has_value());
        QVERIFY(!words::entropyOf(phrase + " " + words::wordAt(0)).has_value());
        QVERIFY(!words::entropyOf("").has_value());
        // A changed word breaks the checksum (or the entropy it carries).
        std::string changed = phrase;
        const std::string first = changed.substr(0, 4);
        // Takes the next word in the list, wrapping after 2048.
        const std::string other = words::wordAt((words::indexOf(first).value() + 1) % 2048);
        changed.replace(0, 4, other);
        const auto decoded = words::entropyOf(changed);
        QVERIFY(!decoded.has_value() || decoded.value() != entropy);
        std::string capital = phrase;
        // Subtracting 32 turns an ASCII lowercase letter into uppercase, for example 'a' (97) into
        // 'A' (65). Decoding must refuse the phrase.
        capital[0] = char(capital[0] - 32);
        QVERIFY(!words::entropyOf(capital).has_value());
    }
};

QUILLMERE_TEST(CoreWordsTest)
#include "tst_core_words.moc"
