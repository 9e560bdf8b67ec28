/*
 * Drives the appearance settings screen through the test harness and checks that its state object,
 * its QML items and the stored settings agree. Each case seeds values into the public or account
 * store, calls open() to push the page and find its AppearancePageState, then clicks items found
 * by object name and waits for writes, uiThemeUpdate events or writeFinished. init empties the
 * core and pins the system theme to light, so theme assertions start from a known state; cleanup
 * pops every page and returns the locale to English. Data-driven cases cover reading stored
 * values, theme tiles, switch rows, refused writes and translations, and two cases check the
 * readers of link preview and the home layout.
 */
#include "SettingsFixture.h"
#include "TestRegistry.h"

#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "settings/AppearancePageState.h"
#include "shell/HomePageState.h"
#include "theme/Theme.h"
#include "theme/ThemeData.h"
#include "ui/DesktopLayout.h"
#include "ui/Toast.h"

class TestAppearance : public QObject
{
    Q_OBJECT
    QQuickItem *page = nullptr;
    // Set by open(); every test calls open() before reading it, and each call replaces both page
    // and state.
    AppearancePageState *state = nullptr;

    // Pushes a fresh AppearancePage onto the harness window and finds its state by the object name
    // appearanceState.
    void open()
    {
        page = harness().push(QStringLiteral("AppearancePage"));
        QVERIFY(page);
        state = page->findChild<AppearancePageState *>(QStringLiteral("appearanceState"));
        QVERIFY(state);
    }
    // Finds the tile by name, then its selectionMark child; the tests treat a mark whose color has
    // alpha above zero as the selected tile.
    QQuickItem *mark(const char *tile)
    {
        return findItem(findItem(page, QString::fromLatin1(tile)), QStringLiteral("selectionMark"));
    }

private slots:
    void init()
    {
        // Reset per case so a value stored by one data row cannot leak into the next row's
        // expectations.
        core().reset();
        Theme::instance().setSystemDark(false);
        // Reload after pinning the system theme to light, so Theme is recomputed from the emptied
        // store before any page opens.
        Theme::instance().reload();
    }
    void cleanup()
    {
        harness().popAll();
        // Reset here too, because a failing check in textsFollowTheLanguage returns before that
        // test's own reset line.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }

    void storedValuesAreShown_data()
    {
        // A null Json means the key is left out of the store, which tests the defaults: mode 0
        // (system), link preview on, three columns on.
        QTest::addColumn<Json>("themeMode");
        QTest::addColumn<Json>("linkPreview");
        QTest::addColumn<Json>("threeColumn");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("layout");
        QTest::newRow("nothing stored: system, on, on")
            << Json() << Json() << Json() << 0 << true << true;
        // Stored mode 3 is not one of 1 (dark) or 2 (light), so the page shows 0 like an absent
        // value.
        QTest::newRow("mode 3 follows the system")
            << Json(3) << Json(1) << Json(true) << 0 << true << true;
        QTest::newRow("dark, preview 0, layout false")
            << Json(1) << Json(0) << Json(false) << 1 << false << false;
        QTest::newRow("light") << Json(2) << Json(1) << Json(true) << 2 << true << true;
        // A string where an integer is expected, a boolean for the preview flag and an integer for
        // the layout flag all fall back to defaults, so values of the wrong JSON kind are not
        // converted.
        QTest::newRow("wrong kinds read as defaults")
            << Json("1") << Json(false) << Json(0) << 0 << true << true;
    }
    void storedValuesAreShown()
    {
        QFETCH(Json, themeMode);
        QFETCH(Json, linkPreview);
        QFETCH(Json, threeColumn);
        if (!themeMode.is_null())
            core().publicStore.insert(QStringLiteral("themeMode"), themeMode);
        // The link preview flag lives in the account store while the other two keys live in the
        // public store, matching the Kv and PublicKv writers used below.
        if (!linkPreview.is_null())
            core().account.insert(QStringLiteral("setting:link_preview_enabled"), linkPreview);
        if (!threeColumn.is_null())
            core().publicStore.insert(QStringLiteral("desktopThreeColumnLayout"), threeColumn);
        open();
        QFETCH(int, mode);
        QFETCH(bool, preview);
        QFETCH(bool, layout);
        QCOMPARE(state->themeMode(), mode);
        QCOMPARE(state->linkPreviewEnabled(), preview);
        QCOMPARE(state->threeColumnLayout(), layout);
        QCOMPARE(
            findItem(page, QStringLiteral("linkPreviewRowSwitch"))->property("checked").toBool(),
            preview);
        // Exactly one tile carries the filled mark.
        int filled = 0;
        // Adding booleans counts the tiles whose mark is not transparent; a count of one means no
        // tile is left marked alongside the chosen one.
        for (const char *t : {"themeTileSystem", "themeTileLight", "themeTileDark"})
            filled += mark(t)->property("color").value<QColor>().alpha() > 0;
        QCOMPARE(filled, 1);
    }

    // A tile writes its mode, and the root window takes the theme once the
    // store holds it; the tapped tile carries the mark.
    void themeTileSwitchesTheRoot_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<Json>("stored");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dark");
        // The system dark flag in each row decides what the system tile resolves to, so the two
        // system rows expect opposite results for the same mode 0.
        QTest::newRow("dark") << QStringLiteral("themeTileDark") << Json() << false << 1 << true;
        QTest::newRow("light over dark")
            << QStringLiteral("themeTileLight") << Json(1) << true << 2 << false;
        QTest::newRow("system, dark desktop")
            << QStringLiteral("themeTileSystem") << Json(2) << true << 0 << true;
        QTest::newRow("system, light desktop")
            << QStringLiteral("themeTileSystem") << Json(1) << false << 0 << false;
        // Tapping the tile that is already selected still writes the mode once and still announces
        // one theme update.
        QTest::newRow("the selected tile again")
            << QStringLiteral("themeTileDark") << Json(1) << false << 1 << true;
    }
    void themeTileSwitchesTheRoot()
    {
        QFETCH(QString, tile);
        QFETCH(Json, stored);
        QFETCH(bool, systemDark);
        QFETCH(int, mode);
        QFETCH(bool, dark);
        if (!stored.is_null())
            core().publicStore.insert(QStringLiteral("themeMode"), stored);
        // Set before open() and reloaded, so the starting theme comes from the stored mode and
        // this row's desktop setting.
        Theme::instance().setSystemDark(systemDark);
        Theme::instance().reload();
        open();
        int themeEvents = 0;
        // The subscription lives as long as sub, and the lambda counts only uiThemeUpdate events,
        // ignoring other global events.
        auto sub = listenGlobalEvents(this,
            [&](const GlobalEvent &e) { themeEvents += e.type == GlobalEventType::uiThemeUpdate; });
        click(harness().window, findItem(page, tile));
        // QTRY because the announcement arrives through the event loop; exactly 1 rules out a
        // second announcement for the same tap.
        QTRY_COMPARE(themeEvents, 1);
        // A one-element list proves a single PublicKv write of the integer mode, not a repeated or
        // boolean one.
        QCOMPARE(core().writtenValues(M::PublicKv::set, QStringLiteral("themeMode")),
            QList<Json> {Json(mode)});
        QCOMPARE(core().publicStore.value(QStringLiteral("themeMode")), Json(mode));
        QCOMPARE(Theme::instance().isDark(), dark);
        QCOMPARE(harness().window->color(), Theme::instance().pageBackground());
        // Compared with the fixed palette as well as Theme's current value, so a window that
        // followed a Theme that never switched palettes still fails.
        QCOMPARE(harness().window->color(),
            dark ? QColor(DarkTheme::theme().pageBackground)
                 : QColor(LightTheme::theme().pageBackground));
        QCOMPARE(state->themeMode(), mode);
        QVERIFY(mark(qPrintable(tile))->property("color").value<QColor>().alpha() > 0);
    }

