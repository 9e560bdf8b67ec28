/*
 * Tests Navigation's page stacking and the toast and snack bar helpers against a small window
 * built from inline QML, with a root stack whose first page holds a nested panel stack. A single
 * engine lives for the whole run. init loads a fresh copy of the scene and registers both stacks
 * with Navigation, and cleanup drops the panel registration and deletes the window. Each push is
 * wrapped in follow, whose outcome reports when the awaited call has finished and with what value.
 * A scripted handler supplies the public settings the layout rule reads, and a global-event
 * listener collects pushRightPanel events, so each test can tell whether a page went to the panel
 * or onto a stack.
 */
#include "PageTestSupport.h"
#include "theme/Theme.h"
#include "common/GlobalEvent.h"
#include "gen_l10n/L10n.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"
#include "TestRegistry.h"

#include <QScopeGuard>
#include <QTimer>


using namespace PageTest;

// The root stack with a first page that holds a nested stack standing in for
// the home screen's right-hand panel.
static const char *sceneQml = R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    visible: true; width: 1000; height: 700
    StackView {
        id: rootStack; objectName: "rootStack"; anchors.fill: parent
        initialItem: Page {
            objectName: "firstPage"
            Item { objectName: "listItem"; width: 360; height: parent.height }
            StackView {
                objectName: "panelStack"; x: 361; width: parent.width - 361; height: parent.height
                initialItem: Page { objectName: "panelHome"; Item { objectName: "panelItem" } }
            }
        }
    }
})";

class TestNavigation : public QObject
{
    Q_OBJECT
    ScriptedHandler fake;
    // Holds the QML page files written in initTestCase; it is a member so the files stay on disk
    // for every test.
    QTemporaryDir dir;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    // Whatever writePage returned for ResultPage, used as the component of a PageSpec; the page
    // exposes a tag property and a child named inner.
    QString resultPage;
    QString otherPage;
    // Filled by the listener installed in initTestCase with pushRightPanel events only, and
    // emptied in init so that each test counts only its own events.
    QList<GlobalEvent> panelEvents;
    // Kept for the life of the test object; the listener is installed once, not per test.
    GlobalEventSubscription sub;

    // Looks up a named item under the current window, so it is only meaningful between init and
    // cleanup.
    QQuickItem *item(const char *name) { return find(window, QString::fromLatin1(name)); }
    QQuickItem *rootStack() { return item("rootStack"); }
    QQuickItem *panel() { return item("panelStack"); }

private slots:
    void initTestCase()
    {
        prepareQml();
        setHandler(&fake);
        // The same engine loads the scene again in every init, and the page files written below
        // are shared by all tests.
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        resultPage = writePage(dir, QStringLiteral("ResultPage"),
            "import QtQuick\nimport QtQuick.Controls\n"
            "Page { objectName: \"resultPage\"; property string tag\n"
            "  Item { objectName: \"inner\" } }\n");
        otherPage = writePage(dir, QStringLiteral("OtherPage"),
            "import QtQuick\nimport QtQuick.Controls\n"
            "Page { objectName: \"otherPage\" }\n");
        sub = listenGlobalEvents(this, [this](const GlobalEvent &e) {
            if (e.type == GlobalEventType::pushRightPanel)
                panelEvents << e;
        });
    }
    void cleanupTestCase()
    {
        // The engine goes before the handler is unset, so anything the engine tears down still
        // finds a handler.
        engine.reset();
        setHandler(nullptr);
    }

