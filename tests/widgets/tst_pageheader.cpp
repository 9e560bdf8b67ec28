// The shared page header: Back shows only below the first page of a stack and
// pops the page, as do the desktop's back keys; the title and the actions show.
#include "FakeKvHandler.h"
#include "QuickItems.h"
#include "gen_l10n/L10n.h"
#include "shell/DesktopKeys.h"
#include "ui/Navigation.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtTest>
#include "TestRegistry.h"

namespace {

// A window with one stack whose first page has a PageHeader with a title and one action button,
// both named after the page. openSecond pushes a real application screen through Navigation, as
// the screens open each other.
const char *stackQml = R"(
import QtQuick
import QtQuick.Controls
import Quillmere
AppWindow {
    visible: true; width: 400; height: 500
    property int actionCount: 0
    Component {
        id: pageComponent
        Page {
            id: page
            property string name
            objectName: name
            header: PageHeader {
                page: page
                title: page.name
                IconButton { objectName: "action_" + page.name; text: "Act" }
            }
        }
    }
    StackView {
        id: stack
        objectName: "rootStack"
        anchors.fill: parent
        Component.onCompleted: push(pageComponent, { name: "first" })
    }
    // A screen of the application, opened as the screens open each other.
    function openSecond() { Navigation.push(stack.currentItem, "LanguageSettingsPage") }
}
)";

} // namespace

class TestPageHeader : public QObject
{
    Q_OBJECT
    FakeKvHandler fake;
    // Created once for all tests. Each init loads a fresh window into it and each cleanup deletes
    // that window.
    QQmlApplicationEngine *engine = nullptr;
    QQuickWindow *window = nullptr;
    // Attached to each new window in init, so Escape and Alt+Left go through the desktop's back
    // handling.
    DesktopKeys keys;

    // Finds a page by objectName. The pushed screen is found as "languageSettingsPage".
    QQuickItem *page(const char *name)
    {
        return window->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    // Only visible items in the page's header count, so a hidden back button reads as absent. A
    // null page gives null.
    QQuickItem *headerItem(QQuickItem *page, const char *name)
    {
        return page ? findVisible(page->property("header").value<QQuickItem *>(), QString::fromLatin1(name))
                    : nullptr;
    }
    // The stack's depth: 1 with only the first page, 2 after openSecond.
    int depth() { return window->findChild<QQuickItem *>(QStringLiteral("rootStack"))->property("depth").toInt(); }

private slots:
    void initTestCase()
    {
        setHandler(&fake);
        // The style is set before any QML loads, since the first load fixes it for the engine.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        engine = new QQmlApplicationEngine(this);
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanupTestCase()
    {
        delete engine;
        setHandler(nullptr);
    }
    void init()
    {
        engine->loadData(stackQml);
        // Every init loads another root object into the same engine, so the newest window is the
        // last one.
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // As the root view registers its stack.
        Navigation::setRootStack(window->findChild<QQuickItem *>(QStringLiteral("rootStack")));
        keys.attach(window);
        // The first page is pushed in the stack's onCompleted, so it may appear only after the
        // window shows.
        QTRY_VERIFY(page("first"));
    }
    void cleanup()
    {
        // Unregistered before the window, and with it the stack, is deleted.
        Navigation::setRootStack(nullptr);
        delete window;
        window = nullptr;
    }

    void backShowsBelowTheFirstPageOnly()
    {
        QQuickItem *first = page("first");
        QCOMPARE(headerItem(first, "pageTitle")->property("text").toString(), QStringLiteral("first"));
        QVERIFY(headerItem(first, "action_first"));
        QVERIFY2(!headerItem(first, "backButton"), "the first page has nowhere to go back to");
        // Calls the QML function by name. The push happens through Navigation, not directly on the
        // stack.
        QMetaObject::invokeMethod(window, "openSecond");
        QTRY_VERIFY(page("languageSettingsPage"));
        QTRY_VERIFY(headerItem(page("languageSettingsPage"), "backButton"));
        QVERIFY(headerItem(page("languageSettingsPage"), "pageTitle"));
    }

    // The back button's tip, made at the first hover: shown while the pointer rests on the
    // button, gone when it leaves.
    void backButtonTellsWhereItGoes()
    {
        QMetaObject::invokeMethod(window, "openSecond");
        QQuickItem *back = nullptr;
        QTRY_VERIFY((back = headerItem(page("languageSettingsPage"), "backButton")));
        // Hovering waits for the push transition to end, so the button stays where the tip expects
        // it.
        QTRY_VERIFY(!window->findChild<QQuickItem *>(QStringLiteral("rootStack"))->property("busy").toBool());
        // A point below the button, at four times its height, where the pointer goes to leave it.
        const QPoint away = back->mapToScene(QPointF(back->width() / 2, back->height() * 4)).toPoint();
        checkTipAtTheHover(window, back, back, "backButtonToolTip", L10n::instance().tr().goBack(), away);
    }

    void goingBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Back button") << "click";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("Alt+Left") << "altLeft";
    }
    void goingBack()
    {
        QFETCH(QString, how);
        QMetaObject::invokeMethod(window, "openSecond");
        QTRY_VERIFY(page("languageSettingsPage"));
        QTRY_COMPARE(depth(), 2);
        QQuickItem *back = nullptr;
        QTRY_VERIFY((back = headerItem(page("languageSettingsPage"), "backButton")));
        // Going back only starts once the push transition has ended, so the pop does not collide
        // with it.
        QTRY_VERIFY(!window->findChild<QQuickItem *>(QStringLiteral("rootStack"))
                         ->property("busy")
                         .toBool());
        // The same pop is expected from the button, Escape and Alt+Left alike.
        if (how == QLatin1String("click"))
            click(window, back);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(window, Qt::Key_Escape);
        else
            QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
        // Back removes exactly one page, and the first page shows again.
        QTRY_COMPARE(depth(), 1);
        QVERIFY(page("first")->isVisible());
    }
};

QUILLMERE_TEST(TestPageHeader)
#include "tst_pageheader.moc"
