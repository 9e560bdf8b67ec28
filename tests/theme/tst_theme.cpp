/*
 * Tests how the theme picks and publishes its look: the rule that combines the stored mode with
 * the desktop's preference, reading the stored mode on a theme-update event, following the desktop
 * only in system mode, the fixed values of the light and dark theme data, QML bindings that switch
 * along with the singleton, the motion scale applied to transition lengths, and reading and
 * following the desktop portal's colour scheme over D-Bus. Theme::instance() is shared by all
 * tests, so each test first sets the mode or desktop flag it depends on. The fake handler's public
 * store holds the saved themeMode, and FakePortal answers portal calls from its own thread and bus
 * connection.
 */
#include "FakeKvHandler.h"
#include "theme/SystemColorScheme.h"
#include "theme/Theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QQmlApplicationEngine>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThread>
#include <QScopeGuard>
#include <QtTest>
#include "TestRegistry.h"

namespace {

// Used both to export FakePortal and as the sender path and interface of the SettingChanged
// signals the test emits.
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");

// The desktop portal's settings, answering from its own thread like a separate process.
class FakePortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Atomic because Read runs on the portal thread. It starts at 1, which preferenceValues maps
    // to dark, so start() finds a dark desktop.
    std::atomic<uint> scheme {1};

public slots:
    // Answers only the appearance namespace's color-scheme key; any other namespace or key gets an
    // empty string.
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        if (nameSpace != QLatin1String("org.freedesktop.appearance")
            || key != QLatin1String("color-scheme"))
            return QDBusVariant(QString());
        // The portal's Read wraps the value in a second variant.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(uint(scheme))));
    }
};

// A value is written under themeMode; nullopt removes the key, as if no mode had ever been saved.
void setStoredMode(FakeKvHandler &fake, std::optional<Json> value)
{
    if (value)
        fake.publicStore.insert(QStringLiteral("themeMode"), *value);
    else
        fake.publicStore.remove(QStringLiteral("themeMode"));
}

} // namespace

