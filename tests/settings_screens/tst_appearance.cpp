/*
 * Checks that the appearance page shows stored values. Theme mode and the three-column layout come
 * from the public store, and link preview from the account store. The page's state object and its
 * widgets are then compared with the expected reading. Each data row seeds only the values that
 * are not null before the page is pushed, so absent keys exercise the defaults.
 */
#include "SettingsFixture.h"

#include "common/GlobalEvent.h"
#include "libso/KVStore.h"
#include "pages/AppearancePageState.h"
#include "theme/Theme.h"
#include "utils/DesktopLayout.h"
#include "widgets/Toast.h"

class TestAppearance : public QObject
{
    Q_OBJECT
    QQuickItem *page = nullptr;
    AppearancePageState *state = nullptr;

    void open()
    {
        page = harness().push(QStringLiteral("AppearancePage.qml"));
        QVERIFY(page);
        state = page->findChild<AppearancePageState *>(QStringLiteral("appearanceState"));
        QVERIFY(state);
    }
    QQuickItem *mark(const char *tile)
    {
        // Each theme tile has a selection mark; a mark counts as filled when its colour is not
        // fully transparent.
        return findItem(findItem(page, QString::fromLatin1(tile)), QStringLiteral("selectionMark"));
    }

private slots:
    void init() { core().reset(); }
    void cleanup() { harness().popAll(); }

    void storedValuesAreShown_data()
    {
        QTest::addColumn<Json>("themeMode");
        QTest::addColumn<Json>("linkPreview");
        QTest::addColumn<Json>("threeColumn");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<bool>("layout");
        // Per these rows, mode 0 is follow system, 1 dark and 2 light; the defaults are system,
        // preview on and layout on.
        QTest::newRow("nothing stored: system, on, on") << Json() << Json() << Json() << 0 << true << true;
        // An out-of-range mode 3 reads as follow system.
        QTest::newRow("mode 3 follows the system") << Json(3) << Json(1) << Json(true) << 0 << true << true;
        QTest::newRow("dark, preview 0, layout false") << Json(1) << Json(0) << Json(false) << 1 << false << false;
        QTest::newRow("light") << Json(2) << Json(1) << Json(true) << 2 << true << true;
        // Values of the wrong JSON kind fall back to the defaults: the string "1" for mode,
        // boolean false for preview and the integer 0 for layout.
        QTest::newRow("wrong kinds read as defaults") << Json("1") << Json(false) << Json(0) << 0 << true << true;
    }
    void storedValuesAreShown()
    {
        QFETCH(Json, themeMode);
        QFETCH(Json, linkPreview);
        QFETCH(Json, threeColumn);
        if (!themeMode.is_null())
            core().publicStore.insert(QStringLiteral("themeMode"), themeMode);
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
        // The switch must agree with the state, not only the state with the store.
        QCOMPARE(findItem(page, QStringLiteral("linkPreviewRowSwitch"))->property("checked").toBool(), preview);
        // Exactly one tile carries the filled mark.
        int filled = 0;
        for (const char *t : {"themeTileSystem", "themeTileLight", "themeTileDark"})
            filled += mark(t)->property("color").value<QColor>().alpha() > 0;
        QCOMPARE(filled, 1);
    }

};

int runAppearanceTests(int argc, char **argv)
{
    TestAppearance t;
    // Called from main with the shared arguments; returns the number of failures in this class.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_appearance.moc"
