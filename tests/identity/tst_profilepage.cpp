/*
 * Drives the profile tab through its QML page and its ProfilePageState on a SecurityFixture window
 * that is opened before each test and closed after it. initTestCase hashes one PIN and swaps the
 * URL launcher for a lambda that records each URL in `opened`, so a download link can be checked
 * without leaving the test. init resets the current user, the app version and that list. Each test
 * clicks items found by object name and then waits on the top page's name, toasts, the clipboard
 * or the fake store's account fields. The PIN and update tests steer the page by writing the fake
 * store and emitting global events, and tests that change the locale, theme or home gate restore
 * them.
 */
#include "SecurityFixture.h"

#include <QScopeGuard>
#include "TestRegistry.h"
#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "services/AuthService.h"
#include "identity/ProfilePageState.h"
#include "models/QrPayload.h"
#include "gen_l10n/L10n.h"
#include "identity/security/PinBiometricPageState.h"
#include "shell/HomeRouter.h"
#include "theme/Theme.h"
#include "shell/RavoloAppState.h"
#include "ui/Navigation.h"
#include "platform/UrlOpener.h"
#include "theme/Theme.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace PageTest;

namespace {

// Every user built here has the same id, so the header, the QR payload and the QR title can all be
// compared against that one literal. An omitted info is written as an empty string, and the header
// then drops the info line, as headerShowsTheUser checks.
User userNamed(const QString &nickname, const QString &info = {})
{
    Json j = Json::object();
    j["user_id"] = "7xQmZ4pRk2";
    j["nickname"] = nickname.toStdString();
    j["avatar_url"] = "";
    j["info"] = info.toStdString();
    return User::fromJson(j);
}

// Wraps the two update keys in a store envelope with status 0, the shape the fake gives back for
// the app-config call. For example, updateCheck passes "1.2.10" here, and against app version
// 1.2.3 that counts as newer.
Json configAnswer(const QString &latest, const QString &url)
{
    Json data = Json::object();
    data["macos_latest_version"] = latest.toStdString();
    data["macos_download_url"] = url.toStdString();
    return FakeKvHandler::envelope(0, data);
}

} // namespace

// The profile tab as the user sees it: each entry opens its screen, the own
// QR code, the manual lock that follows the PIN, and the update check.
class TestProfilePage : public QObject
{
    Q_OBJECT
    // Tall enough for every entry without scrolling.
    SecurityFixture f {1200};
    // A QPointer, because cleanup closes the window and destroys the page with its state; the
    // pointer then reads null instead of dangling into the next test.
    QPointer<ProfilePageState> state;
    QString pinHash;
    // Filled by the launcher lambda that initTestCase installs, and emptied in init, so each test
    // sees only the URLs it opened itself.
    QList<QUrl> opened;

