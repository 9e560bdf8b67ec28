// The app lock covers everything: a dialog, a sheet or a menu open when the lock screen comes
// closes, and a click, Enter or typing where it was does nothing; nothing opens above the lock
// screen while it is up; a page under it that closes itself waits for the unlock; the file
// chooser closes; the PIN leads back to the page the user left.

#include "PageTestSupport.h"
#include "QuickItems.h"
#include "ScreenFake.h"
#include "TestRegistry.h"
#include "platform/DesktopFilePicker.h"
#include "services/AuthService.h"
#include "ui/AppLock.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

Json memberPageInfo()
{
    Json group = Json::object();
    group["local_group_id"] = "g1";
    group["name"] = "Hikers";
    group["description"] = "";
    group["avatar"] = "";
    group["member_count"] = 4;
    group["status"] = "active";
    group["slow_mode_interval"] = 0;
    Json info = Json::object();
    info["group_info"] = group;
    info["my_member_info"] = Json {{"role", "member"}, {"status", "joined"}};
    info["pending_request_count"] = 0;
    return info;
}

// A page with a dialog that takes typing and a menu whose item counts its uses.
const char *popupsPageQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere
Page {
    id: page
    objectName: "popupsPage"
    property int acted: 0
    Button { objectName: "openDialog"; text: "dialog"; onClicked: dialog.open() }
    Button { objectName: "openMenu"; y: 60; text: "menu"; onClicked: menu.popup(this, 0, height) }
    AppDialog {
        id: dialog
        objectName: "fieldDialog"
        focus: true
        width: 300
        contentItem: TextField { objectName: "dialogField"; focus: true }
    }
    AppMenu {
        id: menu
        objectName: "pageMenu"
        MenuItem { objectName: "menuAct"; text: "Act"; onTriggered: page.acted++ }
    }
    function toast() { Toast.showInfo(this, "under the lock") }
})";

} // namespace

class TestAppLock : public QObject
{
    Q_OBJECT
    ScreenFake fake;
    PageTest::PageEngine pages;
    QTemporaryDir dir;
    QQuickWindow *window = nullptr;
    const QString pin = QStringLiteral("864200");

    QQuickItem *rootStack() { return findVisible(window->contentItem(), QStringLiteral("rootStack")); }

    QObject *popupNamed(const QString &name)
    {
        for (QObject *o : window->findChildren<QObject *>())
            if (o->objectName() == name)
                return o;
        return nullptr;
    }

    // The lock screen, pushed as the home screen's lock check does; the page once settled.
    QQuickItem *lock()
    {
        QQuickItem *stack = rootStack();
        Navigation::pushOnStack(stack, PageSpec {QString::fromLatin1(PageName::LockScreenPage),
                                           {{QStringLiteral("allowCancel"), false}}});
        if (!QTest::qWaitFor([&] {
                QQuickItem *top = Navigation::currentPage(stack);
                return top && top->objectName() == QLatin1String("lockScreenPage")
                    && !stack->property("busy").toBool();
            }))
            return nullptr;
        return Navigation::currentPage(stack);
    }

    // The PIN typed on the keyboard, as on the lock screen's keypad.
    void unlockByKeyboard()
    {
        // A click that landed on the keypad entered a digit: the keys start again.
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(window, Qt::Key_Backspace);
        for (QChar c : pin)
            QTest::keyClick(window, c.toLatin1());
        QTRY_VERIFY(!AppLock::isLocked());
        QTRY_VERIFY(!rootStack()->property("busy").toBool());
    }

private slots:
    void initTestCase()
    {
        pages.start(this, &fake);
        fake.sync.insert(nameOf(M::Groups::pageInfo),
            [](const QString &) { return ScreenFake::ok(memberPageInfo()); });
        fake.async.insert(nameOf(M::Groups::leave), [](const QString &) { return ScreenFake::ok(); });
    }
    void cleanupTestCase() { pages.finish(); }
    void init()
    {
        fake.calls.clear();
        fake.kv.clear();
        fake.kv.insert(QStringLiteral("pinHash"), AuthService::hashPin(pin).toStdString());
        fake.kv.insert(QStringLiteral("autoLockDurationMinutes"), 0);
    }
    void cleanup()
    {
        delete window;
        window = nullptr;
        AuthService::unlockedInForeground = false;
        DesktopFilePicker::setDialogForTests(nullptr);
    }

