// The software renderer, which virtual machines and the benchmarks use: what the stock scene
// graph draws there is what a user sees. Toasts show, and a hovered row lights up in place.
#include "FakeKvHandler.h"
#include "QuickItems.h"
#include "theme/SoftwareRipples.h"
#include "theme/Theme.h"
#include "ui/Toast.h"

#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtTest>
#include "TestRegistry.h"

namespace {

// The scene holds an icon button at (200, 120) and six hover-enabled rows named row0 to row5,
// which the tests find by name with anywhere().
const char *sceneQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere
AppWindow {
    visible: true; width: 480; height: 640
    StackView {
        objectName: "rootStack"; anchors.fill: parent
        initialItem: Page {
            objectName: "page"
            background: Rectangle { color: Theme.pageBackground }
            IconButton {
                objectName: "iconButton"
                x: 200; y: 120
                icon.source: Icons.url("add")
            }
            ListView {
                objectName: "rows"
                y: 200; width: parent.width; height: 400
                model: 6
                delegate: ItemDelegate {
                    required property int index
                    objectName: "row" + index
                    width: ListView.view.width
                    hoverEnabled: true
                    text: "Row " + index
                }
            }
        }
    }
}
)";

// The smallest rectangle holding every pixel that differs between the two pictures.
QRect changedArea(const QImage &before, const QImage &after)
{
    // A null rectangle united with another gives that other one, so area grows to the bounds of
    // every differing pixel. For example, pixels differing at (3,4) and (10,2) give
    // QRect(3,2,8,3). Two identical pictures give an empty rectangle.
    QRect area;
    // Both pictures are compared in one pixel format whatever grabWindow returns. In RGB32 alpha
    // is always opaque, so only colour differences count.
    const QImage a = before.convertToFormat(QImage::Format_RGB32);
    const QImage b = after.convertToFormat(QImage::Format_RGB32);
    // Only the overlap of the two sizes is compared; pixels outside it never count as changed.
    for (int y = 0; y < std::min(a.height(), b.height()); ++y)
        for (int x = 0; x < std::min(a.width(), b.width()); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                area |= QRect(x, y, 1, 1);
    return area;
}

} // namespace

