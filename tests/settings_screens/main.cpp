#include "SettingsFixture.h"

#include "gen_l10n/L10n.h"
#include "libso/Handler.h"

#include <QGuiApplication>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQml/qqml.h>

Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

int runAppearanceTests(int argc, char **argv);
int runLanguageTests(int argc, char **argv);
int runNotificationSettingsTests(int argc, char **argv);
int runAboutTests(int argc, char **argv);
int runFaqTests(int argc, char **argv);
int runDebugTests(int argc, char **argv);

SettingsCore &core()
{
    static SettingsCore c;
    return c;
}

ScreenHarness &harness()
{
    static ScreenHarness *h = new ScreenHarness; // lives until the process ends
    return *h;
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    setHandler(&core().fake);
    L10n::instance().setLocaleCode(QStringLiteral("en"));
    qmlRegisterSingletonInstance("Quillmere", 1, 0, "L10n", &L10n::instance());
    if (!harness().load()) {
        qCritical("the test window did not load");
        return 1;
    }
    int failed = 0;
    failed += runAppearanceTests(argc, argv);
    failed += runLanguageTests(argc, argv);
    failed += runNotificationSettingsTests(argc, argv);
    failed += runAboutTests(argc, argv);
    failed += runFaqTests(argc, argv);
    failed += runDebugTests(argc, argv);
    return failed;
}
