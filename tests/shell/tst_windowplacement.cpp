// The main window's size and position across runs: kept in the public key-value store, and
// put back inside the screens' available areas, never off-screen.

#include "FakeKvHandler.h"
#include "TestRegistry.h"
#include "libso/HandlerAsync.h"
#include "shell/WindowPlacement.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QtTest>

class TestWindowPlacement : public QObject
{
    Q_OBJECT
    FakeKvHandler fake;

    // Builds a value in the shape the tests store under windowGeometry: position, size and the
    // maximized flag.
    static Json geometry(int x, int y, int width, int height, bool maximized = false)
    {
        return Json {{"x", x}, {"y", y}, {"width", width}, {"height", height},
            {"maximized", maximized}};
    }

private slots:
    void initTestCase() { setHandler(&fake); }
    void cleanupTestCase() { setHandler(nullptr); }
    // Each test function starts with nothing stored.
    void init() { fake.publicStore.clear(); }

    void fitsInsideTheScreens_data()
    {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QList<QRect>>("screens"); // the primary first
        QTest::addColumn<QRect>("placed");
        // The primary screen's available area is 1920 by 1040 at the origin, and a 1280 by 1024
        // screen sits to its right.
        const QRect primary(0, 0, 1920, 1040);
        const QRect right(1920, 0, 1280, 1024);
        QTest::newRow("inside stays") << QRect(100, 80, 1100, 720) << QList<QRect> {primary}
                                      << QRect(100, 80, 1100, 720);
        // 1500 + 1100 reaches 2600, past 1920, so x becomes 1920 − 1100 = 820 and y stays.
        QTest::newRow("past the right edge moves in")
            << QRect(1500, 80, 1100, 720) << QList<QRect> {primary} << QRect(820, 80, 1100, 720);
        QTest::newRow("above and left of the screen")
            << QRect(-300, -200, 800, 600) << QList<QRect> {primary} << QRect(0, 0, 800, 600);
        // Too large both ways, so the size is cut to the whole area and the window is placed at
        // its corner.
        QTest::newRow("larger than the screen shrinks")
            << QRect(-50, 0, 2500, 1400) << QList<QRect> {primary} << QRect(0, 0, 1920, 1040);
        QTest::newRow("on the second screen stays there")
            << QRect(2000, 100, 900, 700) << QList<QRect> {primary, right}
            << QRect(2000, 100, 900, 700);
        // The window overlaps the right screen by 780 by 524 but the primary by only 120 by 540,
        // so it moves into the right screen: x to its left edge 1920, and y up to 1024 − 700 =
        // 324.
        QTest::newRow("mostly on the second screen goes into it")
            << QRect(1800, 500, 900, 700) << QList<QRect> {primary, right}
            << QRect(1920, 324, 900, 700);
        // Without the second screen, it is pulled onto the primary: x becomes 1920 − 900 = 1020.
        QTest::newRow("screen gone: onto the primary")
            << QRect(2000, 100, 900, 700) << QList<QRect> {primary} << QRect(1020, 100, 900, 700);
        // The minimum passed to fitted is 360 by 480, so a 100 by 100 window grows to it and keeps
        // its corner.
        QTest::newRow("below the minimum grows")
            << QRect(10, 10, 100, 100) << QList<QRect> {primary} << QRect(10, 10, 360, 480);
        // A work area starting at y 32 pushes the window down to that line.
        QTest::newRow("panel at the top: the work area starts lower")
            << QRect(100, 0, 800, 600) << QList<QRect> {QRect(0, 32, 1920, 1048)}
            << QRect(100, 32, 800, 600);
    }
    void fitsInsideTheScreens()
    {
        QFETCH(QRect, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, placed);
        // fitted takes the saved rectangle, the available areas with the primary first, and the
        // minimum size.
        QCOMPARE(WindowPlacement::fitted(saved, screens, QSize(360, 480)), placed);
        // The first screen the result touches must hold it whole, and touching none fails the row.
        for (const QRect &screen : screens) {
            if (screen.intersects(placed)) {
                QVERIFY(screen.contains(placed));
                return;
            }
        }
        QFAIL("placed on no screen");
    }