class TestSoftwareRenderer : public QObject
{
    Q_OBJECT
    FakeKvHandler fake;
    std::unique_ptr<QQmlApplicationEngine> engine;
    // The engine's root object: it is owned by the engine and gone once engine is reset.
    QQuickWindow *window = nullptr;
    // Kept so that cleanupTestCase gives the next classes of the program the API they started
    // with.
    QSGRendererInterface::GraphicsApi previousApi = QSGRendererInterface::Unknown;

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        previousApi = QQuickWindow::graphicsApi();
        // The graphics API must be chosen before the first QQuickWindow is made, so this comes
        // before loadData.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // As the application does at start.
        SoftwareRipples::installIfSoftware();
        // The Controls style is set before the engine imports QtQuick.Controls, which fixes the
        // style at its first import.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->loadData(sceneQml);
        QCOMPARE(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The window really draws with the software backend, so every grab below shows what that
        // renderer makes.
        QCOMPARE(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    }
    void cleanupTestCase()
    {
        engine.reset();
        // The engine, and with it the window, is gone before the API is restored.
        QQuickWindow::setGraphicsApi(previousApi);
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
        setHandler(nullptr);
    }

    // The capsule is drawn where it lies: its fill shows at its middle.
    void toastIsVisible()
    {
        QQuickItem *page = window->findChild<QQuickItem *>(QStringLiteral("page"));
        QVERIFY(page);
        // The pointer waits in a corner so that no hover highlight differs between before and the
        // later picture.
        QTest::mouseMove(window, QPoint(470, 630));
        const QImage before = window->grabWindow();
        showErrorToast(page, QStringLiteral("Something went wrong"));
        QQuickItem *capsule = nullptr;
        // The toast may sit in a popup or overlay beside the content item, so the whole window is
        // searched.
        QTRY_VERIFY((capsule = anywhere(window, "toastCapsule")));
        // Waits out the fade-in, so the grabbed fill has its full colour.
        QTRY_COMPARE(capsule->opacity(), 1.0);
        const QRectF shape = capsule->mapRectToScene(QRectF(0, 0, capsule->width(), capsule->height()));
        QVERIFY(shape.height() > 20);
        // Left of the icon, in the middle of the pill's height: its fill.
        const QPoint fill(int(shape.left()) + 8, int(shape.center().y()));
        QImage shown;
        // The comma operator grabs anew on each retry, then tests that pixel: red above 200 and
        // green below 140.
        QTRY_VERIFY((shown = window->grabWindow(),
            QColor(shown.pixel(fill)).red() > 200 && QColor(shown.pixel(fill)).green() < 140));
        const QRect changed = changedArea(before, shown);
        // The change may spread 16 pixels past the capsule on each side. A capsule at (100,500)
        // sized 280x40 allows (84,484) sized 312x72, and a change beyond that fails with its
        // rectangle in the message.
        QVERIFY2(shape.toAlignedRect().adjusted(-16, -16, 16, 16).contains(changed),
            qPrintable(QStringLiteral("drawn at %1,%2 %3x%4").arg(changed.x()).arg(changed.y())
                           .arg(changed.width()).arg(changed.height())));
    }

    // A hovered row lights up inside its own bounds and nowhere else; so does a pressed one.
    void hoverIsDrawnInPlace()
    {
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = anywhere(window, "row2")));
        // The earlier test's toast has to be gone, or its fading out would count as change.
        QTRY_VERIFY(!anywhere(window, "toastCapsule"));
        QTest::mouseMove(window, QPoint(470, 630));
        QVERIFY(waitForFrames(window)); // the row under the pointer is drawn hovered
        const QImage before = window->grabWindow();
        const QRect bounds = row->mapRectToScene(QRectF(0, 0, row->width(), row->height())).toAlignedRect();
        QTest::mouseMove(window, bounds.center());
        QTRY_VERIFY(row->property("hovered").toBool());
        QRect changed;
        // Retries until some pixel differs from the picture taken before the hover.
        QTRY_VERIFY(!(changed = changedArea(before, window->grabWindow())).isEmpty());
        QVERIFY2(bounds.contains(changed),
            qPrintable(QStringLiteral("row %1,%2 %3x%4; drawn at %5,%6 %7x%8")
                           .arg(bounds.x()).arg(bounds.y()).arg(bounds.width()).arg(bounds.height())
                           .arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())));
        QTest::mousePress(window, Qt::LeftButton, {}, bounds.center());
        QTRY_VERIFY(row->property("pressed").toBool());
        // Six frames give the ripple time to spread before the grab.
        QVERIFY(waitForFrames(window, 6)); // the stock ripple of the press draws its frames
        // The picture is taken while the button is still held; the release comes after it, so the
        // press shows.
        changed = changedArea(before, window->grabWindow());
        QTest::mouseRelease(window, Qt::LeftButton, {}, bounds.center());
        QVERIFY2(bounds.contains(changed),
            qPrintable(QStringLiteral("pressed: drawn at %1,%2 %3x%4")
                           .arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())));
    }

    // An icon button's press draws its circle on the button, nowhere else (the window's
    // corner least of all).
    void iconButtonPressIsDrawnInPlace()
    {
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = anywhere(window, "iconButton")));
        QTRY_VERIFY(!anywhere(window, "toastCapsule"));
        // The pointer waits at the top right, away from the button, before the picture is taken.
        QTest::mouseMove(window, QPoint(470, 10));
        QVERIFY(waitForFrames(window));
        const QImage before = window->grabWindow();
        const QRect bounds = button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toAlignedRect();
        QTest::mousePress(window, Qt::LeftButton, {}, bounds.center());
        QTRY_VERIFY(button->property("pressed").toBool());
        QVERIFY(waitForFrames(window, 6));
        const QRect changed = changedArea(before, window->grabWindow());
        QTest::mouseRelease(window, Qt::LeftButton, {}, bounds.center());
        // A press has to change some pixel before its bounds are checked.
        QVERIFY(!changed.isEmpty());
        QVERIFY2(bounds.contains(changed),
            qPrintable(QStringLiteral("button %1,%2 %3x%4; drawn at %5,%6 %7x%8")
                           .arg(bounds.x()).arg(bounds.y()).arg(bounds.width()).arg(bounds.height())
                           .arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height())));
    }
};

// Registered as TestSoftwareRenderer, the name that -class takes to run this class alone.
QUILLMERE_TEST(TestSoftwareRenderer)
#include "tst_softwarerenderer.moc"
