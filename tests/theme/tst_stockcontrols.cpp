// The stock controls as the theme styles them, in both looks: read back from
// the items a user sees.
#include "FakeKvHandler.h"
#include "QuickItems.h"
#include "theme/Theme.h"
#include "ui/Toast.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>
#include "TestRegistry.h"

namespace {

// The scene most tests share is one window holding each stock control in its normal and its
// changed state (on and off, enabled and disabled, plain and in error), each with an objectName so
// the C++ side finds it by name. openMenu and openMenuAt pop the menu at a fixed point or at one
// the test picks. The dialog's footer holds a flat text button and a filled one, so both kinds of
// button are laid out inside a dialog.
const char *controlsQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere
AppWindow {
    visible: true; width: 480; height: 640
    function openMenu() { menu.popup(100, 300) }
    function openMenuAt(x, y) { menu.popup(x, y) }
    Rectangle { anchors.fill: parent; color: Theme.pageBackground }
    Column {
        y: 8; x: 8; spacing: 8
        AppSwitch { objectName: "switchOff" }
        AppSwitch { objectName: "switchOn"; checked: true }
        AppCheckBox { objectName: "boxOff" }
        AppCheckBox { objectName: "boxOn"; checked: true }
        IconButton { objectName: "iconOn"; text: "Create" }
        IconButton { objectName: "iconOff"; text: "Create"; enabled: false }
        RaisedButton { objectName: "raised"; text: "Save" }
        AppTextField { objectName: "field" }
        AppTextField { objectName: "badField"; hasError: true }
    }
    Column {
        x: 240; y: 8; width: 220; spacing: 8
        ListRow { objectName: "listRow"; width: parent.width; text: "Mika"; subtitle: "online" }
        ListRow { objectName: "selectedRow"; width: parent.width; text: "Sora"; highlighted: true }
        AppSnackBar { objectName: "snackBar"; width: parent.width; height: 48 }
        AppBar { objectName: "barAtRest"; width: parent.width }
        AppBar { objectName: "barScrolled"; width: parent.width; scrolledUnder: true }
        RaisedButton { objectName: "raisedOff"; text: "Off"; enabled: false }
        IconButton {
            objectName: "menuButton"
            text: "Add"
            onClicked: menu.popup(this, 0, height)
            AppToolTip { objectName: "menuButtonTip"; text: "Add" }
        }
        ColumnLayout {
            width: parent.width
            AppTextField { objectName: "formField"; Layout.fillWidth: true }
            RaisedButton { objectName: "formButton"; Layout.fillWidth: true; text: "Next" }
        }
    }
    AppMenu {
        id: menu
        objectName: "menu"
        MenuItem { text: "Create group" }
        MenuItem { text: "Add friend" }
    }
    AppDialog {
        objectName: "dialog"
        width: 300
        title: "Remark"
        Label { text: "Body" }
        footer: DialogButtons {
            Button { objectName: "cancel"; text: "Cancel"; flat: true }
            RaisedButton { objectName: "save"; text: "Save" }
        }
    }
}
)";

// Reads a colour-valued property, "color" by default. A null item gives an invalid QColor, so a
// missing item fails the comparison that follows instead of being dereferenced here.
QColor colorOf(QQuickItem *item, const char *property = "color")
{
    return item ? item->property(property).value<QColor>() : QColor();
}

// The named item of the window.
QQuickItem *named(QQuickWindow *window, const QString &name)
{
    // findChild searches the window's whole object tree recursively, so items nested in columns
    // and layouts are found. It returns null when no object has that name.
    return window->findChild<QQuickItem *>(name);
}

// Lightness runs from 0 to 255 and is used to compare how bright one spot of two grabbed images
// looks, for example before and after a dialog opens.
int lightness(QRgb pixel)
{
    return QColor(pixel).lightness();
}

} // namespace

// Loads the shared scene once in initTestCase and runs every check against that one window,
// switching between light and dark with useLook. cleanup closes the menu and the dialog after each
// test and data row, so the next one starts with no popup open.
class TestStockControls : public QObject
{
    Q_OBJECT
    FakeKvHandler fake;
    // Parented to the test object and deleted in cleanupTestCase. The window is its single root
    // object and goes with it.
    QQmlApplicationEngine *engine = nullptr;
    // Not owned here: it points at the engine's root object.
    QQuickWindow *window = nullptr;