    void init()
    {
        // Settings inserted by data-driven rows would otherwise carry over into the next test.
        fake.publicKv.clear();
        panelEvents.clear();
        engine->loadData(sceneQml);
        QVERIFY(!engine->rootObjects().isEmpty());
        // The window just loaded is the last root object; earlier windows were deleted in cleanup.
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Navigation is re-pointed at this test's stacks; the previous ones went with the deleted
        // window.
        Navigation::setRootStack(rootStack());
        Navigation::setRightPanelStack(panel());
    }
    void cleanup()
    {
        // Only the panel is cleared here; the root stack is replaced by the next init.
        Navigation::setRightPanelStack(nullptr);
        delete window;
        window = nullptr;
        // Flushes deferred deletions so pages, capsules and snack bars from this test are gone
        // before the next scene loads.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void pushedPageReturnsItsResultWhenPopped()
    {
        // 800 px is below the 900 px threshold the layout rows establish, so the page goes onto
        // the root stack.
        window->setWidth(800); // tabbed: the nearest stack
        auto outcome = follow(
            Navigation::pushPage(item("listItem"), PageSpec {resultPage, {{"tag", "x1"}}}));
        // QTRY because the push completes asynchronously.
        QTRY_COMPARE(Navigation::depth(rootStack()), 2);
        QQuickItem *page = Navigation::currentPage(rootStack());
        QCOMPARE(page->objectName(), QStringLiteral("resultPage"));
        QCOMPARE(page->property("tag").toString(), QStringLiteral("x1"));
        QTest::qWait(20); // nothing ends the wait but the page's closing
        // The outcome stays pending as long as the pushed page is open, even though the push
        // itself is over.
        QVERIFY(!outcome->done); // waits for the page

        // Closed from an item inside the page, with a result.
        QVERIFY(Navigation::popPage(find(page, QStringLiteral("inner")), 42));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, QVariant(42));
        QCOMPARE(Navigation::depth(rootStack()), 1);
    }

