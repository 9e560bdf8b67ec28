/*
 * Tests the language settings page. Rows are found by code, where the empty code means follow the
 * system, and the marked row is read from each row's visible check mark. Tests seed the stored
 * language in the fake core's public store and tap rows. They then check the values written under
 * the language key, the number of uiLanguageUpdate events announced, the resulting L10n locale
 * code and the toast shown on failure. Cleanup pops every page, resets the core and returns to
 * English, since the locale lives in a process-wide singleton.
 */
#include "SettingsFixture.h"
#include "TestRegistry.h"

#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "settings/LanguageSettingsPageState.h"
#include "ui/Toast.h"

class TestLanguage : public QObject
{
    Q_OBJECT
    QQuickItem *page = nullptr;
    // Found by object name inside the page and used only for its selectionFinished signal.
    LanguageSettingsPageState *state = nullptr;

    // Tests seed the store before calling this, so the page starts from the seeded value.
    void open()
    {
        page = harness().push(QStringLiteral("LanguageSettingsPage"));
        QVERIFY(page);
        state = page->findChild<LanguageSettingsPageState *>(QStringLiteral("languageState"));
        QVERIFY(state);
    }
    QQuickItem *row(const QString &code)
    {
        // The follow-system option has the empty code, so its row is named with the word system
        // instead.
        return findItem(page,
            QStringLiteral("languageRow_") + (code.isEmpty() ? QStringLiteral("system") : code));
    }
    QStringList marked()
    {
        QStringList out;
        // Walks optionCodes() in its own order, so the result lists codes in page order; an empty
        // list means no row is marked.
        for (const QString &code : LanguageSettingsPageState::optionCodes()) {
            if (findItem(row(code), QStringLiteral("checkMark"))->isVisible())
                out << code;
        }
        return out;
    }
    static QString titleOf(QQuickItem *p)
    {
        return findItem(p, QStringLiteral("pageTitle"))->property("text").toString();
    }

private slots:
    void init() { core().reset(); }
    void cleanup()
    {
        harness().popAll();
        core().reset();
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }

    void markFollowsTheStoredCode_data()
    {
        QTest::addColumn<Json>("stored");
        QTest::addColumn<QStringList>("marked");
        // A null Json leaves the key absent, which is distinct from storing the empty text,
        // although both mark follow system.
        QTest::newRow("nothing stored") << Json() << QStringList {QString()};
        QTest::newRow("empty text") << Json("") << QStringList {QString()};
        QTest::newRow("zh_TW") << Json("zh_TW") << QStringList {QStringLiteral("zh_TW")};
        // A stored code that is not offered marks no row at all, not even follow system.
        QTest::newRow("a code not offered") << Json("fr") << QStringList {};
    }
    void markFollowsTheStoredCode()
    {
        QFETCH(Json, stored);
        if (!stored.is_null())
            core().publicStore.insert(QStringLiteral("language"), stored);
        open();
        // Marks are read only once the first row is visible, because isVisible on a check mark is
        // false while its row is not yet shown.
        QTRY_VERIFY(row(QString()) && row(QString())->isVisible());
        QTEST(marked(), "marked");
    }

    void labelsAreTheLanguagesOwnNames()
    {
        open();
        QStringList labels;
        for (const QString &code : LanguageSettingsPageState::optionCodes())
            labels << findItem(row(code), QStringLiteral("label"))->property("text").toString();
        // Every label is the language's name in that language except follow system, which is
        // translated; the locale here is English.
        QCOMPARE(labels,
            (QStringList {QStringLiteral("Follow System"), QStringLiteral("English"),
                QStringLiteral("Español"), QStringLiteral("日本語"), QStringLiteral("简体中文"),
                QStringLiteral("繁體中文"), QStringLiteral("한국어")}));
    }

    // A tap stores the code (the empty text for following the system) and
    // announces it; the marked row writes nothing.
    void tappingARowStoresItsCode_data()
    {
        // The writes column lists the values expected under the language key; its size is also the
        // expected number of uiLanguageUpdate events.
        QTest::addColumn<Json>("stored");
        QTest::addColumn<QString>("tapped");
        QTest::addColumn<QList<Json>>("writes");
        QTest::addColumn<QString>("locale");
        QTest::newRow("Traditional Chinese")
            << Json() << QStringLiteral("zh_TW") << QList<Json> {Json("zh_TW")}
            << QStringLiteral("zh_TW");
        QTest::newRow("follow the system: the empty text")
            << Json("ja") << QString() << QList<Json> {Json("")}
            << resolveAppLocale(QString(), systemLanguageTags()).code();
        QTest::newRow("the marked row")
            << Json("ko") << QStringLiteral("ko") << QList<Json> {} << QStringLiteral("ko");
        QTest::newRow("stored code not offered")
            << Json("fr") << QStringLiteral("es") << QList<Json> {Json("es")}
            << QStringLiteral("es");
    }
    void tappingARowStoresItsCode()
    {
        QFETCH(Json, stored);
        QFETCH(QString, tapped);
        QFETCH(QList<Json>, writes);
        QFETCH(QString, locale);
        if (!stored.is_null()) {
            core().publicStore.insert(QStringLiteral("language"), stored);
            emitGlobalEvent(GlobalEventType::uiLanguageUpdate); // the root applies the stored code
        }
        open();
        // The listener is attached after the seeding event was emitted, so only events caused by
        // the tap are counted.
        int events = 0;
        auto sub = listenGlobalEvents(this,
            [&](const GlobalEvent &e) { events += e.type == GlobalEventType::uiLanguageUpdate; });
        click(harness().window, row(tapped));
        QCOMPARE(marked(), QStringList {tapped}); // at once, before the store answers
        // Waits until the announcements reach the expected count, then checks that the writes
        // match them one for one.
        QTRY_COMPARE(events, int(writes.size()));
        QCOMPARE(
            core().writtenValues(M::PublicKv::set, QStringLiteral("language")), writes);
        QCOMPARE(L10n::instance().localeCode(), locale);
        QCOMPARE(marked(), QStringList {tapped});
    }