    // Looks up any QObject, not only items, because the menu, the dialog and the tool tip are
    // popups and not visual items.
    QObject *object(const QString &name) { return window->findChild<QObject *>(name); }
    // Searches only below the named owner, for parts such as a switch's track or a dialog's
    // buttons. It is null if either the owner or the part is missing.
    QQuickItem *child(const QString &owner, const QString &name)
    {
        QObject *o = object(owner);
        return o ? o->findChild<QQuickItem *>(name) : nullptr;
    }

    // A fixed mode is set instead of system, so the desktop's own preference cannot flip the look
    // during a test. isDark is checked before any colour is read.
    void useLook(bool dark)
    {
        Theme::instance().setThemeMode(
            dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        QCOMPARE(Theme::instance().isDark(), dark);
    }

private slots:
    // The fake handler is installed before the scene loads. The Material style has to be chosen
    // before the engine creates any control, because the style is fixed once the controls' module
    // loads.
    void initTestCase()
    {
        setHandler(&fake);
        QQuickStyle::setStyle(QStringLiteral("Material"));
        engine = new QQmlApplicationEngine(this);
        // The scene imports the app's own module, which resolves from the compiled-in resources
        // through this path.
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->loadData(controlsQml);
        // Exactly one root object means the scene compiled and was created; a QML error leaves
        // none.
        QCOMPARE(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        // Waiting for exposure means the scene has been laid out and rendered, so geometry and
        // grabbed pixels are real.
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    // The theme goes back to system mode and the handler is cleared, so neither this class's look
    // nor its fake store outlives it.
    void cleanupTestCase()
    {
        delete engine;
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::system);
        setHandler(nullptr);
    }
    // Runs after every test function and every data row. The menu test opens the menu once per row
    // and several tests open the dialog, so without this a popup would still cover the window in
    // the next test.
    void cleanup()
    {
        QMetaObject::invokeMethod(object(QStringLiteral("menu")), "close");
        QMetaObject::invokeMethod(object(QStringLiteral("dialog")), "close");
    }

    // A tip never covers the menu its button opened: hidden while a menu is open, back when
    // the pointer rests on the button again after.
    void tipHidesWhileAMenuIsOpen()
    {
        // The tool tip is a popup child of the button, so it is found by name as an object.
        QQuickItem *button = named(window, QStringLiteral("menuButton"));
        QObject *tip = object(QStringLiteral("menuButtonTip"));
        QVERIFY(button && tip);
        // The button's centre in window coordinates, because QTest mouse events take window
        // positions.
        const QPoint on = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mouseMove(window, on);
        // The tool tip appears only after its delay, so the check is retried until it shows.
        QTRY_VERIFY(tip->property("visible").toBool());
        QTest::mouseClick(window, Qt::LeftButton, {}, on);
        QObject *menu = object(QStringLiteral("menu"));
        QTRY_VERIFY(menu->property("opened").toBool());
        // The pointer still rests on the button, so only the open menu can be what hides the tip.
        QVERIFY(button->property("hovered").toBool());
        QTRY_VERIFY(!tip->property("visible").toBool());
        QTest::qWait(700); // past the tip's delay: it stays hidden while the menu is open
        QVERIFY(!tip->property("visible").toBool());
        QMetaObject::invokeMethod(menu, "close");
        QTRY_VERIFY(!menu->property("visible").toBool());
        // Moving off and back gives a fresh hover, which restarts the tip's delay. A second move
        // to the same point would change nothing.
        QTest::mouseMove(window, on + QPoint(0, 60));
        QTest::mouseMove(window, on);
        QTRY_VERIFY(tip->property("visible").toBool());
    }

    void darkMenuShowsItsEdges()
    {
        useLook(true);
        QObject *menu = object(QStringLiteral("menu"));
        QVERIFY(menu);
        // openMenu pops the menu at the fixed point (100, 300), well inside the window.
        QMetaObject::invokeMethod(window, "openMenu");
        QTRY_VERIFY(menu->property("opened").toBool());
        // The popup's background item is the drawn box, so its fill and border are what a user
        // sees.
        QQuickItem *background = menu->property("background").value<QQuickItem *>();
        QVERIFY(background);
        const QColor fill = colorOf(background);
        QCOMPARE(fill, Theme::instance().surface());
        QVERIFY2(fill != QColor(Qt::black), "a black menu vanishes on the black page");
        QObject *border = background->property("border").value<QObject *>();
        QVERIFY(border);
        // A border at least one pixel wide, in a colour unlike the fill, the page and cards, keeps
        // the menu's outline visible over any of them in the dark look.
        QVERIFY(border->property("width").toReal() >= 1);
        const QColor edge = border->property("color").value<QColor>();
        QVERIFY2(edge != fill && edge != Theme::instance().pageBackground()
                && edge != Theme::instance().cardColor(),
            "the outline must differ from the menu and what lies under it");
    }

    // A menu opened at a window's edge or corner keeps a margin from every edge.
    void menuKeepsOffTheWindowsEdges_data()
    {
        // The points are near the right edge, on the last pixel of the 480 by 640 window (479,
        // 639), and at the origin, so the right, bottom, top and left margins are each tested.
        QTest::addColumn<QPointF>("at");
        QTest::newRow("right edge") << QPointF(470, 300);
        QTest::newRow("bottom right corner") << QPointF(479, 639);
        QTest::newRow("top left corner") << QPointF(0, 0);
    }
    void menuKeepsOffTheWindowsEdges()
    {
        QFETCH(QPointF, at);
        QObject *menu = object(QStringLiteral("menu"));
        // The QML function's parameters are untyped, so the coordinates are passed as QVariant.
        QMetaObject::invokeMethod(window, "openMenuAt", Q_ARG(QVariant, at.x()), Q_ARG(QVariant, at.y()));
        QTRY_VERIFY(menu->property("opened").toBool());
        QQuickItem *background = menu->property("background").value<QQuickItem *>();
        // Mapping to the scene gives the box in window coordinates, so it compares directly with
        // the window's size.
        const QRectF r = background->mapRectToScene(background->boundingRect());
        // An 8-pixel margin on every side: in the 480-wide window the right edge may reach 472 at
        // most, so a menu opened at x 470 has to lie further left than where it was asked to open.
        QVERIFY2(r.left() >= 8 && r.top() >= 8 && r.right() <= window->width() - 8
                && r.bottom() <= window->height() - 8,
            qPrintable(QStringLiteral("the menu lies at %1,%2 to %3,%4")
                    .arg(r.left()).arg(r.top()).arg(r.right()).arg(r.bottom())));
    }

    void darkDialogDimsThePageBehind()
    {
        useLook(true);
        QObject *dialog = object(QStringLiteral("dialog"));
        QVERIFY(dialog);
        // Grabbed before the dialog opens, so the same corner can be compared in both images.
        const QImage before = window->grabWindow();
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem *background = dialog->property("background").value<QQuickItem *>();
        QVERIFY(background);
        QCOMPARE(colorOf(background), Theme::instance().dialogBackground());
        QCOMPARE(background->property("radius").toReal(), Theme::instance().dialogRadius());
        QQuickItem *title = dialog->property("header").value<QQuickItem *>();
        QVERIFY(title);
        QCOMPARE(colorOf(title), Theme::instance().dialogTitle());
        // The title's pixel size is fixed at 17, whatever the look.
        QCOMPARE(title->property("font").value<QFont>().pixelSize(), 17);

        // What a user sees: the backdrop darkens the page, the dialog stands out.
        const QImage shown = window->grabWindow();
        // A point 4 pixels in from the bottom-left corner; in a 640-high grab that is (4, 636).
        const QPoint corner(4, shown.height() - 4);
        const QRect box = background->mapRectToScene(background->boundingRect()).toRect();
        // The sample has to lie outside the dialog, or it would measure the dialog instead of the
        // backdrop.
        QVERIFY(!box.contains(corner));
        QVERIFY2(lightness(shown.pixel(corner)) <= lightness(before.pixel(corner)),
            "the backdrop must not brighten the page");
        // Sampled in the middle of the dialog, 30 pixels above its bottom edge, so the point is
        // inside the dialog's box.
        QVERIFY2(lightness(shown.pixel(box.center().x(), box.bottom() - 30))
                > lightness(shown.pixel(corner)),
            "the dialog must be brighter than its backdrop");
    }

    void buttonsTakeTheThemeColours_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void buttonsTakeTheThemeColours()
    {
        QFETCH(bool, dark);
        // Each row sets its own look, so light and dark are both checked against the same theme
        // getters.
        useLook(dark);
        const Theme &theme = Theme::instance();
        QQuickItem *raised = named(window, QStringLiteral("raised"));
        QVERIFY(raised);
        // A button's background item carries the fill and the radius; its contentItem is the
        // label, which carries the text colour.
        QQuickItem *fill = raised->property("background").value<QQuickItem *>();
        QCOMPARE(colorOf(fill), theme.raisedButtonBackground());
        QCOMPARE(fill->property("radius").toReal(), theme.raisedButtonRadius());
        QQuickItem *label = raised->property("contentItem").value<QQuickItem *>();
        QCOMPARE(colorOf(label), theme.raisedButtonForeground());
        QCOMPARE(raised->property("leftPadding").toReal(), theme.raisedButtonPaddingHorizontal());
        QCOMPARE(raised->property("topPadding").toReal(), theme.raisedButtonPaddingVertical());
        QVERIFY2(raised->property("highlighted").toBool(), "Enter presses the highlighted button");

        // An enabled icon button in the primary colour, a disabled one in the secondary text colour.
        QQuickItem *on = named(window, QStringLiteral("iconOn"));
        QQuickItem *off = named(window, QStringLiteral("iconOff"));
        QVERIFY(on && off);
        QCOMPARE(colorOf(on->property("contentItem").value<QQuickItem *>()), theme.primary());
        // The disabled icon button is read from the same contentItem, so its colour change comes
        // from the enabled state alone.
        QCOMPARE(colorOf(off->property("contentItem").value<QQuickItem *>()), theme.secondaryText());

        // Text buttons of a dialog in the primary colour, inset from its edges.
        QObject *dialog = object(QStringLiteral("dialog"));
        // Opening the dialog lays out its footer, whose buttons are then found below the dialog
        // object.
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem *cancel = child(QStringLiteral("dialog"), QStringLiteral("cancel"));
        QQuickItem *save = child(QStringLiteral("dialog"), QStringLiteral("save"));
        QVERIFY(cancel && save);
        QCOMPARE(colorOf(cancel->property("contentItem").value<QQuickItem *>()),
            theme.textButtonForeground());
        QQuickItem *box = dialog->property("background").value<QQuickItem *>();
        // Retried until layout gives the save button its width. Until then its rectangle is empty
        // and the inset check would mean nothing.
        QTRY_VERIFY(save->width() > 0);
        const QRectF dialogRect = box->mapRectToScene(box->boundingRect());
        const QRectF saveRect = save->mapRectToScene(save->boundingRect());
        // Both insets are measured between the dialog's background box and the filled save button
        // in scene coordinates, and each must be at least 12 pixels.
        QVERIFY2(dialogRect.right() - saveRect.right() >= 12, "the button touches the dialog's edge");
        QVERIFY2(dialogRect.bottom() - saveRect.bottom() >= 12, "the button touches the dialog's edge");
    }

    // The component settings of the theme, read back from what the controls draw: list rows,
    // the snack bar (whose text the toast helpers' action bar takes too), the app bar at rest
    // and with content scrolled under it, and the filled button's elevation in each state.
    void componentsTakeTheThemeValues_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void componentsTakeTheThemeValues()
    {
        QFETCH(bool, dark);
        // Every getter below is read after the look is set, so each row compares against that
        // look's values.
        useLook(dark);
        const Theme &theme = Theme::instance();

        QQuickItem *row = named(window, QStringLiteral("listRow"));
        QQuickItem *selected = named(window, QStringLiteral("selectedRow"));
        QVERIFY(row && selected);
        QQuickItem *rowFill = row->property("background").value<QQuickItem *>();
        QCOMPARE(colorOf(rowFill), theme.listRowBackground());
        QCOMPARE(rowFill->property("radius").toReal(), theme.listRowRadius());
        QCOMPARE(colorOf(selected->property("background").value<QQuickItem *>()),
            theme.listRowSelectedBackground());
        // The same horizontal padding is expected on the left and the right.
        QCOMPARE(row->property("leftPadding").toReal(), theme.listRowPaddingHorizontal());
        QCOMPARE(row->property("rightPadding").toReal(), theme.listRowPaddingHorizontal());
        QCOMPARE(row->property("topPadding").toReal(), theme.listRowPaddingVertical());
        // The row's title and subtitle are found by objectName inside the row.
        QCOMPARE(colorOf(row->findChild<QQuickItem *>(QStringLiteral("listRowText"))), theme.listRowText());
        QQuickItem *subtitle = row->findChild<QQuickItem *>(QStringLiteral("listRowSubtitle"));
        QVERIFY(subtitle);
        QCOMPARE(colorOf(subtitle), theme.listRowSubtitle());
        // Only the pixel size is compared, not the whole font.
        QCOMPARE(subtitle->property("font").value<QFont>().pixelSize(),
            theme.listRowSubtitleFont().pixelSize());

        QQuickItem *bar = named(window, QStringLiteral("snackBar"));
        QVERIFY(bar);
        QCOMPARE(colorOf(bar), theme.snackBarBackground());
        QCOMPARE(bar->property("radius").toReal(), theme.snackBarRadius());
        // The action snack bar of the toast helpers writes in the theme's snack bar text, on
        // its own dark grey with a radius of 8.
        showActionSnackBar(named(window, QStringLiteral("raised")), QStringLiteral("Show"),
            QStringLiteral("Saved"), [] {});
        QQuickItem *shown = currentSnackBar();
        QVERIFY(shown);
        // The toast bar's colour is fixed for each look instead of being read from a theme getter.
        QCOMPARE(colorOf(shown), QColor(dark ? 0xFF303030 : 0xFF212121));
        QCOMPARE(shown->property("radius").toReal(), 8.0);
        QQuickItem *message = shown->findChild<QQuickItem *>(QStringLiteral("snackBarText"));
        QVERIFY(message);
        QCOMPARE(colorOf(message), theme.snackBarText());
        QCOMPARE(message->property("font").value<QFont>().pixelSize(),
            theme.snackBarTextFont().pixelSize());
        delete shown;

        QQuickItem *rest = named(window, QStringLiteral("barAtRest"));
        QQuickItem *scrolled = named(window, QStringLiteral("barScrolled"));
        QVERIFY(rest && scrolled);
        QCOMPARE(colorOf(rest->property("background").value<QQuickItem *>()), theme.appBarBackground());
        QCOMPARE(rest->property("elevation").toReal(), theme.appBarElevation());
        QCOMPARE(scrolled->property("elevation").toReal(), theme.appBarScrolledUnderElevation());
        // The shadow item shows exactly when the scrolled-under elevation is above zero. The theme
        // tests pin that elevation to 0.5 for light and 0.0 for dark, so the shadow shows only in
        // the light row.
        QCOMPARE(scrolled->findChild<QQuickItem *>(QStringLiteral("appBarShadow"))->isVisible(),
            theme.appBarScrolledUnderElevation() > 0);
        // At rest there is no shadow in either look.
        QVERIFY(!rest->findChild<QQuickItem *>(QStringLiteral("appBarShadow"))->isVisible());

        QQuickItem *raised = named(window, QStringLiteral("raised"));
        QQuickItem *disabled = named(window, QStringLiteral("raisedOff"));
        QVERIFY(raised && disabled);
        // The disabled and enabled filled buttons are each held to their own elevation from the
        // theme.
        QCOMPARE(disabled->property("elevation").toReal(), theme.raisedButtonDisabledElevation());
        QCOMPARE(raised->property("elevation").toReal(), theme.raisedButtonElevation());
    }

    // A filled button under a field of the same layout width is drawn as wide as the field.
    void filledButtonLinesUpWithTheFieldAbove()
    {
        // Both controls sit in one ColumnLayout with fillWidth, so the layout gives them the same
        // width.
        QQuickItem *field = named(window, QStringLiteral("formField"));
        QQuickItem *button = named(window, QStringLiteral("formButton"));
        QVERIFY(field && button);
        // The drawn backgrounds are compared rather than the controls, because a control's
        // background can sit inside its own bounds.
        QQuickItem *fieldFill = field->property("background").value<QQuickItem *>();
        QQuickItem *buttonFill = button->property("background").value<QQuickItem *>();
        const QRectF f = fieldFill->mapRectToScene(fieldFill->boundingRect());
        const QRectF b = buttonFill->mapRectToScene(buttonFill->boundingRect());
        // Both edges must agree to within half a pixel.
        QVERIFY2(qAbs(f.left() - b.left()) < 0.5 && qAbs(f.right() - b.right()) < 0.5,
            qPrintable(QStringLiteral("field %1..%2, button %3..%4")
                           .arg(f.left()).arg(f.right()).arg(b.left()).arg(b.right())));
    }

    void switchesAndCheckBoxes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void switchesAndCheckBoxes()
    {
        QFETCH(bool, dark);
        // Switches and boxes are checked in each look, because the thumb and the mark must stay
        // white in both.
        useLook(dark);
        const Theme &theme = Theme::instance();
        // The thumb is white on and off; only the track changes.
        for (const char *name : {"switchOff", "switchOn"}) {
            // The track and the thumb are found by objectName below each switch.
            QQuickItem *track = child(QString::fromLatin1(name), QStringLiteral("switchTrack"));
            QQuickItem *thumb = child(QString::fromLatin1(name), QStringLiteral("switchThumb"));
            QVERIFY(track && thumb);
            QCOMPARE(colorOf(thumb), QColor(Qt::white));
            // qstrcmp returns 0 on equal strings, which picks out the checked switch.
            const bool on = qstrcmp(name, "switchOn") == 0;
            // The track fades to its colour.
            QTRY_COMPARE(colorOf(track), on ? theme.switchTrackOn() : theme.switchTrackOff());
        }
        // Unchecked: see-through; checked: the primary colour with a white mark.
        QQuickItem *offBox = child(QStringLiteral("boxOff"), QStringLiteral("checkBoxIndicator"));
        QQuickItem *onBox = child(QStringLiteral("boxOn"), QStringLiteral("checkBoxIndicator"));
        QVERIFY(offBox && onBox);
        // An alpha of 0 is fully transparent.
        QCOMPARE(colorOf(offBox).alpha(), 0);
        // An unchecked box also hides its mark, so nothing is drawn inside it.
        QVERIFY(!offBox->findChild<QQuickItem *>(QStringLiteral("checkMark"))->isVisible());
        // The checked fill is a fixed value, the same one looksKeepTheirFixedPoints requires of
        // both looks.
        QCOMPARE(colorOf(onBox), QColor::fromRgba(0xFF0A84FF));
        QQuickItem *mark = onBox->findChild<QQuickItem *>(QStringLiteral("checkMark"));
        QVERIFY(mark->isVisible());
        QCOMPARE(colorOf(mark), QColor(Qt::white));
        QCOMPARE(onBox->property("radius").toReal(), theme.checkBoxRadius());
    }

    void textFieldIsFilledWithALineOnFocusAndError()
    {
        // Only the dark look is checked here.
        useLook(true);
        const Theme &theme = Theme::instance();
        auto *field = named(window, QStringLiteral("field"));
        auto *bad = named(window, QStringLiteral("badField"));
        QVERIFY(field && bad);
        QQuickItem *fill = field->property("background").value<QQuickItem *>();
        QCOMPARE(colorOf(fill), theme.textFieldFill());
        QCOMPARE(fill->property("radius").toReal(), theme.textFieldRadius());
        // Reaches the border group of a field's background item, where the focus and error line is
        // drawn.
        auto borderOf = [](QQuickItem *item) {
            return item->property("background").value<QQuickItem *>()->property("border").value<QObject *>();
        };
        // Without focus or error there is no line: its width is zero.
        QCOMPARE(borderOf(field)->property("width").toReal(), 0.0);
        // A click gives the field active focus, and the check waits until it has it.
        click(window, field);
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(borderOf(field)->property("width").toReal(), theme.textFieldFocusedBorderWidth());
        QCOMPARE(borderOf(field)->property("color").value<QColor>(), theme.textFieldFocusedBorder());
        // The error field shows its line without any focus.
        QCOMPARE(borderOf(bad)->property("width").toReal(), theme.textFieldErrorBorderWidth());
        QCOMPARE(borderOf(bad)->property("color").value<QColor>(), theme.textFieldErrorBorder());
        // The hint colour is set on the field itself, not on its background.
        QCOMPARE(field->property("placeholderTextColor").value<QColor>(), theme.textFieldHint());
    }

    void emojiAreDrawnInColour_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("Text") << "Text";
        QTest::newRow("Label") << "Label";
    }
    void emojiAreDrawnInColour()
    {
        QFETCH(QString, type);
        // Without the colour-emoji family the check cannot pass, so it is skipped instead of
        // failed.
        if (!QFontDatabase::hasFamily(QString::fromLatin1(Theme::emojiFamily)))
            QSKIP("the colour-emoji font is not installed (tools/deps.sh installs it)");
        // The application font lists the emoji family among its families, so text falls back to it
        // for glyphs the main family lacks.
        QVERIFY(QGuiApplication::font().families().contains(QString::fromLatin1(Theme::emojiFamily)));
        // A separate engine and window for each row, destroyed when the row ends, so the shared
        // scene is left untouched.
        QQmlApplicationEngine local;
        local.addImportPath(QStringLiteral("qrc:/"));
        // A cat face, which a monochrome font of the fallback chain also has.
        local.loadData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\nimport Quillmere\n"
                                      "AppWindow { visible: true; width: 120; height: 80; color: \"white\"\n"
                                      "  %1 { x: 10; y: 10; text: \"\\u{1F431}\"; font.pixelSize: 48 } }")
                           .arg(type)
                           .toUtf8());
        QCOMPARE(local.rootObjects().size(), 1);
        auto *win = qobject_cast<QQuickWindow *>(local.rootObjects().first());
        QVERIFY(QTest::qWaitForWindowExposed(win));
        const QImage image = win->grabWindow();
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // Saturation runs from 0 to 255. A monochrome glyph on white gives greys near 0,
                // so only a colour glyph gets past 100.
                if (QColor(image.pixel(x, y)).hsvSaturation() > 100)
                    ++coloured;
            }
        }
        // Out of the 120 by 80 window, that is 9600 pixels, more than 50 must be strongly
        // coloured.
        QVERIFY2(coloured > 50, "the emoji is drawn without colour");
    }

    // Only emoji come from the emoji font: spaces and letters keep the
    // interface font's widths.
    void emojiFallbackKeepsTheTextsWidths()
    {
        if (!QFontDatabase::hasFamily(QString::fromLatin1(Theme::emojiFamily)))
            QSKIP("the colour-emoji font is not installed (tools/deps.sh installs it)");
        // Checks both the application font and the theme's body font, since each carries the
        // fallback families.
        for (QFont font : {QGuiApplication::font(), Theme::instance().bodyMedium()}) {
            QFont plain = font;
            // The plain copy keeps only the first family and drops the fallbacks. If the emoji
            // family supplied the spaces, letters or digits of the text, the two widths would
            // differ.
            plain.setFamilies({font.families().constFirst()});
            const QString text = QStringLiteral("No Messages 12 34");
            QCOMPARE(QFontMetricsF(font).horizontalAdvance(text),
                QFontMetricsF(plain).horizontalAdvance(text));
        }
    }
};

QUILLMERE_TEST(TestStockControls)
#include "tst_stockcontrols.moc"