    // What was open closes with the lock; a click where its button was, Enter and typing reach
    // nothing of it; the PIN leads back to the page, with it closed.
    void lockClosesWhatWasOpen_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QString>("target");
        QTest::newRow("Leave Group dialog")
            << "GroupSettingsPage { localGroupId: \"g1\"; groupName: \"Hikers\" }"
            << "leaveGroupTile" << "leaveGroupDialog" << "leaveConfirm";
        QTest::newRow("Lock-free Duration sheet") << "PinBiometricPage {}"
                                                  << "autoLockTile" << "autoLockSheet"
                                                  << "autoLockChoice6";
        QTest::newRow("menu") << "popups" << "openMenu" << "pageMenu" << "menuAct";
        QTest::newRow("dialog with a field") << "popups" << "openDialog" << "fieldDialog"
                                             << "dialogField";
    }
    void lockClosesWhatWasOpen()
    {
        QFETCH(QString, page);
        QFETCH(QString, opener);
        QFETCH(QString, popup);
        QFETCH(QString, target);
        if (page == QLatin1String("popups"))
            page = QStringLiteral("Qt.createComponent(\"%1\")")
                       .arg(PageTest::writePage(dir, QStringLiteral("PopupsPage.qml"), popupsPageQml));
        window = pages.loadPage(page, 480, 1400);
        QVERIFY(window);
        Navigation::setRootStack(rootStack());
        QQuickItem *first = Navigation::currentPage(rootStack());
        QVERIFY(first);
        QQuickItem *open = nullptr;
        QTRY_VERIFY((open = findVisible(window->contentItem(), opener)));
        click(window, open);
        QPointer<QObject> shown;
        QTRY_VERIFY((shown = popupNamed(popup)) && shown->property("opened").toBool());
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = PageTest::findItem(window, target)) && button->isVisible());
        QVERIFY(waitForFrames(window));
        const QPoint where = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        if (target == QLatin1String("dialogField"))
            QTRY_VERIFY(button->hasActiveFocus());

        QQuickItem *lockPage = lock();
        QVERIFY(lockPage);
        QVERIFY(AppLock::isLocked());
        QTRY_VERIFY(!shown->property("visible").toBool());
        PageTest::screenshotThemesAndJapanese(window, QStringLiteral("applock-") + popup);
        // Where it was, and its keys: nothing happens.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, where);
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, 'a');
        QTest::keyClick(window, 'b');
        QTest::qWait(50); // what a click or a key did would have been asked for by now
        QCOMPARE(fake.callsOf(M::Groups::leave), QStringList());
        QCOMPARE(fake.writtenValues(M::Kv::set, QStringLiteral("autoLockDurationMinutes")), QList<Json>());
        QCOMPARE(first->property("acted").toInt(), 0);
        if (target == QLatin1String("dialogField"))
            QCOMPARE(button->property("text").toString(), QString());
        QCOMPARE(Navigation::currentPage(rootStack()), lockPage);

        unlockByKeyboard();
        QCOMPARE(Navigation::currentPage(rootStack()), first);
        QVERIFY(!shown->property("visible").toBool());
        QCOMPARE(fake.callsOf(M::Groups::leave), QStringList());
        QCOMPARE(fake.writtenValues(M::Kv::set, QStringLiteral("autoLockDurationMinutes")), QList<Json>());
        // The page works as before: its popup opens again.
        QTRY_VERIFY((open = findVisible(window->contentItem(), opener)));
        click(window, open);
        QTRY_VERIFY(shown->property("opened").toBool());
    }

    // While locked, a popup a page opens closes at once, its toasts do not show, and nothing
    // is pushed above the lock screen; a page under it that closes itself waits for the unlock.
    void nothingOpensAboveTheLock()
    {
        const QString url = PageTest::writePage(dir, QStringLiteral("PopupsPage.qml"), popupsPageQml);
        window = pages.loadPage(QStringLiteral("Qt.createComponent(\"%1\")").arg(url), 480, 900);
        QVERIFY(window);
        QQuickItem *stack = rootStack();
        Navigation::setRootStack(stack);
        Navigation::pushOnStack(stack, PageSpec::named(PageName::AboutPage));
        QTRY_VERIFY(Navigation::depth(stack) == 2 && !stack->property("busy").toBool());
        QPointer<QQuickItem> about = Navigation::currentPage(stack);
        QQuickItem *lockPage = lock();
        QVERIFY(lockPage);

        QObject *dialog = popupNamed(QStringLiteral("fieldDialog"));
        QVERIFY(dialog);
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QQuickItem *under = findItem(window, QStringLiteral("popupsPage"));
        QVERIFY(under);
        QMetaObject::invokeMethod(under, "toast");
        QVERIFY(!currentCapsule());
        // A push from under the lock opens nothing; the page that closes itself stays until the
        // unlock, and the lock screen with it.
        Navigation::pushPage(about, PageSpec::named(PageName::AboutPage));
        QVERIFY(Navigation::popPage(about));
        QTest::qWait(50); // a push or pop would have started by now
        QCOMPARE(Navigation::depth(stack), 3);
        QCOMPARE(Navigation::currentPage(stack), lockPage);

        unlockByKeyboard();
        QTRY_VERIFY(!about);
        QTRY_COMPARE(Navigation::depth(stack), 1);
        QVERIFY(!dialog->property("visible").toBool());
    }

    // The file chooser open at the lock closes as cancelled, and none opens while locked.
    void fileChooserClosesWithTheLock()
    {
        const QString url = PageTest::writePage(dir, QStringLiteral("PopupsPage.qml"), popupsPageQml);
        window = pages.loadPage(QStringLiteral("Qt.createComponent(\"%1\")").arg(url), 480, 900);
        QVERIFY(window);
        Navigation::setRootStack(rootStack());
        int opened = 0;
        DesktopFilePicker::setDialogForTests(
            [&opened](const FilePickerOptions &, const DesktopFilePicker::Done &) { ++opened; });
        QList<int> answers;
        QObject context;
        DesktopFilePicker::open({}, &context,
            [&answers](const FilePickerResult &r) { answers << int(r.files.size()); });
        QCOMPARE(opened, 1);
        QVERIFY(answers.isEmpty());
        QVERIFY(lock());
        QCOMPARE(answers, QList<int> {0});
        DesktopFilePicker::open({}, &context,
            [&answers](const FilePickerResult &r) { answers << int(r.files.size()); });
        QCOMPARE(opened, 1);
        QCOMPARE(answers, (QList<int> {0, 0}));
        unlockByKeyboard();
        DesktopFilePicker::open({}, &context, [](const FilePickerResult &) { });
        QCOMPARE(opened, 2);
        DesktopFilePicker::setHeld(true); // closes the one left open
        DesktopFilePicker::setHeld(false);
    }
};

QUILLMERE_TEST(TestAppLock)
#include "tst_applock.moc"
