/*
 * Checks that toolkit texts follow the message tables' language. catalogueSuffix maps a language
 * code to a catalogue suffix: none for English, and "zh" becomes "zh_CN". A ToolkitTranslations
 * bound to an L10n installs catalogues when setLocaleCode changes, so QCoreApplication::translate
 * of a toolkit string changes with the language and returns to the original.
 */
#include "gen_l10n/L10n.h"
#include "platform/ToolkitTranslations.h"

#include <QCoreApplication>
#include <QtTest>
#include "TestRegistry.h"

// The toolkit's own texts follow the language of the message tables.
class TestToolkitTexts : public QObject
{
    Q_OBJECT
private slots:
    void suffixes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("English needs none") << "en"
                                            << "";
        QTest::newRow("Simplified Chinese") << "zh"
                                            << "zh_CN";
        QTest::newRow("Traditional Chinese") << "zh_TW"
                                             << "zh_TW";
        QTest::newRow("Japanese") << "ja"
                                  << "ja";
    }
    void suffixes()
    {
        QFETCH(QString, code);
        QTEST(ToolkitTranslations::catalogueSuffix(code), "suffix");
    }

    void followsTheLanguage()
    {
        L10n l10n;
        QVERIFY(l10n.setLocaleCode(QStringLiteral("en")));
        ToolkitTranslations texts(l10n);
        // For English nothing is installed, so translate returns the untranslated text that later
        // switches are compared against.
        QCOMPARE(texts.installedCount(), 0);
        const QString cancelEn = QCoreApplication::translate("QPlatformTheme", "Cancel");
        QVERIFY(l10n.setLocaleCode(QStringLiteral("ja")));
        QVERIFY(texts.installedCount() > 0);
        QVERIFY(QCoreApplication::translate("QPlatformTheme", "Cancel") != cancelEn);
        QVERIFY(l10n.setLocaleCode(QStringLiteral("en")));
        QCOMPARE(texts.installedCount(), 0);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), cancelEn);
    }
};

QUILLMERE_TEST(TestToolkitTexts)
#include "tst_toolkittexts.moc"
