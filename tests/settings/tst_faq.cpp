/*
 * Checks the FAQ page through the shared harness. Each test starts from a reset core and a freshly
 * pushed page. Cleanup pops the page and returns the locale to English, so the next test reads
 * English texts. Cards, their question text and their answer view are all found by object name. An
 * absent item comes back null, and that is how a collapsed card or a missing thirteenth card is
 * detected. The tests cover the fixed order of the twelve collapsed questions, expanding and
 * collapsing cards independently, and retranslating open cards on a locale change.
 */
#include "SettingsFixture.h"
#include "TestRegistry.h"

#include "gen_l10n/L10n.h"

class TestFaq : public QObject
{
    Q_OBJECT
    QQuickItem *page = nullptr;

    // Cards are named by index from zero, so an index past the last card finds no item; the first
    // test relies on this at card(12).
    QQuickItem *card(int i) { return findItem(page, QStringLiteral("faqItem%1").arg(i)); }
    QString question(int i)
    {
        // The found item is dereferenced directly, so this is only called for indices that have a
        // card.
        return findItem(card(i), QStringLiteral("questionText"))->property("text").toString();
    }
    // The answer view exists only while its card is open, so a null result means the card is
    // collapsed.
    QQuickItem *answer(int i) { return findItem(card(i), QStringLiteral("answerText")); }

private slots:
    void init()
    {
        core().reset();
        page = harness().push(QStringLiteral("FaqPage"));
        QVERIFY(page);
    }
    void cleanup()
    {
        harness().popAll();
        // English is restored because the locale lives in the L10n singleton, which outlives every
        // page and test.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }

    void twelveCollapsedCardsInOrder()
    {
        const AppLocalizations &en = L10n::instance().tr();
        // The expected questions come from the English translation in display order, so a
        // reordered, missing or extra card breaks the comparison below.
        const QStringList expected {
            en.faqE2eeQuestion(),
            en.faqServerStoresQuestion(),
            en.faqLocalStorageQuestion(),
            en.faqNoPhoneQuestion(),
            en.faqRecoveryPhraseQuestion(),
            en.faqFilesQuestion(),
            en.faqLostDeviceQuestion(),
            en.faqSpamQuestion(),
            en.faqCourtOrderQuestion(),
            en.faqPfsQuestion(),
            en.faqServerDecryptQuestion(),
            en.faqCheckmarksQuestion(),
        };
        QVERIFY(findItem(page, QStringLiteral("faqHeader")));
        QStringList shown;
        for (int i = 0; i < 12; ++i) {
            shown << question(i);
            QVERIFY(!answer(i)); // no answer view while collapsed
        }
        QVERIFY(!card(12));
        QCOMPARE(shown, expected);
        // One literal is also pinned, so the check depends on real English wording and not only on
        // the generated strings agreeing with themselves.
        QCOMPARE(shown.first(), QStringLiteral("Are my messages end-to-end encrypted?"));
    }

    void cardsExpandIndependently()
    {
        click(harness().window, findItem(card(2), QStringLiteral("question")));
        click(harness().window, findItem(card(6), QStringLiteral("question")));
        // QTRY waits for both answer views to appear, since they may be created after the click
        // returns.
        QTRY_VERIFY(answer(2) && answer(6));
        QCOMPARE(
            answer(2)->property("text").toString(), L10n::instance().tr().faqLocalStorageAnswer());
        QVERIFY(!answer(3));
        // Collapsing one leaves the other open and discards its answer view.
        click(harness().window, findItem(card(2), QStringLiteral("question")));
        QTRY_VERIFY(!answer(2));
        QVERIFY(answer(6));
    }

    void languageChangeRetranslatesOpenCards()
    {
        click(harness().window, findItem(card(11), QStringLiteral("question")));
        QTRY_VERIFY(answer(11));
        // No wait follows the switch, so the question and the open answer must be retranslated at
        // once.
        L10n::instance().setLocaleCode(QStringLiteral("ko"));
        const AppLocalizations &ko = L10n::instance().tr();
        QCOMPARE(question(0), ko.faqE2eeQuestion());
        QVERIFY(question(0) != QStringLiteral("Are my messages end-to-end encrypted?"));
        QVERIFY(answer(11)); // still open
        QCOMPARE(answer(11)->property("text").toString(), ko.faqCheckmarksAnswer());
        QCOMPARE(findItem(page, QStringLiteral("pageTitle"))->property("text").toString(),
            ko.faqSecurity());
    }
};

QUILLMERE_TEST(TestFaq)

#include "tst_faq.moc"