    // Saved a moment after a resize or move, and put back on the next run, inside the screen.
    void keptAcrossRuns()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        {
            // The first window lives only in this block, standing for a run that ends when the
            // block closes.
            QQuickWindow window;
            window.setMinimumSize(QSize(200, 150));
            WindowPlacement placement;
            // With no delay, each change is saved as soon as it is seen.
            placement.setSaveDelay(0);
            placement.setWindow(&window);
            window.setGeometry(area.x() + 20, area.y() + 30, 400, 300);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.resize(420, 310);
            // The defaults given to value differ from the expected values, so a field that was
            // never written fails the check.
            QTRY_COMPARE(fake.publicStore.value(QStringLiteral("windowGeometry")).value("width", 0), 420);
            QCOMPARE(fake.publicStore.value(QStringLiteral("windowGeometry")).value("height", 0), 310);
            QCOMPARE(fake.publicStore.value(QStringLiteral("windowGeometry")).value("maximized", true),
                false);
        }
        QQuickWindow next;
        next.setMinimumSize(QSize(200, 150));
        // This size is overridden when setWindow restores the kept 420 by 310.
        next.resize(1100, 720);
        WindowPlacement placement;
        placement.setWindow(&next);
        QCOMPARE(next.size(), QSize(420, 310));
        QVERIFY(area.contains(next.geometry()));

        // Saved far outside what this machine shows: it opens inside the screen.
        fake.publicStore.insert(QStringLiteral("windowGeometry"), geometry(50000, -9000, 400, 300));
        QQuickWindow far;
        far.setMinimumSize(QSize(200, 150));
        WindowPlacement again;
        again.setWindow(&far);
        // The kept size stays; only the position is brought onto the screen.
        QCOMPARE(far.size(), QSize(400, 300));
        QVERIFY(area.contains(far.geometry()));
    }

    // Declared in a window as the main window declares it, with a size of its own: the kept
    // size and position win over the declared ones.
    void keptGeometryWinsOverTheDeclaredSize()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The kept rectangle lies inside the primary screen, so fitting leaves it unchanged.
        const QRect kept(area.x() + 40, area.y() + 50, 700, 500);
        fake.publicStore.insert(QStringLiteral("windowGeometry"),
            geometry(kept.x(), kept.y(), kept.width(), kept.height()));
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                id: root
                visible: true
                width: 1100
                height: 720
                minimumWidth: 360
                minimumHeight: 480
                WindowPlacement { window: root }
            })");
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The declared 1100 by 720 loses to the kept 700 by 500, and the kept position is used as
        // well.
        QCOMPARE(window->size(), kept.size());
        QCOMPARE(window->position(), kept.topLeft());
    }

    // Nothing kept, or something that is no geometry: the window keeps its own size.
    void unusableSettingIsIgnored_data()
    {
        QTest::addColumn<Json>("stored");
        QTest::newRow("nothing") << Json();
        QTest::newRow("a text") << Json("big");
        QTest::newRow("no size") << Json {{"x", 10}, {"y", 10}};
        // A negative width makes the geometry unusable even though every field is present.
        QTest::newRow("negative size") << geometry(0, 0, -5, 300);
    }
    void unusableSettingIsIgnored()
    {
        QFETCH(Json, stored);
        // The null row leaves the key absent instead of storing a null.
        if (!stored.is_null())
            fake.publicStore.insert(QStringLiteral("windowGeometry"), stored);
        QQuickWindow window;
        window.resize(640, 500);
        WindowPlacement placement;
        placement.setWindow(&window);
        // The window keeps the size it had before setWindow.
        QCOMPARE(window.size(), QSize(640, 500));
    }
};

QUILLMERE_TEST(TestWindowPlacement)
#include "tst_windowplacement.moc"