    // Opens ProfilePage on the fixture's root stack and finds its state object through the page's
    // object name and the state's name.
    void open()
    {
        state = f.open<ProfilePageState>(
            QStringLiteral("ProfilePage"), QStringLiteral("profilePage"), QStringLiteral("profileState"));
        QVERIFY(state);
    }
    QQuickItem *tile(const QString &name) { return f.item(name); }

private slots:
    void initTestCase()
    {
        f.setUp();
        // Hashed once per run. Tests that need the lock tile insert this hash into the fake
        // account as pinHash and remove it again when they finish.
        pinHash = AuthService::hashPin(QStringLiteral("135790"));
        // Returning true reports the launch as successful, so the page treats the download link as
        // opened.
        UrlOpener::setLauncher([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    void cleanupTestCase()
    {
        // Resets the launcher and the current user, so neither outlives this class.
        UrlOpener::setLauncher(nullptr);
        Global::setCurrentUser(std::nullopt);
        f.tearDown();
    }
    void init()
    {
        f.openWindow();
        Global::setCurrentUser(userNamed(QStringLiteral("Aiko"), QStringLiteral("Hiking on weekends")));
        // A fixed version, so updateCheck's rows have a known baseline: "1.2.10" is newer than
        // 1.2.3, and "1.1.9" is older.
        Global::appVersion = QStringLiteral("1.2.3");
        opened.clear();
    }
    void cleanup() { f.closeWindow(); }

    void entriesOpenTheirScreens_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("page");
        // Each row pairs an entry's object name with the objectName of the page it must push.
        QTest::newRow("header card") << "profileHeaderCard" << "editProfilePage";
        QTest::newRow("my QR code") << "myQrTile" << "qrDisplayPage";
        QTest::newRow("general") << "generalTile" << "appearancePage";
        QTest::newRow("account and security") << "accountSecurityTile" << "accountSecurityPage";
        QTest::newRow("notifications") << "notificationsTile" << "notificationSettingsPage";
        QTest::newRow("language") << "languageTile" << "languageSettingsPage";
        QTest::newRow("about") << "aboutTile" << "aboutPage";
        QTest::newRow("faq") << "faqTile" << "faqPage";
    }
    void entriesOpenTheirScreens()
    {
        QFETCH(QString, entry);
        QFETCH(QString, page);
        open();
        QQuickItem *target = tile(entry);
        QVERIFY2(target, qPrintable(entry));
        click(target);
        QTRY_COMPARE(f.currentPageName(), page);
        // Three pages: the stack's first page, the profile page, and the pushed screen. If the
        // entry replaced the profile page instead of pushing, the depth would be two.
        QCOMPARE(Navigation::depth(f.rootStack), 3);
    }

    // The entry and the screen it opens read the same, in every language.
    void securityEntryReadsAsItsScreen_data()
    {
        QTest::addColumn<QString>("language");
        // One row per locale code, six in all, covering every language the other locale rows in
        // these tests use.
        for (const char *code : {"en", "es", "ja", "ko", "zh", "zh_TW"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void securityEntryReadsAsItsScreen()
    {
        QFETCH(QString, language);
        // The locale is set before open() so that the page builds its texts in that language. The
        // guard puts English back even when a check returns early.
        L10n::instance().setLocaleCode(language);
        const auto restore = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        open();
        QQuickItem *target = tile(QStringLiteral("accountSecurityTile"));
        QVERIFY(target);
        const QString entry = target->property("title").toString();
        // The expected text comes from the translator of the current locale rather than from a
        // literal, so each row checks that the same key is used, not a fixed wording.
        QCOMPARE(entry, L10n::instance().tr().accountSecurity());
        click(target);
        QTRY_COMPARE(f.currentPageName(), QStringLiteral("accountSecurityPage"));
        QQuickItem *title = nullptr;
        // The assignment inside QTRY_VERIFY is retried until the pushed page has built a visible
        // title.
        QTRY_VERIFY((title = findVisible(Navigation::currentPage(f.rootStack), QStringLiteral("pageTitle"))));
        QCOMPARE(title->property("text").toString(), entry);
    }

    // A screen opened from here whose content scrolls rises its header over what scrolls
    // under it in the light theme (a shadow along its lower edge), flat again back at the
    // top; in the dark theme it stays flat.
    void headerRisesOverScrolledContent_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("page");
        QTest::newRow("about") << "aboutTile" << "aboutPage";
        QTest::newRow("language") << "languageTile" << "languageSettingsPage";
        QTest::newRow("faq") << "faqTile" << "faqPage";
        QTest::newRow("notifications") << "notificationsTile" << "notificationSettingsPage";
        QTest::newRow("general") << "generalTile" << "appearancePage";
    }
    void headerRisesOverScrolledContent()
    {
        QFETCH(QString, entry);
        QFETCH(QString, page);
        // Starts in the light theme, because only that theme raises the header.
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
        // Puts the system theme and the tall window back, and waits for the stack to follow, so
        // that the next row opens at full height.
        auto restore = qScopeGuard([this] {
            Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
            f.window->setHeight(1200);
            QTRY_COMPARE(f.rootStack->height(), 1200.0);
        });
        open();
        click(tile(entry));
        QTRY_COMPARE(f.currentPageName(), page);
        // Short enough for every one of these screens to scroll.
        f.window->setHeight(260);
        QQuickItem *shown = Navigation::currentPage(f.rootStack);
        // The window resize reaches the page's layout asynchronously, so the test waits until the
        // page fits the new height.
        QTRY_VERIFY(shown->height() <= 260);
        QQuickItem *header = nullptr;
        QTRY_VERIFY((header = findItem(shown, QStringLiteral("pageHeader"))));
        QQuickItem *shadow = findItem(header, QStringLiteral("appBarShadow"));
        QVERIFY(shadow);
        // Before any scrolling, the header is flat: its shadow is hidden and its elevation is 0.
        QVERIFY(!shadow->isVisible());
        QCOMPARE(header->property("elevation").toReal(), 0.0);

        // The wheel lands three quarters of the way down the window, below the header, so the
        // event reaches the scrolling content and not the bar.
        const QPoint middle(f.window->width() / 2, f.window->height() * 3 / 4);
        auto wheel = [&](int steps) {
            // The vertical angle delta is steps × 120, where 120 is one wheel notch. wheel(-3)
            // therefore sends −360, which scrolls the content down by three notches.
            QWheelEvent event(middle, f.window->mapToGlobal(middle), QPoint(), QPoint(0, steps * 120),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(f.window, &event);
        };
        wheel(-3);
        QTRY_VERIFY(shadow->isVisible());
        // Once the content has scrolled, the header reports an elevation of 0.5.
        QCOMPARE(header->property("elevation").toReal(), 0.5);
        // The shadow lies over the content along the bar's lower edge.
        QCOMPARE(shadow->mapToScene(QPointF(0, 0)).y(), header->mapToScene(QPointF(0, header->height())).y());
        // The header exposes the view it watches as its flickable property, and the test scrolls
        // that same view back later.
        auto *flick = header->property("flickable").value<QQuickItem *>();
        QVERIFY(flick);
        // Waits for the scroll to settle, so that the screenshot and the theme checks below do not
        // run during the motion.
        QTRY_VERIFY(!flick->property("moving").toBool());
        if (entry == QLatin1String("aboutTile") || entry == QLatin1String("languageTile"))
            screenshotThemesAndJapanese(f.window, QStringLiteral("scrolled-header-") + page);
        // Still scrolled, but in the dark theme the header goes flat. Switching back to light then
        // shows that the shadow depends on both the theme and the scroll position.
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::dark);
        QTRY_VERIFY(!shadow->isVisible());
        QCOMPARE(header->property("elevation").toReal(), 0.0);
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
        QTRY_VERIFY(shadow->isVisible());
        // Back at the top.
        flick->setProperty("contentY", flick->property("originY"));
        QTRY_VERIFY(!shadow->isVisible());
        QCOMPARE(header->property("elevation").toReal(), 0.0);
    }

    // The General tile says the theme setting: following the system reads so, whatever the
    // system shows now.
    void generalTileSaysTheThemeSetting_data()
    {
        // The int becomes a ThemeMode. The rows use 0 for following the system, 1 for dark and 2
        // for light.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<QString>("subtitle");
        // The expected subtitles are read from the translator while the rows are built, in
        // whatever locale is current at that moment.
        QTest::newRow("follow, system dark") << 0 << true << L10n::instance().tr().themeFollowSystem();
        QTest::newRow("follow, system light") << 0 << false << L10n::instance().tr().themeFollowSystem();
        QTest::newRow("dark") << 1 << false << L10n::instance().tr().themeDark();
        QTest::newRow("light") << 2 << true << L10n::instance().tr().themeLight();
    }
    void generalTileSaysTheThemeSetting()
    {
        QFETCH(int, mode);
        QFETCH(bool, systemDark);
        QFETCH(QString, subtitle);
        Theme &theme = Theme::instance();
        // Captures the theme mode and the system flag, so the guard can put both back after each
        // row.
        const auto before = KVStorePublic::ThemeMode(theme.themeMode());
        const bool systemBefore = theme.systemDark();
        const auto restore = qScopeGuard([&] {
            theme.setThemeMode(before);
            theme.setSystemDark(systemBefore);
        });
        // The system flag is set before the mode. In both "follow" rows, the subtitle must stay
        // the follow-system text whatever the flag says.
        theme.setSystemDark(systemDark);
        theme.setThemeMode(KVStorePublic::ThemeMode(mode));
        open();
        QTRY_COMPARE(findItem(tile(QStringLiteral("generalTile")), QStringLiteral("tileSubtitle"))
                         ->property("text")
                         .toString(),
            subtitle);
    }

    void headerShowsTheUser()
    {
        open();
        QCOMPARE(f.item(QStringLiteral("profileNickname"))->property("text").toString(),
            QStringLiteral("Aiko"));
        QCOMPARE(f.item(QStringLiteral("profileInfo"))->property("text").toString(),
            QStringLiteral("Hiking on weekends"));
        QCOMPARE(f.item(QStringLiteral("profileUserId"))->property("text").toString(),
            QStringLiteral("7xQmZ4pRk2"));
        // The copy button puts the user id on the clipboard and raises the toast compared below.
        click(f.item(QStringLiteral("copyUserIdButton")));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("7xQmZ4pRk2"));
        QCOMPARE(f.toastText(), QStringLiteral("Public key copied"));
        // A new profile shows without reopening the tab.
        Global::setCurrentUser(userNamed(QStringLiteral("Aiko M.")));
        // Emitting this event is what makes the page read the current user again; the test does
        // not reopen the page.
        emitGlobalEvent(GlobalEventType::uiProfileUpdate);
        QTRY_COMPARE(f.item(QStringLiteral("profileNickname"))->property("text").toString(),
            QStringLiteral("Aiko M."));
        // The new user has no info, so the info item is removed altogether rather than left with
        // empty text.
        QTRY_VERIFY(!f.item(QStringLiteral("profileInfo")));
    }

    void myQrCodeCarriesTheUserPayload_data()
    {
        QTest::addColumn<QString>("nickname");
        QTest::addColumn<QString>("title");
        QTest::newRow("named") << "Aiko" << "Aiko";
        // With an empty nickname, the QR screen's title falls back to the user id.
        QTest::newRow("no nickname: the id") << "" << "7xQmZ4pRk2";
    }
    void myQrCodeCarriesTheUserPayload()
    {
        QFETCH(QString, nickname);
        QFETCH(QString, title);
        Global::setCurrentUser(userNamed(nickname));
        open();
        click(tile(QStringLiteral("myQrTile")));
        QTRY_COMPARE(f.currentPageName(), QStringLiteral("qrDisplayPage"));
        QQuickItem *qr = Navigation::currentPage(f.rootStack);
        // The payload carries only the type and the user id, serialized compactly. The nickname is
        // not in it.
        QCOMPARE(qr->property("qrData").toString(),
            QStringLiteral(R"({"type":"user","user_id":"7xQmZ4pRk2"})"));
        QCOMPARE(qr->property("title").toString(), title);
        QCOMPARE(qr->property("isGroup").toBool(), false);
    }

    void myQrCodeWithoutAUserSaysSo()
    {
        // With no current user, the QR entry shows a toast and pushes nothing, so the profile page
        // stays on top.
        Global::setCurrentUser(std::nullopt);
        open();
        click(tile(QStringLiteral("myQrTile")));
        QCOMPARE(f.toastText(), QStringLiteral("Not Logged In"));
        QCOMPARE(f.currentPageName(), QStringLiteral("profilePage"));
    }

    void lockAppFollowsThePinAndLocksAtOnce()
    {
        open();
        // With no pinHash in the account, the lock tile is absent.
        QVERIFY(!tile(QStringLiteral("lockAppTile")));
        f.fake.account.insert(QStringLiteral("pinHash"), Json(pinHash.toStdString()));
        // The page rereads the PIN state only on this event, so the store write alone does not
        // show the tile.
        emitGlobalEvent(GlobalEventType::authPinChanged);
        QTRY_VERIFY(tile(QStringLiteral("lockAppTile")));
        // Set to true first, so that the check below shows that the tap itself cleared it.
        AuthService::unlockedInForeground = true;
        click(tile(QStringLiteral("lockAppTile")));
        QTRY_COMPARE(f.currentPageName(), QStringLiteral("lockScreenPage"));
        QVERIFY(AuthService::lockScreenVisible);
        QVERIFY(!AuthService::unlockedInForeground);
        // Kept in the store, so that a restart still locks.
        QCOMPARE(f.fake.account.value(QStringLiteral("manuallyLocked")), Json(true));
        // lastUnlockTimeMs is written as 0, and shouldLock then reads true from the store.
        QCOMPARE(f.fake.account.value(QStringLiteral("lastUnlockTimeMs")), Json(0));
        QVERIFY(AuthService::shouldLock());
        // Popping the lock screen clears lockScreenVisible.
        Navigation::popPage(Navigation::currentPage(f.rootStack), true);
        QTRY_VERIFY(!AuthService::lockScreenVisible);
        // Removing the hash and emitting the event again hides the tile and leaves the store
        // without a PIN for the tests that follow.
        f.fake.account.remove(QStringLiteral("pinHash"));
        emitGlobalEvent(GlobalEventType::authPinChanged);
        QTRY_VERIFY(!tile(QStringLiteral("lockAppTile")));
    }

    void manualLockHoldsALinkFromTheTapUntilUnlocked()
    {
        open();
        f.fake.account.insert(QStringLiteral("pinHash"), Json(pinHash.toStdString()));
        emitGlobalEvent(GlobalEventType::authPinChanged);
        QTRY_VERIFY(tile(QStringLiteral("lockAppTile")));
        // With home ready, the router would open a link at once; any waiting seen below therefore
        // comes from the lock.
        HomeGate::instance().setHomeReady(true);
        // The root's router on this window's stack (the root state's other
        // duties, the window's lifecycle and keys, stay out of this test).
        RavoloAppState root;
        root.router().setRootStack(f.rootStack);
        // Counts the links that are actually opened, not merely received.
        QSignalSpy opened(&root, &RavoloAppState::deepLinkOpened);
        const QString link = QStringLiteral("quillmere://join?p=e30");

        click(tile(QStringLiteral("lockAppTile")));
        // The lock's writes are still under way: the link waits all the same.
        root.handleDeepLink(link);
        // The link is held as pending, not opened, while the lock is still being set.
        QCOMPARE(root.pendingLink(), link);
        QTRY_COMPARE(f.currentPageName(), QStringLiteral("lockScreenPage"));
        // Lets queued work run. The link must still be pending and unopened afterwards.
        QCoreApplication::processEvents();
        QCOMPARE(root.pendingLink(), link);
        QCOMPARE(opened.size(), 0);

        // Unlocking releases the link: the pending value empties, the link opens exactly once, and
        // the join preview is shown.
        Navigation::popPage(Navigation::currentPage(f.rootStack), true);
        QTRY_VERIFY(!AuthService::lockScreenVisible);
        QTRY_VERIFY(root.pendingLink().isEmpty());
        QCOMPARE(opened.size(), 1);
        QTRY_COMPARE(f.currentPageName(), QStringLiteral("joinGroupPreviewPage"));
        // Resets the home gate and the PIN, so later tests start unlocked with no lock tile.
        HomeGate::instance().setHomeReady(false);
        f.fake.account.remove(QStringLiteral("pinHash"));
        emitGlobalEvent(GlobalEventType::authPinChanged);
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        // "1.2.10" is newer than "1.2.3" because the parts compare as numbers: 3 is less than 10,
        // whereas as text "3" would sort after "1".
        QTest::newRow("numbers, not text") << "1.2.3" << "1.2.10" << -1;
        QTest::newRow("missing part is 0") << "1.2" << "1.2.0" << 0;
        QTest::newRow("suffix reads as 0") << "2.0.0-beta" << "2.0.0" << 0;
        QTest::newRow("fourth part ignored") << "1.2.3.9" << "1.2.3" << 0;
        QTest::newRow("newer major") << "3.0" << "2.9.9" << 1;
        QTest::newRow("empty") << "" << "0.0.1" << -1;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        // compareVersions may return any int. Only its sign is checked, so, for example, −8
        // reduces to (0) − (1) = −1.
        const int c = ProfilePageState::compareVersions(a, b);
        QCOMPARE((c > 0) - (c < 0), sign);
    }

    void updateCheck_data()
    {
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("newer") << "1.2.10" << true << "v1.2.10 available";
        QTest::newRow("same") << "1.2.3" << false << "Version: 1.2.3";
        QTest::newRow("older") << "1.1.9" << false << "Version: 1.2.3";
        QTest::newRow("no configuration") << "" << false << "Version: 1.2.3";
    }
    void updateCheck()
    {
        QFETCH(QString, latest);
        QFETCH(bool, offered);
        QFETCH(QString, subtitle);
        // The app-config call gets a configuration only when the row gives a version. Every other
        // call, and the "no configuration" row, gets a status-1 envelope.
        f.fake.onAsyncAnswer = [latest](const QString &method, const QString &) {
            if (method == QLatin1String(M::System::appConfig.name) && !latest.isEmpty())
                return std::optional<Json>(configAnswer(latest, QStringLiteral("https://example.org/get")));
            return std::optional<Json>(FakeKvHandler::envelope(1));
        };
        open();
        // The silent check already runs when the page opens, so the subtitle is compared before
        // any click.
        QQuickItem *updates = tile(QStringLiteral("checkUpdatesTile"));
        // The silent check on opening shows the newer version on the tile.
        QTRY_COMPARE(findItem(updates, QStringLiteral("tileSubtitle"))->property("text").toString(),
            subtitle);
        // The spy is attached before the click, so a finish signalled during the click is not
        // missed.
        QSignalSpy finished(state.data(), &ProfilePageState::updateCheckFinished);
        click(updates);
        QVERIFY(finished.wait(3000));
        // Looked up anywhere in the window, not only in the page, because the download control
        // need not be a child of the page.
        QQuickItem *download = f.anywhere(QStringLiteral("updateDownload"));
        QCOMPARE(download != nullptr, offered);
        if (!offered) {
            // With no newer version, the click shows this toast and offers no download.
            QCOMPARE(f.toastText(), QStringLiteral("You're up to date"));
            return;
        }
        click(download);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first(), QUrl(QStringLiteral("https://example.org/get")));
        // Opening the download link goes through the launcher and leaves the profile page on top.
        QCOMPARE(f.currentPageName(), QStringLiteral("profilePage"));
    }

    // The update tile's subtitle follows a change of language while the tab is open.
    void updateSubtitleFollowsTheLanguage()
    {
        // Every call fails with status 1, so no update is found and the subtitle stays the version
        // label.
        f.fake.onAsyncAnswer = [](const QString &, const QString &) {
            return std::optional<Json>(FakeKvHandler::envelope(1));
        };
        open();
        QQuickItem *subtitle = findItem(tile(QStringLiteral("checkUpdatesTile")), QStringLiteral("tileSubtitle"));
        QVERIFY(subtitle);
        const auto restore = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        const QString english = L10n::instance().tr().versionLabel(Global::appVersion);
        QTRY_COMPARE(subtitle->property("text").toString(), english);
        L10n::instance().setLocaleCode(QStringLiteral("ja"));
        const QString japanese = L10n::instance().tr().versionLabel(Global::appVersion);
        // The check only means something if the Japanese label differs from the English one.
        QVERIFY(japanese != english);
        QTRY_COMPARE(subtitle->property("text").toString(), japanese);
    }

    // Pictures for people to look at: every security screen in both themes,
    // English and Japanese (run under Xvfb with QUILLMERE_SCREENSHOT_DIR).
    void pictures_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::newRow("en-light") << "en" << false;
        QTest::newRow("en-dark") << "en" << true;
        QTest::newRow("ja-light") << "ja" << false;
        QTest::newRow("ja-dark") << "ja" << true;
    }
    void pictures()
    {
        // Runs only when the screenshot directory variable is set; otherwise the test is skipped.
        if (qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR"))
            QSKIP("QUILLMERE_SCREENSHOT_DIR is not set");
        QFETCH(QString, language);
        QFETCH(bool, dark);
        // The row tag, for example "en-dark", is appended to each file name.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        f.window->resize(420, 860);
        L10n::instance().setLocaleCode(language);
        Theme::instance().setThemeMode(
            dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        // With a PIN hash in the account, the screens are pictured with a PIN set.
        f.fake.account.insert(QStringLiteral("pinHash"), Json(pinHash.toStdString()));
        f.fake.onAsyncAnswer = [](const QString &method, const QString &) {
            // Latest version 1.3.0 with an empty download URL; against 1.2.3 that is newer, so the
            // profile picture shows an update on offer.
            if (method == QLatin1String(M::System::appConfig.name))
                return std::optional<Json>(configAnswer(QStringLiteral("1.3.0"), QString()));
            if (method == QLatin1String(M::Account::prekeyInfo.name)) {
                Json record = Json::object();
                record["public_key_hex"] = "3f9a0c52e17b44d8a6c1f0e29b7d5a3c8e4f1b6d2a9c7e0f5b3d8a1c6e2f4b90";
                // The creation time is three hours ago: 3 × 3600 × 1000 = 10 800 000 ms before
                // now.
                record["create_time"] = QDateTime::currentMSecsSinceEpoch() - 3 * 3600 * 1000;
                return std::optional<Json>(FakeKvHandler::envelope(0, record));
            }
            return std::optional<Json>(FakeKvHandler::envelope(0));
        };
        // Each shot returns to the first page, pushes the component, and waits for its name and
        // for the stack to stop being busy, so no transition is captured mid-way.
        auto shoot = [&](const QString &component, const QString &pageName, const QString &name) {
            Navigation::popToFirst(f.rootStack);
            QTRY_COMPARE(Navigation::depth(f.rootStack), 1);
            follow(Navigation::pushOnStack(f.rootStack, PageSpec {component, {}}));
            QTRY_COMPARE(f.currentPageName(), pageName);
            QTRY_VERIFY(!f.rootStack->property("busy").toBool());
            screenshot(f.window, name + QStringLiteral("-") + tag);
        };
        shoot(QStringLiteral("ProfilePage"), QStringLiteral("profilePage"), QStringLiteral("profile"));
        // Tapped on the profile page that was just pictured.
        click(tile(QStringLiteral("myQrTile")));
        QTRY_COMPARE(f.currentPageName(), QStringLiteral("qrDisplayPage"));
        screenshot(f.window, QStringLiteral("qr-display-") + tag);
        shoot(QStringLiteral("AccountSecurityPage"), QStringLiteral("accountSecurityPage"),
            QStringLiteral("account-security"));
        // The delete dialog opens over the account security page, and is pictured there.
        click(f.item(QStringLiteral("deleteAccountTile")));
        screenshot(f.window, QStringLiteral("delete-account-dialog-") + tag);
        shoot(QStringLiteral("PinBiometricPage"), QStringLiteral("pinBiometricPage"),
            QStringLiteral("pin-settings"));
        auto *pin = Navigation::currentPage(f.rootStack)->findChild<PinBiometricPageState *>();
        QVERIFY(pin);
        // Opens the change-PIN dialog directly through the page's state.
        pin->showPinDialog(int(PinBiometricPageState::PinDialog::ChangePin));
        screenshot(f.window, QStringLiteral("pin-change-dialog-") + tag);
        shoot(QStringLiteral("EditProfilePage"), QStringLiteral("editProfilePage"),
            QStringLiteral("edit-profile"));
        shoot(QStringLiteral("ScanQrPage"), QStringLiteral("scanQrPage"), QStringLiteral("scan-qr"));
        // Restores the stack, English and the light theme, because this test sets them without a
        // guard.
        Navigation::popToFirst(f.rootStack);
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
    }
};

QUILLMERE_TEST(TestProfilePage)

#include "tst_profilepage.moc"