    // Each switch row writes its key in its stored form, by its switch and
    // by a tap anywhere on the row.
    void switchRowsWriteTheirKeys_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("onSwitch");
        QTest::addColumn<Json>("stored");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("key");
        QTest::addColumn<Json>("written");
        QTest::addColumn<bool>("shown");
        // Each row's stored value is the opposite of the written one, so one click toggles it:
        // stored 0 becomes 1, stored false becomes true.
        const QString preview = QStringLiteral("setting:link_preview_enabled");
        const QString layout = QStringLiteral("desktopThreeColumnLayout");
        // onSwitch true clicks the row's Switch child; false clicks the row itself, which must
        // toggle the same way.
        QTest::newRow("link preview off: the integer 0")
            << QStringLiteral("linkPreviewRow") << true << Json() << nameOf(M::Kv::set)
            << preview << Json(0) << false;
        QTest::newRow("link preview on by the row: 1")
            << QStringLiteral("linkPreviewRow") << false << Json(0) << nameOf(M::Kv::set)
            << preview << Json(1) << true;
        QTest::newRow("layout off: false")
            << QStringLiteral("threeColumnRow") << true << Json() << nameOf(M::PublicKv::set)
            << layout << Json(false) << false;
        QTest::newRow("layout on by the row: true")
            << QStringLiteral("threeColumnRow") << false << Json(false)
            << nameOf(M::PublicKv::set) << layout << Json(true) << true;
    }
    void switchRowsWriteTheirKeys()
    {
        QFETCH(QString, row);
        QFETCH(bool, onSwitch);
        QFETCH(Json, stored);
        QFETCH(QString, method);
        QFETCH(QString, key);
        QFETCH(Json, written);
        QFETCH(bool, shown);
        if (!stored.is_null())
            (isMethod(method, M::PublicKv::set) ? core().publicStore : core().account)
                .insert(key, stored);
        open();
        int themeEvents = 0;
        auto sub = listenGlobalEvents(this,
            [&](const GlobalEvent &e) { themeEvents += e.type == GlobalEventType::uiThemeUpdate; });
        QSignalSpy done(state, &AppearancePageState::writeFinished);
        QQuickItem *target
            = findItem(page, row + (onSwitch ? QStringLiteral("Switch") : QString()));
        click(harness().window, target);
        // Waiting for writeFinished ensures the write has completed before the recorded values are
        // read.
        QTRY_COMPARE(done.size(), 1);
        const quillmere::MethodSpec *writer = methodNamed(method);
        QVERIFY(writer);
        const QList<Json> writes = core().writtenValues(*writer, key);
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.first(), written);
        // 0 and 1 are integers, not booleans.
        QCOMPARE(writes.first().is_boolean(), written.is_boolean());
        QCOMPARE(
            findItem(page, row + QStringLiteral("Switch"))->property("checked").toBool(), shown);
        // Only the layout is announced; link-preview readers read it when they need it. The
        // stream delivers after the publisher's step, which may follow the write's end.
        QCoreApplication::processEvents();
        QTRY_COMPARE(themeEvents, row == QLatin1String("threeColumnRow") ? 1 : 0);
        // One asynchronous set across both writers means the row wrote only its own store and
        // wrote it once.
        QCOMPARE(core().asyncCalls(M::PublicKv::set).size()
                + core().asyncCalls(M::Kv::set).size(),
            1);
    }

    // The composers ask isLinkPreviewEnabled before fetching a preview.
    void linkPreviewOffStopsFetching()
    {
        open();
        QVERIFY(KVStore::isLinkPreviewEnabled());
        click(harness().window, findItem(page, QStringLiteral("linkPreviewRowSwitch")));
        QTRY_VERIFY(!KVStore::isLinkPreviewEnabled());
        click(harness().window, findItem(page, QStringLiteral("linkPreviewRow")));
        QTRY_VERIFY(KVStore::isLinkPreviewEnabled());
    }

    // The home screen under the appearance screen lays itself out anew.
    void layoutSwitchChangesTheHomeLayout()
    {
        // A width of 1000 makes the home page start in the desktop layout, which the later
        // assertions expect to switch off.
        harness().window->setWidth(1000);
        QQuickItem *home = harness().push(QStringLiteral("HomePage"));
        // Width is restored before QVERIFY2 returns on failure, so later cases still run at 480.
        if (!home)
            harness().window->setWidth(480);
        QVERIFY2(home, "the home screen does not load (see the QML warnings above)");
        auto *homeState = home->findChild<HomePageState *>(QStringLiteral("homeState"));
        QVERIFY(homeState);
        // Polled because the home page settles its layout after loading.
        QTRY_VERIFY(homeState->desktopLayout());
        open();
        click(harness().window, findItem(page, QStringLiteral("threeColumnRowSwitch")));
        QTRY_VERIFY(!homeState->desktopLayout());
        QVERIFY(!isDesktopThreeColumn(harness().window));
        // Widening after the layout is switched off must not bring the desktop layout back, since
        // the setting overrides width.
        harness().window->setWidth(1400); // narrow at any width
        QCoreApplication::processEvents();
        QVERIFY(!homeState->desktopLayout());
        click(harness().window, findItem(page, QStringLiteral("threeColumnRowSwitch")));
        QTRY_VERIFY(homeState->desktopLayout());
        // Pops both pages and restores the width so later cases see the narrow window.
        harness().popAll();
        harness().window->setWidth(480);
    }

    // A refused write: the new value shows while the write is on its way,
    // then the failure is reported and the stored value shows again.
    void failedWriteShowsTheStoredValue_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("key");
        QTest::newRow("theme") << QStringLiteral("themeTileDark") << QStringLiteral("themeMode");
        QTest::newRow("link preview") << QStringLiteral("linkPreviewRowSwitch")
                                      << QStringLiteral("setting:link_preview_enabled");
        QTest::newRow("layout") << QStringLiteral("threeColumnRowSwitch")
                                << QStringLiteral("desktopThreeColumnLayout");
    }
    void failedWriteShowsTheStoredValue()
    {
        QFETCH(QString, target);
        QFETCH(QString, key);
        // The key's write will be refused, and autoAnswer false holds the call pending so the
        // optimistic value can be observed before the answer.
        core().failingKeys.insert(key);
        core().autoAnswer = false;
        Theme::instance().setSystemDark(false);
        Theme::instance().reload();
        open();
        ToastWatch toasts;
        int themeEvents = 0;
        auto sub = listenGlobalEvents(this,
            [&](const GlobalEvent &e) { themeEvents += e.type == GlobalEventType::uiThemeUpdate; });
        QQuickItem *item = findItem(page, target);
        click(harness().window, item);
        // Exactly one pending call shows the click made a single write attempt.
        QTRY_COMPARE(core().pending.size(), 1);
        if (target.endsWith(QLatin1String("Switch")))
            QVERIFY(!item->property("checked").toBool()); // the new value, while pending
        QSignalSpy done(state, &AppearancePageState::writeFinished);
        // Answers the held call; because the key is in failingKeys, the answer is a failure.
        core().answerFirst();
        QTRY_COMPARE(done.size(), 1);
        QVERIFY(!done.first().first().toBool());
        // The toast must be the localized saveFailed text carrying the failure reason from the
        // store.
        QCOMPARE(toasts.take(), L10n::instance().tr().saveFailed(QStringLiteral("disk full")));
        // All three values are still the defaults, whichever key was refused.
        QCOMPARE(state->themeMode(), 0);
        QVERIFY(state->linkPreviewEnabled());
        QVERIFY(state->threeColumnLayout());
        if (target.endsWith(QLatin1String("Switch")))
            QVERIFY(item->property("checked").toBool());
        // A refused write announces nothing and leaves the light theme and the system tile's mark
        // in place.
        QCOMPARE(themeEvents, 0);
        QVERIFY(!Theme::instance().isDark());
        QVERIFY(mark("themeTileSystem")->property("color").value<QColor>().alpha() > 0);
    }

    // Rows come from addLanguageRows, one per locale code.
    void textsFollowTheLanguage_data() { addLanguageRows(); }
    void textsFollowTheLanguage()
    {
        QFETCH(QString, code);
        L10n::instance().setLocaleCode(code);
        open();
        const AppLocalizations &t = L10n::instance().tr();
        const QStringList texts = visibleTexts(page);
        for (const QString &expected : {t.general(), t.themeModeTitle(), t.themeFollowSystem(),
                 t.automaticallySwitchBasedOnSystem(), t.themeLight(), t.alwaysUseLightTheme(),
                 t.themeDark(), t.alwaysUseDarkThemeSaves(), t.darkModeCombinedWithOled(),
                 t.chatSettings(), t.linkPreview(), t.linkPreviewHint(), t.desktopLayout(),
                 t.threeColumnLayout(), t.showNavigationListAndDetail()}) {
            // An empty translation fails with the locale code in the message, since an empty
            // string would not identify which text was missing.
            QVERIFY2(!expected.isEmpty(), qPrintable(code));
            QVERIFY2(texts.contains(expected), qPrintable(expected));
        }
        // Restores English at the end; cleanup repeats it for the case where a check returns
        // early.
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }
};

QUILLMERE_TEST(TestAppearance)

#include "tst_appearance.moc"
