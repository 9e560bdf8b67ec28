/*
 * A smaller language page suite run in the settings screens binary. It checks which row is marked
 * for each stored code and that the labels are the languages' own names. Rows are found by code,
 * with the empty code named system. Marks are read from the visible checkMark items, walked in
 * optionCodes() order.
 */
#include "SettingsFixture.h"

#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "pages/LanguageSettingsPageState.h"
#include "widgets/Toast.h"

class TestLanguage : public QObject
{
    Q_OBJECT
    QQuickItem *page = nullptr;
    LanguageSettingsPageState *state = nullptr;

    void open()
    {
        page = harness().push(QStringLiteral("LanguageSettingsPage.qml"));
        QVERIFY(page);
        state = page->findChild<LanguageSettingsPageState *>(QStringLiteral("languageState"));
        QVERIFY(state);
    }
    QQuickItem *row(const QString &code)
    {
        // The follow-system option has the empty code, so its row uses the word system.
        return findItem(page, QStringLiteral("languageRow_") + (code.isEmpty() ? QStringLiteral("system") : code));
    }
    QStringList marked()
    {
        QStringList out;
        for (const QString &code : LanguageSettingsPageState::optionCodes()) {
            // Only visible marks count, so the result lists marked codes in page order and is
            // empty when no row is marked.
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
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }

    void markFollowsTheStoredCode_data()
    {
        QTest::addColumn<Json>("stored");
        QTest::addColumn<QStringList>("marked");
        QTest::newRow("nothing stored") << Json() << QStringList {QString()};
        QTest::newRow("empty text") << Json("") << QStringList {QString()};
        QTest::newRow("zh_TW") << Json("zh_TW") << QStringList {QStringLiteral("zh_TW")};
        // An unoffered stored code marks no row, not even follow system.
        QTest::newRow("a code not offered") << Json("fr") << QStringList {};
    }
    void markFollowsTheStoredCode()
    {
        QFETCH(Json, stored);
        if (!stored.is_null())
            core().publicStore.insert(QStringLiteral("language"), stored);
        open();
        // Waits until the rows are shown, since marks read earlier would all appear invisible.
        QTRY_VERIFY(row(QString()) && row(QString())->isVisible());
        QTEST(marked(), "marked");
    }

    void labelsAreTheLanguagesOwnNames()
    {
        open();
        QStringList labels;
        for (const QString &code : LanguageSettingsPageState::optionCodes())
            labels << findItem(row(code), QStringLiteral("label"))->property("text").toString();
        // The locale is English here, so only follow system is a translated label.
        QCOMPARE(labels, (QStringList {QStringLiteral("Follow System"), QStringLiteral("English"),
                                       QStringLiteral("Español"), QStringLiteral("日本語"),
                                       QStringLiteral("简体中文"), QStringLiteral("繁體中文"),
                                       QStringLiteral("한국어")}));
    }

};

int runLanguageTests(int argc, char **argv)
{
    // Called from main; returns this class's failure count.
    TestLanguage t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_language.moc"
