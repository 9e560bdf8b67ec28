// The drawing board: strokes with undo, redo and clear; the picture as PNG at twice the size;
// the screen's Send and Back as a user meets them.

#include "ConversationCore.h"
#include "PageTestSupport.h"
#include "TestRegistry.h"
#include "media/drawing/DrawingBoardPageState.h"
#include "media/drawing/DrawingController.h"
#include "shell/DesktopKeys.h"
#include "ui/Navigation.h"

#include <QFileInfo>
#include <QImage>

#include <cmath>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QtTest>

using namespace PageTest;

namespace {

// Feeds the controller one press, ten evenly spaced moves and a release; with i = 10 the last move
// lands exactly on `to`, so freehand tools get eleven points and shape tools see the true end
// point.
void drawLine(DrawingController &c, QPointF from, QPointF to)
{
    c.beginStroke(from);
    for (int i = 1; i <= 10; ++i)
        c.extendStroke(from + (to - from) * (i / 10.0));
    c.endStroke();
}

// QImage::loadFromData leaves the image null when the bytes are not a PNG, so later size and pixel
// checks fail instead of crashing.
QImage decoded(const QByteArray &png)
{
    QImage image;
    image.loadFromData(png, "PNG");
    return image;
}

// Near-white passes so that softened stroke edges do not count as ink: (250, 250, 250) is white,
// while (240, 255, 255) is not.
bool isWhite(QRgb c)
{
    return qRed(c) > 245 && qGreen(c) > 245 && qBlue(c) > 245;
}

} // namespace

class DrawingBoardTest : public QObject
{
    Q_OBJECT

private slots:
    // Out-of-range widths are clamped rather than refused: 40 becomes 15 and 0 becomes 1. An
    // unknown tool name leaves the current tool unchanged.
    void startsWithABlackPenOfWidthThree()
    {
        DrawingController c;
        QCOMPARE(c.tool(), QStringLiteral("pen"));
        QCOMPARE(c.color(), QColor(Qt::black));
        QCOMPARE(c.strokeWidth(), 3.0);
        QCOMPARE(c.tools(),
            (QStringList {"pen", "brush", "eraser", "rectangle", "circle", "line"}));
        QCOMPARE(c.colors().size(), 8);
        QCOMPARE(c.colors().first().value<QColor>(), QColor(Qt::black));
        QCOMPARE(c.colors().last().value<QColor>(), QColor(Qt::white));
        c.setStrokeWidth(40);
        QCOMPARE(c.strokeWidth(), 15.0);
        c.setStrokeWidth(0);
        QCOMPARE(c.strokeWidth(), 1.0);
        c.setTool(QStringLiteral("spray"));
        QCOMPARE(c.tool(), QStringLiteral("pen"));
    }

    // Each script of strokes (s), undo (u), redo (r) and clear (c) leaves this many strokes and
    // these possibilities.
    void undoRedoAndClear_data()
    {
        // Each row gives the expected stroke count and undo/redo availability after the script
        // runs on a fresh controller.
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("strokes");
        QTest::addColumn<bool>("canUndo");
        QTest::addColumn<bool>("canRedo");
        QTest::newRow("nothing drawn") << "" << 0 << false << false;
        QTest::newRow("two strokes") << "ss" << 2 << true << false;
        QTest::newRow("undo one") << "ssu" << 1 << true << true;
        QTest::newRow("undo all") << "ssuu" << 0 << false << true;
        // Undo past the first stroke does nothing, and redo stays available.
        QTest::newRow("undo past the start") << "suuu" << 0 << false << true;
        QTest::newRow("redo brings it back") << "ssuur" << 1 << true << true;
        QTest::newRow("redo all") << "ssuurr" << 2 << true << false;
        QTest::newRow("a new stroke drops the redo") << "ssus" << 2 << true << false;
        // Clear counts as one undoable step, so canUndo stays true with no strokes shown.
        QTest::newRow("clear removes all") << "sssc" << 0 << true << false;
        // The two literals join into "sssucu". Three strokes, undo one (2 left), clear (0), then
        // undo the clear (2 again). Redo is still possible because the first undone stroke remains
        // in the redo history.
        QTest::newRow("undo of clear restores") << "sssu" "cu" << 2 << true << true;
        // Clearing an empty board adds nothing to the history, so neither undo nor redo becomes
        // available.
        QTest::newRow("clear of nothing is no step") << "c" << 0 << false << false;
    }
    void undoRedoAndClear()
    {
        QFETCH(QString, script);
        QFETCH(int, strokes);
        QFETCH(bool, canUndo);
        QFETCH(bool, canRedo);
        DrawingController c;
        // n is only advanced by the comma expression on 's', so each new stroke sits 10 units
        // lower and no two strokes overlap.
        int n = 0;
        for (const QChar op : script) {
            if (op == u's')
                drawLine(c, QPointF(10, 10 + 10 * n), QPointF(90, 10 + 10 * n)), ++n;
            else if (op == u'u')
                c.undo();
            else if (op == u'r')
                c.redo();
            else if (op == u'c')
                c.clear();
        }
        QCOMPARE(c.strokeCount(), strokes);
        QCOMPARE(c.canUndo(), canUndo);
        QCOMPARE(c.canRedo(), canRedo);
    }

