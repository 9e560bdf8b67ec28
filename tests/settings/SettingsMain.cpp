#include "SettingsFixture.h"
#include "TestRegistry.h"

#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"

#include <QQuickStyle>
#include <QtQml/qqml.h>


FakeKvHandler &core()
{
    static FakeKvHandler c;
    // Every other call succeeds.
    static const bool scripted = [] {
        c.onCall = [](const QString &, const QString &) { return FakeKvHandler::envelope(0); };
        c.onAsyncAnswer = [](const QString &, const QString &) {
            Json done = FakeKvHandler::envelope(0);
            done["data"] = nullptr;
            return std::optional<Json>(done);
        };
        return true;
    }();
    Q_UNUSED(scripted);
    return c;
}

// Made on first use, freed by the finish step while the application object still exists
// (never by a static destructor, which runs after it).
static ScreenHarness *harnessInstance = nullptr;

ScreenHarness &harness()
{
    if (!harnessInstance)
        harnessInstance = new ScreenHarness;
    return *harnessInstance;
}

// With QUILLMERE_SCREENSHOT_DIR set: a picture of each screen, light and
// dark, in English and Japanese, for people to look at.
static void takeScreenshots()
{
    if (qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR"))
        return;
    ScreenHarness &h = harness();
    // The tests' last capsule goes away once its time is up (the pictures show none).
    if (!QTest::qWaitFor([] { return currentCapsule() == nullptr; }, 10000))
        qWarning("a capsule is still shown");
    core().reset();
    core().syncAnswers.insert(nameOf(M::System::buildInfo),
        Json {{"code", 0}, {"data", {{"commit", "4f2c9e1"}}}});
    core().syncAnswers.insert(nameOf(M::System::debugRoutes),
        Json {{"code", 0},
            {"data",
                {{"address", "127.0.0.1:8765"}, {"password", "pw-1234"},
                    {"routes",
                        {{{"name", "Logs"}, {"url", "http://127.0.0.1:8765/logs"}},
                            {{"name", "State"}, {"url", "http://127.0.0.1:8765/state"}}}}}}});
    core().account.insert(QStringLiteral("notificationsEnabled"), Json(false));
    const struct
    {
        const char *file;
        const char *name;
    } screens[] = {{"AppearancePage", "appearance"}, {"LanguageSettingsPage", "language"},
        {"NotificationSettingsPage", "notifications"}, {"AboutPage", "about"},
        {"FaqPage", "faq"}, {"DebugPage", "debug"}};
    for (const char *code : {"en", "ja"}) {
        for (int mode : {2, 1}) {
            core().publicStore.insert(QStringLiteral("themeMode"), Json(mode));
            core().publicStore.insert(QStringLiteral("language"), Json(code));
            emitGlobalEvent(GlobalEventType::uiLanguageUpdate);
            emitGlobalEvent(GlobalEventType::uiThemeUpdate);
            for (const auto &s : screens) {
                QQuickItem *page = h.push(QString::fromLatin1(s.file));
                if (!page)
                    continue;
                if (QLatin1String(s.name) == QLatin1String("faq")) {
                    for (int i : {0, 11}) {
                        QQuickItem *q = findItem(findItem(page, QStringLiteral("faqItem%1").arg(i)),
                            QStringLiteral("question"));
                        QMetaObject::invokeMethod(q, "clicked");
                    }
                }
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

// The settings screens run as the application runs: Material style, the fake
// core behind the bridge, English texts and a test window.
static int setUpSettingsScreens()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    setHandler(&core());
    L10n::instance().setLocaleCode(QStringLiteral("en"));
    if (!harness().load()) {
        qCritical("the test window did not load");
        return 1;
    }
    return 0;
}
QUILLMERE_TEST_SETUP(setUpSettingsScreens)

static int finishSettingsScreens()
{
    takeScreenshots();
    delete harnessInstance;
    harnessInstance = nullptr;
    return 0;
}
QUILLMERE_TEST_FINISH(finishSettingsScreens)