    void pageClosedWithoutResultGivesNothing()
    {
        window->setWidth(800);
        // An empty property map leaves the page's properties at their QML defaults.
        auto outcome = follow(Navigation::pushPage(item("listItem"), PageSpec {resultPage, {}}));
        QTRY_COMPARE(Navigation::depth(rootStack()), 2);
        // Popping to the first page closes the pushed one without a result, so the outcome is done
        // with an invalid value.
        Navigation::popToFirst(rootStack());
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->value.isValid());
    }

    void firstPageCannotBePopped()
    {
        // The first page of the root stack is never popped; popPage reports false and the depth
        // stays 1.
        QVERIFY(!Navigation::popPage(item("listItem"), 1));
        QCOMPARE(Navigation::depth(rootStack()), 1);
    }

    void desktopPageFromUnderTheRootGoesToThePanel()
    {
        // 900 px with no setting is the smallest width that routes a push from outside the panel
        // to the panel.
        window->setWidth(900);
        auto outcome = follow(Navigation::pushPage(item("listItem"), PageSpec {resultPage, {}}));
        // Completes at once with nothing; the root stack is left alone.
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->value.isValid());
        QCOMPARE(Navigation::depth(rootStack()), 1);
        QTRY_COMPARE(panelEvents.size(), 1);
        // The event carries the PageSpec itself, so the panel's owner can open the same component.
        QCOMPARE(panelEvents[0].data.metaType(), QMetaType::fromType<PageSpec>());
        QCOMPARE(panelEvents[0].data.value<PageSpec>().component, resultPage);
    }

    void desktopPageFromInsideThePanelStacksThere()
    {
        // A push from an item inside the panel stacks in the panel directly: no event is posted,
        // and the outcome waits for that page like a root-stack push.
        window->setWidth(1200);
        auto outcome = follow(Navigation::pushPage(item("panelItem"), PageSpec {otherPage, {}}));
        QTRY_COMPARE(Navigation::depth(panel()), 2);
        QCOMPARE(Navigation::depth(rootStack()), 1);
        QVERIFY(panelEvents.isEmpty());
        QVERIFY(!outcome->done);
        QVERIFY(Navigation::popPage(Navigation::currentPage(panel()), QStringLiteral("back")));
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value.toString(), QStringLiteral("back"));
    }

    void layoutRuleByWidthAndSetting_data()
    {
        QTest::addColumn<int>("width");
        // An invalid QVariant means the key is not inserted into publicKv at all.
        QTest::addColumn<QVariant>("setting"); // invalid: absent
        QTest::addColumn<bool>("toPanel");
        QTest::newRow("899 px, absent") << 899 << QVariant() << false;
        QTest::newRow("900 px, absent") << 900 << QVariant() << true;
        QTest::newRow("1400 px, true") << 1400 << QVariant(true) << true;
        QTest::newRow("1400 px, turned off") << 1400 << QVariant(false) << false;
        // A non-boolean value is ignored, so the rule falls back to width alone: 1400 px goes to
        // the panel.
        QTest::newRow("1400 px, not a boolean") << 1400 << QVariant(QStringLiteral("no")) << true;
    }
    void layoutRuleByWidthAndSetting()
    {
        QFETCH(int, width);
        QFETCH(QVariant, setting);
        QFETCH(bool, toPanel);
        // Booleans are stored as bool; any other valid value is stored as a std::string, which is
        // how the not-a-boolean row reaches the handler.
        if (setting.typeId() == QMetaType::Bool)
            fake.publicKv.insert(QStringLiteral("desktopThreeColumnLayout"), setting.toBool());
        else if (setting.isValid())
            fake.publicKv.insert(
                QStringLiteral("desktopThreeColumnLayout"), setting.toString().toStdString());
        window->setWidth(width);
        // The resize may not apply at once, and the routing depends on the width in force at push
        // time.
        QTRY_COMPARE(window->width(), width);
        follow(Navigation::pushPage(item("listItem"), PageSpec {resultPage, {}}));
        // The push went one way or the other; what it posted has been delivered.
        QTRY_VERIFY(panelEvents.size() == 1 || Navigation::depth(rootStack()) == 2);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(panelEvents.size(), toPanel ? 1 : 0);
        QCOMPARE(Navigation::depth(rootStack()), toPanel ? 1 : 2);
    }

    void withoutAPanelTheRootStackTakesThePage()
    {
        // A wide window before the home screen (registration, say) has no panel.
        Navigation::setRightPanelStack(nullptr);
        // Wide enough for the panel, yet with no panel registered the page goes onto the root
        // stack.
        window->setWidth(1200);
        follow(Navigation::pushPage(item("listItem"), PageSpec {resultPage, {}}));
        QTRY_COMPARE(Navigation::depth(rootStack()), 2);
        QVERIFY(panelEvents.isEmpty());
    }

    // A page name the registry does not know is a fault of the build: it opens nothing, the
    // stack stays as it was and the awaiting caller gets no result.
    void unknownScreenOpensNothing()
    {
        window->setWidth(800);
        // ignoreMessage also makes the test fail unless that warning is emitted.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot open NoSuchPage")));
        auto outcome = follow(Navigation::pushPage(
            item("listItem"), PageSpec {QStringLiteral("NoSuchPage"), {}}));
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->value.isValid());
        QCOMPARE(Navigation::depth(rootStack()), 1);
    }

    void callerNoLongerShownOpensNothing()
    {
        // An item that belongs to no window; the outcome is already done right after the call,
        // which is why it is checked without QTRY.
        QQuickItem orphan;
        auto outcome = follow(Navigation::pushPage(&orphan, PageSpec {resultPage, {}}));
        QVERIFY(outcome->done);
        QVERIFY(!outcome->value.isValid());
        QCOMPARE(Navigation::depth(rootStack()), 1);
    }

    void replacePageReplacesTheCallersPage()
    {
        window->setWidth(800);
        follow(Navigation::pushPage(item("listItem"), PageSpec {resultPage, {}}));
        QTRY_COMPARE(Navigation::depth(rootStack()), 2);
        // A QPointer, so that the replaced page's destruction can be observed.
        QPointer<QQuickItem> first = Navigation::currentPage(rootStack());
        auto outcome = follow(Navigation::replacePage(
            find(first, QStringLiteral("inner")), PageSpec {otherPage, {}}));
        QTRY_COMPARE(
            Navigation::currentPage(rootStack())->objectName(), QStringLiteral("otherPage"));
        QCOMPARE(Navigation::depth(rootStack()), 2);
        QTRY_VERIFY(!first);
        // The replace outcome waits for the new page and ends with the value it is popped with, 7
        // here.
        QVERIFY(!outcome->done);
        Navigation::popPage(Navigation::currentPage(rootStack()), 7);
        QTRY_VERIFY(outcome->done);
        QCOMPARE(outcome->value, QVariant(7));
    }

    // --- toasts ---

    void aNewCapsuleReplacesTheOldAtOnce()
    {
        // Capsules are attached to the stack holding the caller; here that is the root stack,
        // because listItem sits outside the panel.
        showSuccessToast(item("listItem"), QStringLiteral("first"));
        QPointer<QQuickItem> first = currentCapsule();
        QVERIFY(first);
        showErrorToast(item("listItem"), QStringLiteral("second"), std::chrono::milliseconds(30));
        QPointer<QQuickItem> second = currentCapsule();
        QVERIFY(second && second != first);
        // The old capsule is already hidden or gone when the new one appears; removal from memory
        // may follow later.
        QVERIFY(!first || !first->isVisible());
        QTRY_VERIFY(!first);
        // The second leaves after its 30 ms and its exit; the first's
        // timer never touches it.
        QTRY_VERIFY_WITH_TIMEOUT(!second, 3000);
        // Once its capsule is gone, currentCapsule returns null rather than a stale item.
        QVERIFY(!currentCapsule());
    }

    void capsuleBelongsToTheStackThatHoldsTheCaller()
    {
        showInfoToast(item("panelItem"), QStringLiteral("in the panel"));
        // Laid over the panel, not over the window.
        const QRectF inPanel
            = currentCapsule()->mapRectToItem(panel(), currentCapsule()->boundingRect());
        // The capsule is inset 48 px from each side of the panel, so its width is the panel width
        // minus 96.
        QCOMPARE(inPanel.x(), 48.0);
        QCOMPARE(inPanel.width(), panel()->width() - 96);
        showInfoToast(item("listItem"), QStringLiteral("over the window"));
        QQuickItem *host = currentCapsule()->parentItem();
        // Outside the panel the host is the window's overlay or its content item, with the same 48
        // px insets.
        QVERIFY(host->inherits("QQuickOverlay") || host == window->contentItem());
        QCOMPARE(currentCapsule()->width(), window->width() - 96.0);
    }

    void longMessageIsCutAtThreeLines()
    {
        // 2000 letters with a space after every ninth, which gives wrappable words far longer than
        // three lines.
        showWarningToast(item("listItem"),
            QString(2000, QLatin1Char('w'))
                .replace(QRegularExpression(QStringLiteral("(w{9})")), "\\1 "));
        auto *text = find(currentCapsule(), QStringLiteral("toastText"));
        QVERIFY(text);
        QTRY_VERIFY(text->property("truncated").toBool());
        QCOMPARE(text->property("lineCount").toInt(), 3);
        QVERIFY(!text->property("text").toString().isEmpty());
        // Plain text, so the message is shown literally and never parsed as markup.
        QCOMPARE(text->property("textFormat").toInt(), int(Qt::PlainText));
    }

    void tapLetsTheCapsuleLeaveEarly()
    {
        showSuccessToast(item("listItem"), QStringLiteral("tap me"));
        QPointer<QQuickItem> capsule = currentCapsule();
        // Waits until the entry animation has brought opacity to 1, so the tap hits a settled
        // capsule.
        QTRY_COMPARE(capsule->opacity(), qreal(1)); // settled
        click(capsule);
        // A tap either removes the capsule outright or marks it as leaving before its exit.
        QTRY_VERIFY(capsule.isNull() || capsule->property("leaving").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!capsule, 2000);
    }

    void swipeUpRemovesAtOnceSwipeDownDoesNothing()
    {
        // With motion, so that "at once" differs from after the exit animation.
        Theme::instance().setMotionScale(1);
        // Restores a motion scale of 0 even when a check below returns early from the test.
        const auto still = qScopeGuard([] { Theme::instance().setMotionScale(0); });
        showSuccessToast(item("listItem"), QStringLiteral("swipe me"));
        QPointer<QQuickItem> capsule = currentCapsule();
        QTRY_COMPARE(capsule->opacity(), qreal(1)); // settled
        // Presses at the capsule's centre, moves in four quarter steps 10 ms apart and releases dy
        // pixels away; positive dy is downward.
        auto drag = [&](int dy) {
            const QPoint start
                = capsule->mapToScene(QPointF(capsule->width() / 2, capsule->height() / 2))
                      .toPoint();
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, start);
            for (int i = 1; i <= 4; ++i)
                QTest::mouseMove(window, start + QPoint(0, dy * i / 4), 10);
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, dy), 10);
        };
        // Down by 20 px must neither remove the capsule nor start its exit.
        drag(20);
        QTest::qWait(20); // a swipe down starts no exit afterwards either
        QVERIFY(capsule);
        QVERIFY(!capsule->property("leaving").toBool());
        drag(-20);
        // Removed without the 400 ms exit.
        QTRY_VERIFY_WITH_TIMEOUT(!capsule, 300);
    }

    void actionSnackBarReplacesAndRunsItsAction()
    {
        int firstRuns = 0;
        int secondRuns = 0;
        showActionSnackBar(item("listItem"), QStringLiteral("Show"), QStringLiteral("saved 1"),
            [&] { ++firstRuns; });
        QPointer<QQuickItem> first = currentSnackBar();
        QVERIFY(first);
        showActionSnackBar(item("listItem"), QStringLiteral("Show"), QStringLiteral("saved 2"),
            [&] { ++secondRuns; });
        QPointer<QQuickItem> second = currentSnackBar();
        // The second snack bar removes the first, and the first action is never run.
        QTRY_VERIFY(!first);
        // A capsule does not hide the snack bar.
        showInfoToast(item("listItem"), QStringLiteral("independent"));
        QVERIFY(second && second->isVisible());
        auto *action = find(second, QStringLiteral("snackBarAction"));
        // Waits for the action button to be laid out, so the click lands on it.
        QTRY_VERIFY(action->width() > 0);
        click(action);
        QTRY_COMPARE(secondRuns, 1);
        QCOMPARE(firstRuns, 0);
        // Running the action also removes the snack bar.
        QTRY_VERIFY(!second);
        QVERIFY(!currentSnackBar());
    }

    // A snack bar nobody answers goes by itself after a few seconds, where it would
    // otherwise stay over every screen that follows.
    void actionSnackBarGoesByItself()
    {
        int runs = 0;
        showActionSnackBar(item("listItem"), QStringLiteral("Show"), QStringLiteral("saved"),
            [&] { ++runs; });
        QPointer<QQuickItem> shown = currentSnackBar();
        QVERIFY(shown);
        // The timer that dismisses an unanswered snack bar is a child named snackBarTimer, running
        // from the moment it is shown.
        auto *timer = shown->findChild<QTimer *>(QStringLiteral("snackBarTimer"));
        QVERIFY(timer && timer->isActive());
        QCOMPARE(std::chrono::milliseconds(timer->interval()), defaultSnackBarDuration);
        // The default duration is capped at ten seconds.
        QVERIFY(defaultSnackBarDuration <= std::chrono::seconds(10));

        // The override applies only to the next show; it is reset to zero right after, so only the
        // second snack bar uses 20 ms.
        setActionSnackBarDurationForTests(std::chrono::milliseconds(20));
        showActionSnackBar(item("listItem"), QStringLiteral("Show"), QStringLiteral("saved again"),
            [&] { ++runs; });
        setActionSnackBarDurationForTests(std::chrono::milliseconds(0));
        QPointer<QQuickItem> second = currentSnackBar();
        QVERIFY(second && second != shown);
        QTRY_VERIFY(!second);
        QVERIFY(!currentSnackBar());
        // Neither snack bar ran its action: one was replaced and the other timed out.
        QCOMPARE(runs, 0); // going by itself runs no action
    }
};

QUILLMERE_TEST(TestNavigation)
#include "tst_navigation.moc"