    // The picture: twice the area, white under the strokes, each stroke in the colour it was
    // drawn with, the eraser uncovering white, undo taking a stroke out of the picture.
    void pictureIsAPngAtTwiceTheSize()
    {
        DrawingController c;
        c.setColor(QColor(QStringLiteral("#F44336")));
        c.setStrokeWidth(6);
        drawLine(c, QPointF(10, 20), QPointF(90, 20));
        c.setColor(QColor(QStringLiteral("#2196F3")));
        drawLine(c, QPointF(10, 50), QPointF(90, 50));
        QCOMPARE(c.strokes().first().color, QColor(QStringLiteral("#F44336")));

        // A 100.5 × 80 area at ratio 2 gives 201 × 160 pixels. The odd width checks that the
        // fractional half pixel is kept, not dropped.
        const QByteArray png = c.toPng(QSizeF(100.5, 80), 2.0);
        QVERIFY(png.startsWith("\x89PNG"));
        QImage image = decoded(png);
        QCOMPARE(image.size(), QSize(201, 160));
        // The corner pixel (4, 4) is canvas point (2, 2), away from every stroke, so it shows the
        // white background.
        QVERIFY(isWhite(image.pixel(4, 4)));
        // Pixel (100, 40) is canvas point (50, 20) at ratio 2, the middle of the red stroke. Pixel
        // (100, 100) is (50, 50), on the blue one.
        const QRgb red = image.pixel(100, 40);
        QVERIFY2(qRed(red) > 200 && qGreen(red) < 100 && qBlue(red) < 100, "the first stroke is red");
        const QRgb blue = image.pixel(100, 100);
        QVERIFY2(qBlue(blue) > 200 && qRed(blue) < 100, "the second stroke is blue");

        c.setTool(QStringLiteral("eraser"));
        c.setStrokeWidth(15);
        drawLine(c, QPointF(50, 0), QPointF(50, 80));
        // With no ratio given, the pixel checks below still map canvas (50, y) to pixel x = 100,
        // so this default output is also twice the size.
        image = decoded(c.toPng(QSizeF(100, 80)));
        QVERIFY2(isWhite(image.pixel(100, 40)), "the eraser uncovers white");
        // Pixel (40, 40) is canvas (20, 20), well outside the eraser's 15-wide band at x = 50.
        QVERIFY2(!isWhite(image.pixel(40, 40)), "beside the eraser the stroke stays");

        // The first undo removes the eraser stroke, the second removes the blue line. The red
        // stroke at (100, 40) shows again and (100, 100) is blank.
        c.undo();
        c.undo();
        image = decoded(c.toPng(QSizeF(100, 80)));
        QVERIFY2(isWhite(image.pixel(100, 100)), "the undone stroke is gone from the picture");
        QVERIFY(!isWhite(image.pixel(100, 40)));
    }

