/*
 * Checks language switching from two sides. A QML component bound to a registered singleton must
 * re-evaluate every binding in place as setLocaleCode walks through supportedLocales(). Direct
 * calls must succeed, emit languageChanged only on a real change, refuse unsupported codes with a
 * warning, and take the language from a setting or, when that is empty, from the LANGUAGE
 * variable. The member _l10n is used only by the QML slot; the other slots build their own
 * instance.
 */
#include "L10nTestSupport.h"
#include "TestRegistry.h"

#include "gen_l10n/L10n.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestL10nView : public QObject
{
    Q_OBJECT

private slots:
    // Registers the member as the L10n singleton of the test module, version 1.0. It runs before
    // any slot, and the member outlives every engine those slots create, so the registered pointer
    // stays valid while QML uses it.
    void initTestCase() { qmlRegisterSingletonInstance("QuillmereL10nTest", 1, 0, "L10n", &_l10n); }

    // An open view shows the new language in place: the same items, every binding evaluated
    // again, plain messages, messages with arguments and renamed keys alike.
    void viewFollowsTheLanguage()
    {
        // Declared before the component and the root object, so on leaving the slot the root
        // object is destroyed first and the engine last.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QuillmereL10nTest

Item {
    property string plain: L10n.tr.cancel
    property string withText: L10n.tr.loadFailed("E")
    property string withNumber: L10n.tr.minutesAgo(1234)
    property string renamed: L10n.tr.delete_
    property string code: L10n.localeCode
    Text { objectName: "label"; text: L10n.tr.groups }
}
)",
            QUrl::fromLocalFile(u"L10nView.qml"_s));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        const std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *label = root->findChild<QQuickItem *>(u"label"_s);
        QVERIFY(label);
        // Spying starts only after creation, so the first evaluation of the binding is not
        // counted; only the switches made in the loop below are.
        QSignalSpy changes(label, SIGNAL(textChanged(QString)));

        // Starts from a known language so that previous holds the text the label shows before the
        // first switch.
        QVERIFY(_l10n.setLocaleCode(u"en"_s));
        QString previous = label->property("text").toString();
        int expectedChanges = 0;
        for (const LocaleTag &locale : supportedLocales()) {
            QVERIFY(_l10n.setLocaleCode(locale.code()));
            const AppLocalizations &table = lookupAppLocalizations(locale);
            QCOMPARE(root->property("code").toString(), locale.code());
            QCOMPARE(root->property("plain").toString(), table.cancel());
            QCOMPARE(root->property("withText").toString(), table.loadFailed(u"E"_s));
            QCOMPARE(root->property("withNumber").toString(), table.minutesAgo(1234));
            QCOMPARE(root->property("renamed").toString(), table.delete_());
            QCOMPARE(label->property("text").toString(), table.groups());
            // Finding the same item shows that switching re-evaluates the bindings rather than
            // rebuilding the view.
            QCOMPARE(root->findChild<QQuickItem *>(u"label"_s), label);
            // Neighbouring tables with equal texts give no signal, so only a real difference is
            // counted: with texts A, A, B after an English A, the loop expects one change.
            if (table.groups() != previous)
                ++expectedChanges;
            previous = table.groups();
        }
        // The label changed exactly when its text did.
        QCOMPARE(changes.count(), expectedChanges);
        if (missingTables().size() < 5)
            QVERIFY(expectedChanges > 0);
    }

    void languageChangedOnlyOnAChange()
    {
        L10n l10n;
        QSignalSpy changed(&l10n, &L10n::languageChanged);
        // A new instance starts on en, so setting en again succeeds yet must emit nothing.
        QCOMPARE(l10n.localeCode(), u"en"_s);
        QVERIFY(l10n.setLocaleCode(u"en"_s));
        QCOMPARE(changed.count(), 0);
        QVERIFY(l10n.setLocaleCode(u"zh_TW"_s));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(l10n.tr().localeCode(), u"zh_TW"_s);
        // The comparison is by address, so both sides must be one shared table object for zh-TW
        // rather than equal copies.
        QCOMPARE(&l10n.tr(), &lookupAppLocalizations({u"zh"_s, {}, u"TW"_s}));
        // The L10nMessages behind trObject() must hold that same table object.
        QCOMPARE(&static_cast<L10nMessages *>(l10n.trObject())->table(), &l10n.tr());
        QCOMPARE(l10n.tr().systemTemplate(u"msgCallBusy"),
            lookupAppLocalizations({u"zh"_s, {}, u"TW"_s}).msgCallBusy());
    }

    // Codes that must be refused: a language with no table, zh-TW written with a hyphen instead of
    // an underscore, a null string, and a supported code in the wrong case.
    void unsupportedCodeChangesNothing_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("fr") << u"fr"_s;
        QTest::newRow("zh-TW") << u"zh-TW"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("upper case") << u"EN"_s;
    }

    void unsupportedCodeChangesNothing()
    {
        QFETCH(QString, code);
        L10n l10n;
        // Starts from ja so that an unchanged state can be told apart from the default en.
        QVERIFY(l10n.setLocaleCode(u"ja"_s));
        QSignalSpy changed(&l10n, &L10n::languageChanged);
        // The refusal must log a warning matching this pattern; QtTest fails the slot if the
        // warning does not arrive.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"no message table"_s));
        QVERIFY(!l10n.setLocaleCode(code));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(l10n.localeCode(), u"ja"_s);
    }

    void languageSettingUsesTheSystemWhenEmpty()
    {
        // Saves both the value and whether the variable existed, so an unset variable is unset
        // again rather than left empty.
        const QByteArray saved = qgetenv("LANGUAGE");
        const bool wasSet = qEnvironmentVariableIsSet("LANGUAGE");
        // fr has no table, so the empty setting should fall through to the second entry, ko.
        qputenv("LANGUAGE", "fr_FR:ko_KR");
        L10n l10n;
        l10n.applyLanguageSetting(QString());
        const QString followed = l10n.localeCode();
        l10n.applyLanguageSetting(u"zh_TW"_s);
        const QString chosen = l10n.localeCode();
        // An unsupported explicit setting gives en, not the system's ko.
        l10n.applyLanguageSetting(u"fr"_s);
        const QString unknown = l10n.localeCode();
        // The environment is restored before any comparison, because a failing QCOMPARE returns
        // from the slot and would skip the restore.
        if (wasSet)
            qputenv("LANGUAGE", saved);
        else
            qunsetenv("LANGUAGE");
        QCOMPARE(followed, u"ko"_s);
        QCOMPARE(chosen, u"zh_TW"_s);
        QCOMPARE(unknown, u"en"_s);
    }

private:
    L10n _l10n;
};

QUILLMERE_TEST(TestL10nView)

#include "TestL10nView.moc"