class TestTheme : public QObject
{
    Q_OBJECT
    FakeKvHandler fake;

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        QQuickStyle::setStyle(QStringLiteral("Material"));
    }
    void cleanupTestCase() { setHandler(nullptr); }

    // The mode numbers in the rows: 0 follows the desktop, 1 is dark and 2 is light.
    void resolveDark_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<bool>("dark");
        QTest::newRow("system, light desktop") << 0 << false << false;
        QTest::newRow("system, dark desktop") << 0 << true << true;
        QTest::newRow("dark on a light desktop") << 1 << false << true;
        QTest::newRow("light on a dark desktop") << 2 << true << false;
    }
    void resolveDark()
    {
        QFETCH(int, mode);
        QFETCH(bool, systemDark);
        QFETCH(bool, dark);
        QCOMPARE(Theme::resolveDark(KVStorePublic::ThemeMode(mode), systemDark), dark);
    }

    // A stored value other than the numbers 1 and 2 falls back to following the desktop, mode 0:
    // both the number 3 and the text "1" do.
    void storedModeAppliesOnThemeUpdate_data()
    {
        QTest::addColumn<QString>("stored"); // JSON, empty for absent
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("dark");
        QTest::newRow("absent follows a dark desktop") << "" << true << 0 << true;
        QTest::newRow("absent follows a light desktop") << "" << false << 0 << false;
        QTest::newRow("1 is dark") << "1" << false << 1 << true;
        QTest::newRow("2 is light") << "2" << true << 2 << false;
        QTest::newRow("3 follows the desktop") << "3" << true << 0 << true;
        QTest::newRow("text follows the desktop") << "\"1\"" << true << 0 << true;
    }
    void storedModeAppliesOnThemeUpdate()
    {
        QFETCH(QString, stored);
        QFETCH(bool, systemDark);
        QFETCH(int, mode);
        QFETCH(bool, dark);
        Theme &theme = Theme::instance();
        // The desktop flag is set first, so the rows that follow the desktop have a known outcome.
        theme.setSystemDark(systemDark);
        setStoredMode(fake,
            stored.isEmpty() ? std::nullopt
                             : std::optional<Json>(Json::parse(stored.toStdString())));
        // The update event makes the theme read the store again; the check is retried in case the
        // event is handled later.
        emitGlobalEvent(GlobalEventType::uiThemeUpdate);
        QTRY_COMPARE(theme.themeMode(), mode);
        QCOMPARE(theme.isDark(), dark);
        // The Material theme number follows isDark: 1 for dark, 0 for light.
        QCOMPARE(theme.materialTheme(), dark ? 1 : 0);
        QCOMPARE(theme.pageBackground(), dark ? QColor(Qt::black) : QColor::fromRgba(0xFFF2F2F7));
    }

    void followsTheDesktopWhileInSystemMode()
    {
        Theme &theme = Theme::instance();
        theme.setThemeMode(KVStorePublic::ThemeMode::system);
        theme.setSystemDark(false);
        // The spy is created after the setup, so it counts only the changes below.
        QSignalSpy changed(&theme, &Theme::themeChanged);
        theme.setSystemDark(true);
        QVERIFY(theme.isDark());
        // Under system mode the desktop turning dark is one change.
        QCOMPARE(changed.size(), 1);
        // Going from dark to light is the second change. The desktop flips after it emit nothing,
        // so the count stays at 2.
        theme.setThemeMode(KVStorePublic::ThemeMode::light);
        theme.setSystemDark(false);
        theme.setSystemDark(true); // a fixed mode ignores the desktop
        QVERIFY(!theme.isDark());
        QCOMPARE(changed.size(), 2);
    }

    void looksKeepTheirFixedPoints()
    {
        // Both looks are built fresh and checked against the same rules.
        for (const ThemeData &t : {LightTheme::theme(), DarkTheme::theme()}) {
            const char *which = t.dark ? "dark" : "light";
            // A switch's thumb is white on and off; only the track changes.
            QVERIFY2(t.switchThumb == QColor(Qt::white), which);
            QVERIFY2(t.switchTrackOn == QColor::fromRgba(0xFF0A84FF), which);
            QVERIFY2(t.switchTrackOff != t.switchTrackOn, which);
            // Unchecked boxes are see-through; checked ones blue with a white mark.
            QVERIFY2(t.checkBoxUnchecked.alpha() == 0, which);
            QVERIFY2(t.checkBoxChecked == QColor::fromRgba(0xFF0A84FF), which);
            QVERIFY2(t.checkMark == QColor(Qt::white), which);
            // A disabled icon button uses the secondary text colour.
            QVERIFY2(t.iconButtonDisabled == t.secondaryText, which);
            QVERIFY2(t.iconButtonEnabled == t.primary, which);
            // The selected tab's label: 10 px, weight 600.
            QCOMPARE(t.navigationLabelSelected.pixelSize(), 10);
            QCOMPARE(t.navigationLabelSelected.weight(), QFont::DemiBold);
            // rgb() drops alpha, so the indicator is the primary colour at its own alpha: 0x1F in
            // light and 0x2E in dark.
            QCOMPARE(t.navigationIndicator.rgb(), t.primary.rgb());
        }
        const ThemeData light = LightTheme::theme();
        const ThemeData dark = DarkTheme::theme();
        QCOMPARE(light.navigationIndicator.alpha(), 0x1F);
        QCOMPARE(dark.navigationIndicator.alpha(), 0x2E);
        QCOMPARE(light.appBarScrolledUnderElevation, 0.5);
        QCOMPARE(dark.appBarScrolledUnderElevation, 0.0);
        QCOMPARE(light.displayLarge.pixelSize(), 34);
        QCOMPARE(light.displayLarge.weight(), QFont::Bold);
        QCOMPARE(light.displayLarge.letterSpacing(), -1.0);
        // Roles the look does not set keep the design system's values.
        QCOMPARE(light.labelMedium.weight(), QFont::Medium);
        QCOMPARE(light.headlineSmall.pixelSize(), 24);
        QVERIFY(light.bodySmallColor == light.secondaryText
            && dark.bodySmallColor == dark.secondaryText);
        QVERIFY(light.mainText != dark.mainText);
        // Built afresh, equal every time.
        QCOMPARE(LightTheme::theme().surface, light.surface);
    }

    void viewSwitchesWithTheSingleton()
    {
        Theme &theme = Theme::instance();
        theme.setSystemDark(false);
        // The stored 2 is light, on a light desktop, so the window opens in the light look.
        setStoredMode(fake, Json(2));
        emitGlobalEvent(GlobalEventType::uiThemeUpdate);
        QTRY_VERIFY(!theme.isDark());

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // The Material attached properties are bound to the singleton, so the stock style's own
        // colours switch with it.
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import QtQuick.Controls.Material
            import Quillmere
            ApplicationWindow {
                visible: true; width: 200; height: 200
                Material.theme: Theme.materialTheme
                Material.accent: Theme.primary
                Material.background: Theme.pageBackground
                Material.foreground: Theme.onSurface
                Rectangle { objectName: "card"; width: 50; height: 50; color: Theme.cardColor }
                Text { objectName: "title"; text: "T"; font: Theme.titleLarge; color: Theme.mainText }
                Switch { objectName: "toggle"; y: 60 }
            })");
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto *card = window->findChild<QQuickItem *>(QStringLiteral("card"));
        auto *title = window->findChild<QQuickItem *>(QStringLiteral("title"));
        QVERIFY(card && title);

        // The light values of the card, the page and the title size are read back from the created
        // items.
        QCOMPARE(card->property("color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(window->color(), QColor::fromRgba(0xFFF2F2F7));
        QCOMPARE(title->property("font").value<QFont>().pixelSize(), 22);

        // Storing 1, dark, and sending the event must recolour the already-created items through
        // their bindings.
        setStoredMode(fake, Json(1));
        emitGlobalEvent(GlobalEventType::uiThemeUpdate);
        // Retried because the bindings update only after the theme has handled the event.
        QTRY_COMPARE(card->property("color").value<QColor>(), QColor::fromRgba(0xFF1C1C1E));
        QCOMPARE(title->property("color").value<QColor>(), QColor(Qt::white));
        QCOMPARE(window->color(), QColor(Qt::black)); // the Material style follows
    }

    // --- motion ---

    void motionScaleSetsEveryLength()
    {
        Theme &theme = Theme::instance();
        // The tests run without motion.
        QCOMPARE(theme.motionScale(), 0.0);
        QCOMPARE(theme.switchDuration(), 0);
        // The guard puts the scale back to 0 on any exit, including a failed comparison, so later
        // tests keep running without motion.
        const auto still = qScopeGuard([&] { theme.setMotionScale(0); });

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 200; height: 200
                AppStackView { objectName: "stack"; anchors.fill: parent }
                BottomSheet { objectName: "sheet" }
                AppDialog { objectName: "dialog" }
            })");
        QCOMPARE(engine.rootObjects().size(), 1);
        QObject *root = engine.rootObjects().first();
        QObject *stack = root->findChild<QObject *>(QStringLiteral("stack"));
        QObject *sheet = root->findChild<QObject *>(QStringLiteral("sheet"));
        QObject *dialog = root->findChild<QObject *>(QStringLiteral("dialog"));
        QVERIFY(stack && sheet && dialog);
        // A popup makes its transitions' animations when it first opens.
        for (QObject *popup : {sheet, dialog}) {
            QMetaObject::invokeMethod(popup, "open");
            QTRY_VERIFY(popup->property("opened").toBool());
            QMetaObject::invokeMethod(popup, "close");
            QTRY_VERIFY(!popup->property("visible").toBool());
        }
        // The length of the first animation of a popup's transition.
        const auto firstLength = [](QObject *popup, const char *transition) {
            auto *t = popup->property(transition).value<QObject *>();
            QObject *animation = t ? t->findChild<QObject *>() : nullptr;
            return animation ? animation->property("duration").toInt() : -1;
        };

        QCOMPARE(stack->property("pageDuration").toInt(), 0);
        QCOMPARE(firstLength(sheet, "enter"), 0);
        QCOMPARE(firstLength(dialog, "exit"), 0);

        theme.setMotionScale(1);
        // At scale 1 the base lengths show: 200 for the switch, the page and the sheet, 220 for
        // the dialog's entry.
        QCOMPARE(theme.switchDuration(), 200);
        QCOMPARE(stack->property("pageDuration").toInt(), 200);
        QCOMPARE(firstLength(sheet, "enter"), 200);
        QCOMPARE(firstLength(sheet, "exit"), 200);
        QCOMPARE(firstLength(dialog, "enter"), 220);

        // Half scale halves each length: 200 becomes 100 and 220 becomes 110.
        theme.setMotionScale(0.5);
        QCOMPARE(stack->property("pageDuration").toInt(), 100);
        QCOMPARE(firstLength(dialog, "exit"), 110);

        // Below zero is no motion, never a negative length.
        theme.setMotionScale(-1);
        QCOMPARE(theme.motionScale(), 0.0);
        QCOMPARE(stack->property("pageDuration").toInt(), 0);
    }

    // --- the desktop's preference ---

    void preferenceValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("preference");
        // 1 is dark and 2 is light; 0 and any unknown number such as 9 give no preference.
        QTest::newRow("dark") << QVariant::fromValue(uint(1)) << 1;
        QTest::newRow("light") << QVariant::fromValue(uint(2)) << 2;
        QTest::newRow("no preference") << QVariant::fromValue(uint(0)) << 0;
        QTest::newRow("unknown number") << QVariant::fromValue(uint(9)) << 0;
        // A value wrapped in two D-Bus variants, as the portal's Read returns it, is unwrapped to
        // the 1 inside.
        QTest::newRow("wrapped twice")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(uint(1))))) << 1;
        // Only numbers count: the text "dark" gives no preference, and neither does an empty
        // QVariant.
        QTest::newRow("text") << QVariant(QStringLiteral("dark")) << 0;
        QTest::newRow("nothing") << QVariant() << 0;
    }
    void preferenceValues()
    {
        QFETCH(QVariant, value);
        QFETCH(int, preference);
        QCOMPARE(int(SystemColorScheme::preferenceFromValue(value)), preference);
    }

    void readsAndFollowsThePortal()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs the D-Bus session that tools/test.sh starts");

        // The portal answers from its own thread, so a call from the test thread that waits for a
        // reply still gets one.
        QThread portalThread;
        portalThread.start();
        auto *portal = new FakePortal;
        portal->moveToThread(&portalThread);
        // The portal object is deleted on its own thread once the thread finishes.
        connect(&portalThread, &QThread::finished, portal, &QObject::deleteLater);
        // A separate, named connection makes the fake portal a different bus peer from the session
        // connection the scheme uses.
        QDBusConnection portalBus = QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
        QVERIFY(portalBus.registerObject(portalPath, portal, QDBusConnection::ExportAllSlots));
        // Registering the name fails if another owner holds it. The thread is stopped before
        // skipping, so the QThread is not destroyed while it is still running.
        if (!portalBus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
            portalThread.quit();
            portalThread.wait();
            QSKIP("a desktop portal already runs on this bus");
        }

        // The scheme talks over the ordinary session connection, so its calls and signals travel
        // through the bus to the fake portal's connection.
        SystemColorScheme scheme(QDBusConnection::sessionBus());
        scheme.start();
        QVERIFY(scheme.prefersDark()); // answered before start() returned

        // Sends SettingChanged with the namespace, the color-scheme key and a value wrapped once
        // in a D-Bus variant.
        auto changeTo = [&](const QString &nameSpace, uint value) {
            QDBusMessage signal = QDBusMessage::createSignal(
                portalPath, portalInterface, QStringLiteral("SettingChanged"));
            signal << nameSpace << QStringLiteral("color-scheme")
                   << QVariant::fromValue(QDBusVariant(value));
            QVERIFY(portalBus.send(signal));
        };
        QSignalSpy changed(&scheme, &SystemColorScheme::preferenceChanged);
        // 2 is light, so the dark answer read at start must give way to light.
        changeTo(QStringLiteral("org.freedesktop.appearance"), 2);
        QTRY_COMPARE(scheme.preference(), SystemColorScheme::Preference::light);
        changeTo(QStringLiteral("org.gnome.desktop.interface"), 1); // another namespace
        QTest::qWait(100); // the bus delivers the other namespace's change, which is ignored
        QCOMPARE(scheme.preference(), SystemColorScheme::Preference::light);
        // A single change: the ignored namespace added none.
        QCOMPARE(changed.size(), 1);

        // Torn down in reverse order: the name and the object are released, the connection is
        // closed, then the thread stops and deleteLater removes the portal.
        portalBus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        portalBus.unregisterObject(portalPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        portalThread.quit();
        portalThread.wait();
    }
};

QUILLMERE_TEST(TestTheme)
#include "tst_theme.moc"