    void shapesGoFromPressToRelease_data()
    {
        // Each row names one pixel that must carry ink and one that must stay white. For the
        // rectangle, (40, 80) is canvas (20, 40) on its left edge, and (100, 80) is the box centre
        // (50, 40).
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QPoint>("inked");
        QTest::addColumn<QPoint>("blank");
        // Dragged from (20,20) to (80,60), pixel ratio 2.
        QTest::newRow("rectangle: its edge, not its middle") << "rectangle" << QPoint(40, 80) << QPoint(100, 80);
        // The ellipse fits the box, so its left end (20, 40) is inked. Pixel (44, 44), canvas (22,
        // 22), lies inside the box corner but outside the curve.
        QTest::newRow("circle: its left end, not its corner") << "circle" << QPoint(40, 80) << QPoint(44, 44);
        // The line's midpoint (50, 40) maps to (100, 80). Pixel (156, 44), canvas (78, 22), is
        // near the box's top-right corner and far from the diagonal.
        QTest::newRow("line: its middle, not a corner") << "line" << QPoint(100, 80) << QPoint(156, 44);
    }
    void shapesGoFromPressToRelease()
    {
        QFETCH(QString, tool);
        QFETCH(QPoint, inked);
        QFETCH(QPoint, blank);
        DrawingController c;
        c.setTool(tool);
        c.setStrokeWidth(4);
        drawLine(c, QPointF(20, 20), QPointF(80, 60));
        // Although drawLine sends ten moves, a shape keeps only two points, the press and the
        // latest position.
        QCOMPARE(c.strokes().first().points.size(), 2);
        const QImage image = decoded(c.toPng(QSizeF(100, 80)));
        QVERIFY2(!isWhite(image.pixel(inked)), "the shape is drawn");
        QVERIFY2(isWhite(image.pixel(blank)), "only the shape is drawn");
    }

    void anEmptyAreaGivesNoPicture()
    {
        DrawingController c;
        // A zero-width area gives empty bytes rather than an empty image. An area that would need
        // an image 200000 pixels wide at the default ratio gives empty bytes as well.
        QVERIFY(c.toPng(QSizeF(0, 100)).isEmpty());
        QVERIFY(c.toPng(QSizeF(100000, 100)).isEmpty());
    }

    // The screen as a user meets it: draw with the mouse, Send closes it with the PNG of the
    // canvas; Back closes it with nothing.
    void sendClosesWithThePictureAndBackWithNothing()
    {
        prepareQml();
        QQmlApplicationEngine engine;
        QQuickWindow *window = ConversationCore::openHostWindow(engine);
        QVERIFY(window);
        QQuickItem *host = ConversationCore::hostPageOf(window);
        QVERIFY(host);

        // The first pass leaves with Send, the second with Back. Each pass first waits for the
        // previous page's canvas to disappear, so names are not found on a page that is closing.
        for (const bool send : {true, false}) {
            QTRY_VERIFY(!findItem(window->contentItem(), QStringLiteral("drawingCanvas")));
            auto outcome = follow(Navigation::pushPage(host, PageSpec {QStringLiteral("DrawingBoardPage"), {}}));
            QQuickItem *canvas = nullptr;
            QTRY_VERIFY((canvas = findItem(window->contentItem(), QStringLiteral("drawingCanvas"))));
            // The canvas needs its real height before its middle can be computed for the mouse
            // path.
            QTRY_VERIFY(canvas->height() > 100);
            // The page has slid in.
            QTRY_COMPARE(canvas->mapToScene(QPointF(0, 0)).x(), 0.0);
            QQuickItem *slider = findItem(window->contentItem(), QStringLiteral("widthSlider"));
            QVERIFY(slider);
            // The slider starts at the controller's default width of 3.
            QCOMPARE(slider->property("value").toDouble(), 3.0);
            // A red stroke across the middle of the canvas.
            click(findItem(window->contentItem(), QStringLiteral("colour_1")));
            const QPoint a = canvas->mapToScene(QPointF(20, canvas->height() / 2)).toPoint();
            const QPoint b = canvas->mapToScene(QPointF(canvas->width() - 20, canvas->height() / 2)).toPoint();
            QTest::mousePress(window, Qt::LeftButton, {}, a);
            for (int i = 1; i <= 10; ++i)
                QTest::mouseMove(window, a + (b - a) * i / 10);
            QTest::mouseRelease(window, Qt::LeftButton, {}, b);
            QQuickItem *page = findItem(window->contentItem(), QStringLiteral("drawingBoardPage"));
            QVERIFY(page);
            auto *board = page->findChild<DrawingBoardPageState *>(QStringLiteral("drawingBoardState"));
            QVERIFY(board);
            // Pointer events reach the controller through the scene, so the count is polled rather
            // than read once.
            QTRY_COMPARE(board->controller()->strokeCount(), 1);
            // The size is taken now because the canvas is gone once the page closes, and the
            // expected picture size is derived from it.
            const QSizeF size = canvas->size();
            // Ctrl+Z takes the stroke back, Ctrl+Shift+Z brings it again; nothing to redo
            // or undo leaves the strokes as they are.
            QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(board->controller()->strokeCount(), 1);
            QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
            QTRY_COMPARE(board->controller()->strokeCount(), 0);
            QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
            QCOMPARE(board->controller()->strokeCount(), 0);
            QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
            QTRY_COMPARE(board->controller()->strokeCount(), 1);
            // Only the Send pass takes a screenshot, so a single image of the board is kept.
            if (send)
                screenshot(window, QStringLiteral("drawing-board"));

            click(findItem(window->contentItem(), QString::fromLatin1(send ? "drawingSend" : "backButton")));
            QTRY_VERIFY(outcome->done);
            if (!send) {
                // Back may give an invalid value or empty bytes. Both mean no picture.
                QVERIFY(!outcome->value.isValid() || outcome->value.toByteArray().isEmpty());
                continue;
            }
            const QImage image = decoded(outcome->value.toByteArray());
            // Each side is size × 2 rounded up, so a 400.5-wide canvas gives an 801-pixel-wide
            // image, matching the 100.5 → 201 case above.
            QCOMPARE(image.size(), QSize(int(std::ceil(size.width() * 2)), int(std::ceil(size.height() * 2))));
            // The stroke runs across the canvas at half its height, from x = 20 to width − 20, so
            // the image centre falls on it.
            const QRgb mid = image.pixel(image.width() / 2, image.height() / 2);
            QVERIFY2(qRed(mid) > 200 && qGreen(mid) < 120, "the red stroke is in the picture");
            QVERIFY(isWhite(image.pixel(4, 4)));
        }
    }

