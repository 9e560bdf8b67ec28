/*
 * Runs every settings-screen test class in one process, against a single window and a single fake
 * core. main sets the Material style, installs the fake core's handler, starts in English and
 * registers the L10n singleton for QML before loading the harness window. Each run function then
 * executes one test class, and the failure counts are summed into the exit code. core() and
 * harness() hand out process-wide instances shared by every class, so each class resets the core
 * and pops pages itself. Screenshots, when enabled, are taken after all the tests.
 */
#include "SettingsFixture.h"

#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"

#include <QGuiApplication>
#include <QQuickStyle>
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
    // A function-local static, built on first use and shared by every test class.
    static SettingsCore c;
    return c;
}

ScreenHarness &harness()
{
    static ScreenHarness *h = new ScreenHarness; // lives until the process ends
    return *h;
}

// With QUILLMERE_SCREENSHOT_DIR set: a picture of each screen, light and
// dark, in English and Japanese, for people to look at.
static void takeScreenshots()
{
    if (qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR"))
        return;
    ScreenHarness &h = harness();
    QTest::qWait(3500); // the tests' last capsule goes away
    core().reset();
    // Fixed answers keyed by call name, each with code 0 and a data payload, so the pictures show
    // the same data every run.
    core().syncAnswers.insert(QStringLiteral("system.goBuildInfo"),
        Json {{"code", 0}, {"data", {{"commit", "4f2c9e1"}}}});
    core().syncAnswers.insert(QStringLiteral("debug.routes"),
        Json {{"code", 0},
            {"data",
                {{"address", "127.0.0.1:8765"}, {"password", "pw-1234"},
                    {"routes",
                        {{{"name", "Logs"}, {"url", "http://127.0.0.1:8765/logs"}},
                            {{"name", "State"}, {"url", "http://127.0.0.1:8765/state"}}}}}}});
    // The master switch is stored off, so the notifications picture shows the disabled message
    // rows.
    core().account.insert(QStringLiteral("notificationsEnabled"), Json(false));
    const struct
    {
        const char *file;
        const char *name;
    } screens[] = {{"AppearancePage.qml", "appearance"}, {"LanguageSettingsPage.qml", "language"},
        {"NotificationSettingsPage.qml", "notifications"}, {"AboutPage.qml", "about"},
        {"FaqPage.qml", "faq"}, {"DebugPage.qml", "debug"}};
    for (const char *code : {"en", "ja"}) {
        // Modes 2 and 1 are light and dark, matching the file name chosen below.
        for (int mode : {2, 1}) {
            core().publicStore.insert(QStringLiteral("themeMode"), Json(mode));
            core().publicStore.insert(QStringLiteral("language"), Json(code));
            // Both events make the root apply the language and theme just stored before any page
            // is pushed.
            emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
            emitGlobalEvent(GlobalEventType::uiThemeUpdate);
            for (const auto &s : screens) {
                QQuickItem *page = h.push(QString::fromLatin1(s.file));
                // A page that fails to load is skipped and is not fatal.
                if (!page)
                    continue;
                if (QLatin1String(s.name) == QLatin1String("faq")) {
                    // Opens the first and last FAQ cards by invoking the clicked signal directly,
                    // without a mouse event.
                    for (int i : {0, 11}) {
                        QQuickItem *q = findItem(findItem(page, QStringLiteral("faqItem%1").arg(i)),
                            QStringLiteral("question"));
                        QMetaObject::invokeMethod(q, "clicked");
                    }
                }
                // Several event passes let the opened cards and theme changes settle before the
                // capture.
                for (int i = 0; i < 20; ++i)
                    QCoreApplication::processEvents();
                h.screenshot(QStringLiteral("%1-%2-%3")
                                 .arg(QLatin1String(s.name), QLatin1String(code),
                                     mode == 1 ? QStringLiteral("dark") : QStringLiteral("light")));
                h.popAll();
            }
        }
    }
}

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material")); // as the application runs
    // Set before any page loads, so every call reaches the fake core.
    setHandler(&core().fake);
    L10n::instance().setLocaleCode(QStringLiteral("en"));
    // Registered before the window loads, so QML can find the singleton.
    qmlRegisterSingletonInstance("Quillmere", 1, 0, "L10n", &L10n::instance());
    // Without the window no test can run, so the process exits with 1 at once.
    if (!harness().load()) {
        qCritical("the test window did not load");
        return 1;
    }
    // Each qExec returns its failure count, so the sum is the exit status and is zero only when
    // all tests pass.
    int failed = 0;
    failed += runAppearanceTests(argc, argv);
    failed += runLanguageTests(argc, argv);
    failed += runNotificationSettingsTests(argc, argv);
    failed += runAboutTests(argc, argv);
    failed += runFaqTests(argc, argv);
    failed += runDebugTests(argc, argv);
    takeScreenshots();
    return failed;
}