    // The root switches the language of every screen on the stack, this one too.
    void languageChangesEveryOpenScreen()
    {
        // Two other pages are pushed below the language page, so the test can check screens that
        // are not on top.
        QQuickItem *faq = harness().push(QStringLiteral("FaqPage"));
        QQuickItem *appearance = harness().push(QStringLiteral("AppearancePage"));
        QVERIFY(faq && appearance);
        open();
        // The English title is captured before the tap to prove that the title actually changed.
        const QString english = titleOf(page);
        click(harness().window, row(QStringLiteral("ja")));
        QTRY_COMPARE(L10n::instance().localeCode(), QStringLiteral("ja"));
        const AppLocalizations &ja = L10n::instance().tr();
        QCOMPARE(titleOf(page), ja.languageSettingsTitle());
        QVERIFY(titleOf(page) != english);
        QCOMPARE(findItem(row(QString()), QStringLiteral("label"))->property("text").toString(),
            ja.languageFollowSystem());
        // Language names are not translated, so English stays English under Japanese.
        QCOMPARE(findItem(row(QStringLiteral("en")), QStringLiteral("label"))
                     ->property("text")
                     .toString(),
            QStringLiteral("English"));
        QCOMPARE(titleOf(appearance), ja.general());
        QCOMPARE(titleOf(faq), ja.faqSecurity());
        // Besides the title, a body text of a lower page must also be in Japanese.
        QVERIFY(visibleTexts(appearance, true).contains(ja.themeModeTitle()));
    }

    // A refused write: reported, and the mark and the language stay what the
    // store holds.
    void failedWriteShowsTheStoredChoice()
    {
        core().publicStore.insert(QStringLiteral("language"), Json("es"));
        emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
        // Makes the fake core refuse writes to the language key, while Spanish is already applied.
        core().failingKeys.insert(QStringLiteral("language"));
        open();
        ToastWatch toasts;
        int events = 0;
        auto sub = listenGlobalEvents(this,
            [&](const GlobalEvent &e) { events += e.type == GlobalEventType::uiLanguageUpdate; });
        QSignalSpy done(state, &LanguageSettingsPageState::selectionFinished);
        click(harness().window, row(QStringLiteral("ko")));
        // selectionFinished carries success as its first argument, which is false here.
        QTRY_COMPARE(done.size(), 1);
        QVERIFY(!done.first().first().toBool());
        QCOMPARE(toasts.take(), L10n::instance().tr().saveFailed(QStringLiteral("disk full")));
        QCOMPARE(marked(), QStringList {QStringLiteral("es")});
        QCOMPARE(L10n::instance().localeCode(), QStringLiteral("es"));
        // A refused write announces nothing, so other screens keep Spanish.
        QCOMPARE(events, 0);
    }

    // A refusal without words, or the bridge's own failure: the user reads our sentence in
    // their language, never a code number or the bridge's English.
    void failedWriteWithoutTheCoresWords_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // Two failures whose own text must not reach the user: one with no message, and one
        // carrying the bridge's English message.
        QTest::newRow("refused without a message") << 7 << QString();
        QTest::newRow("the bridge's own failure")
            << 100000 << QStringLiteral("Invalid response format: ") + nameOf(M::PublicKv::set);
    }
    void failedWriteWithoutTheCoresWords()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        core().publicStore.insert(QStringLiteral("language"), Json("es"));
        emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
        core().failingKeys.insert(QStringLiteral("language"));
        core().failureCode = code;
        core().failureMessage = message.toStdString();
        open();
        ToastWatch toasts;
        QSignalSpy done(state, &LanguageSettingsPageState::selectionFinished);
        click(harness().window, row(QStringLiteral("ko")));
        QTRY_COMPARE(done.size(), 1);
        QVERIFY(!done.first().first().toBool());
        // The expected toast is in Spanish, the stored and still active language, with the generic
        // retry sentence in place of a reason.
        const AppLocalizations &es = L10n::instance().tr();
        QCOMPARE(L10n::instance().localeCode(), QStringLiteral("es"));
        const QString shown = toasts.take();
        QCOMPARE(shown, es.saveFailed(es.pleaseTryAgainLater()));
        // Also makes sure the numeric code does not leak into the toast.
        QVERIFY2(!shown.contains(QString::number(code)), qPrintable(shown));
    }
};

QUILLMERE_TEST(TestLanguage)

#include "tst_language.moc"