    // Escape is the desktop's Back: with strokes on the board it asks first; Cancel keeps the
    // drawing, Enter in the question throws it away; an empty board closes at once.
    void escapeAsksBeforeTheDrawingGoes()
    {
        prepareQml();
        QQmlApplicationEngine engine;
        QQuickWindow *window = ConversationCore::openHostWindow(engine);
        QVERIFY(window);
        // Without the keys attached to the window, Escape would not act as Back in this test.
        DesktopKeys keys;
        keys.attach(window);
        QQuickItem *host = ConversationCore::hostPageOf(window);
        QVERIFY(host);
        // The application registers its root stack at start, as the home router does.
        Navigation::setRootStack(Navigation::rootStackOf(host));
        // The guard clears the registered stack even when a QVERIFY below returns early, so later
        // tests do not see a stack from a destroyed engine.
        const auto unregister = qScopeGuard([] { Navigation::setRootStack(nullptr); });
        auto outcome = follow(Navigation::pushPage(host, PageSpec {QStringLiteral("DrawingBoardPage"), {}}));
        QQuickItem *canvas = nullptr;
        QTRY_VERIFY((canvas = findItem(window->contentItem(), QStringLiteral("drawingCanvas"))));
        QTRY_VERIFY(canvas->height() > 100);
        QTRY_COMPARE(canvas->mapToScene(QPointF(0, 0)).x(), 0.0);
        QQuickItem *page = findItem(window->contentItem(), QStringLiteral("drawingBoardPage"));
        auto *board = page->findChild<DrawingBoardPageState *>(QStringLiteral("drawingBoardState"));
        QVERIFY(board);
        const QPoint a = canvas->mapToScene(QPointF(20, 40)).toPoint();
        const QPoint b = canvas->mapToScene(QPointF(120, 60)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, a);
        for (int i = 1; i <= 5; ++i)
            QTest::mouseMove(window, a + (b - a) * i / 5);
        QTest::mouseRelease(window, Qt::LeftButton, {}, b);
        QTRY_COMPARE(board->controller()->strokeCount(), 1);

        // The dialog object already exists before it is opened, so its opened and visible
        // properties can be watched.
        auto *dialog = page->findChild<QObject *>(QStringLiteral("discardDrawingDialog"));
        QVERIFY(dialog);
        // With one stroke on the board, Escape opens the question and leaves the page's outcome
        // pending.
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(!outcome->done);
        QCOMPARE(findItem(window->contentItem(), QStringLiteral("discardDrawingText"))
                     ->property("text").toString(), QStringLiteral("Discard this drawing?"));
        screenshot(window, QStringLiteral("drawing-discard"));
        click(findItem(window->contentItem(), QStringLiteral("discardDrawingCancel")));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(!outcome->done);
        QCOMPARE(board->controller()->strokeCount(), 1);

        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Return accepts the question. The page closes with no picture, and the stroke is
        // discarded rather than sent.
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->value.isValid() || outcome->value.toByteArray().isEmpty());

        // Nothing drawn: nothing to lose, Escape closes at once.
        QTRY_VERIFY(!findItem(window->contentItem(), QStringLiteral("drawingCanvas")));
        auto empty = follow(Navigation::pushPage(host, PageSpec {QStringLiteral("DrawingBoardPage"), {}}));
        QTRY_VERIFY((canvas = findItem(window->contentItem(), QStringLiteral("drawingCanvas"))));
        QTRY_COMPARE(canvas->mapToScene(QPointF(0, 0)).x(), 0.0);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(empty->done);
    }
};

// Drawing from a conversation: the picture goes out as an image, the peer receives the PNG,
// and the temporary file is gone once the core has taken it; Back sends nothing.
class DrawingSendTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The call returns an empty string on success, otherwise the reason, which is printed on
        // failure.
        const QString failed = _core.startWithFriend(this, _peer);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    void cleanupTestCase()
    {
        _peer.stop();
        _core.stop();
    }

    void drawingIsSentAsAPicture_data()
    {
        QTest::addColumn<bool>("send");
        QTest::newRow("send") << true;
        QTest::newRow("back") << false;
    }
    void drawingIsSentAsAPicture()
    {
        QFETCH(bool, send);
        QQuickWindow *window = _core.window;
        // The count before drawing lets the Back row prove that nothing was stored.
        const int before = int(_core.storedMessages(_peer.userId()).size());
        _peer.run("drain");
        QTRY_VERIFY(!findItem(window->contentItem(), QStringLiteral("drawingCanvas")));
        auto outcome = follow(DrawingBoard::sendDrawing(_core.page(), QStringLiteral("P"), _peer.userId()));
        QQuickItem *canvas = nullptr;
        QTRY_VERIFY((canvas = findItem(window->contentItem(), QStringLiteral("drawingCanvas"))));
        QTRY_VERIFY(canvas->height() > 100);
        QTRY_COMPARE(canvas->mapToScene(QPointF(0, 0)).x(), 0.0);
        const QPoint a = canvas->mapToScene(QPointF(30, 30)).toPoint();
        const QPoint b = canvas->mapToScene(QPointF(200, 120)).toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, a);
        for (int i = 1; i <= 8; ++i)
            QTest::mouseMove(window, a + (b - a) * i / 8);
        QTest::mouseRelease(window, Qt::LeftButton, {}, b);
        const QSizeF size = canvas->size();
        click(findItem(window->contentItem(), QString::fromLatin1(send ? "drawingSend" : "backButton")));
        // The 20-second limit covers the whole send path, which ends only after the core has taken
        // the file.
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 20000);
        if (!send) {
            // Back ends with the cancelled outcome and leaves the number of stored messages
            // unchanged.
            QCOMPARE(outcome->value, DrawingBoard::Outcome::cancelled);
            QCOMPARE(int(_core.storedMessages(_peer.userId()).size()), before);
            return;
        }
        QCOMPARE(outcome->value, DrawingBoard::Outcome::sent);
        QVERIFY(QFileInfo(DrawingBoard::lastFile()).fileName().startsWith(QStringLiteral("drawing_")));
        // The file name is still reported after sending, but the file itself must no longer exist.
        QVERIFY2(!QFileInfo::exists(DrawingBoard::lastFile()), "the temporary picture is deleted");
        // The check takes the first stored message for this peer as the drawing just sent.
        const Json stored = _core.storedMessages(_peer.userId()).at(0);
        QCOMPARE(QString::fromStdString(stored.value("content_type", "")), QStringLiteral("image"));

        // The peer waits up to 15 s for an asset; the outer 20 s bounds the whole command.
        const Json received = _peer.run("wait-asset 15000", 20000);
        QVERIFY2(received.contains("assets"), received.dump().c_str());
        const Json asset = received["assets"].at(0);
        QCOMPARE(QString::fromStdString(asset.value("asset_status", "")), QStringLiteral("done"));
        QImage image(QString::fromStdString(asset.value("local_path", "")));
        // The received image has the same size rule as the local one: each canvas side doubled and
        // rounded up.
        QCOMPARE(image.size(), QSize(int(std::ceil(size.width() * 2)), int(std::ceil(size.height() * 2))));
    }

private:
    // Started once in initTestCase and shared by every row, so both rows use the same window and
    // peer.
    ConversationCore _core;
    PeerProcess _peer;
};

QUILLMERE_TEST(DrawingBoardTest)
QUILLMERE_TEST(DrawingSendTest)

#include "tst_drawing.moc"
