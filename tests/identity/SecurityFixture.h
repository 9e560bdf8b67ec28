/*
 * Sets up app lock page tests. setUp installs a fake core handler and in-memory secure storage as
 * the global instances and makes a QML engine. openWindow resets the fake's records, loads a
 * window whose root StackView is registered with Navigation, and open<State> pushes a page and
 * returns its state object. The calls run in the order setUp, openWindow, the test's steps,
 * closeWindow, tearDown, which undoes the globals.
 */
#pragma once

#include "FakeKvHandler.h"
#include "PageTestSupport.h"
#include "QuickItems.h"
#include "libso/HandlerAsync.h"
#include "theme/Theme.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QQmlApplicationEngine>

// The PINs and the stored identity the app lock tests use.
inline const QString unlockPin = QStringLiteral("135790");
inline const QString duressPin = QStringLiteral("246802");
inline const QString storedMe = QStringLiteral(R"({"user_id":"me"})");

// A window with a root stack over a base page, a fake core with its key-value
// stores and secure storage in memory; pages are pushed as a caller would.
class SecurityFixture
{
public:
    // Records account data, writes and calls, all emptied at each openWindow.
    FakeKvHandler fake;
    PageTest::MemorySecureStorage storage;
    // Held by pointer so tearDown can destroy the engine before the handler and storage it may use
    // are cleared.
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    QQuickItem *rootStack = nullptr;
    // Keeps the outcome of the last push alive, so a test can check it after open returns.
    std::shared_ptr<PageTest::Outcome<QVariant>> result;
    // Written into the window's QML as its height.
    int windowHeight;
    // The application's own window (its Material colours), not a plain one.
    bool themedWindow;

    explicit SecurityFixture(int height = 800, bool themed = false)
        : windowHeight(height), themedWindow(themed)
    {
    }

    void setUp()
    {
        PageTest::prepareQml();
        setHandler(&fake);
        // Both are global; tearDown sets them back to null.
        SecureStorage::setInstance(&storage);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void tearDown()
    {
        // The engine goes first, so no QML object outlives the handler and storage.
        engine.reset();
        SecureStorage::setInstance(nullptr);
        setHandler(nullptr);
    }
    void openWindow()
    {
        fake.account.clear();
        fake.writes.clear();
        fake.calls.clear();
        fake.onAsync = nullptr;
        // Every asynchronous call is answered with envelope(0) unless a test installs its own
        // answer.
        fake.onAsyncAnswer = [](const QString &, const QString &) {
            return std::optional<Json>(FakeKvHandler::envelope(0));
        };
        // A plain ApplicationWindow given the same Material colours through Theme. Its brace stays
        // open so the shared body below can be appended.
        const QByteArray plainWindow = R"(ApplicationWindow {
    Material.theme: Theme.materialTheme
    Material.accent: Theme.primary
    Material.background: Theme.pageBackground
    Material.foreground: Theme.onSurface
    color: Theme.pageBackground)";
        engine->loadData(QByteArray(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere
)") + (themedWindow ? QByteArray("AppWindow {") : plainWindow) + R"(
    visible: true; width: 420; height: )" + QByteArray::number(windowHeight) + R"(
    StackView {
        objectName: "rootStack"; anchors.fill: parent
        initialItem: Page { objectName: "basePage" }
    }
})");
        // last() picks the window this call has just loaded.
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        rootStack = PageTest::findItem(window, QStringLiteral("rootStack"));
        QVERIFY(rootStack);
        // pushOnStack and currentPage work on this stack.
        Navigation::setRootStack(rootStack);
    }
    void closeWindow()
    {
        Navigation::setRootStack(nullptr);
        delete window;
        window = nullptr;
        rootStack = nullptr;
        // Flushes deferred deletions left by the closed window before the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(20); // what the closed window left behind runs out
        // Tests may change the timeout scale, so it is restored to 1.0 for the next one.
        HandlerAsync::setTimeoutScale(1.0);
    }

    QString currentPageName() const
    {
        QQuickItem *page = Navigation::currentPage(rootStack);
        return page ? page->objectName() : QString();
    }
    // Pushes the page and waits until it is in front and settled.
    template<typename State> State *open(const QString &component, const QString &pageName,
        const QString &stateName, const QVariantMap &properties = {})
    {
        // Returns null if the page is not in front within 3 s. The wait for the stack to stop
        // being busy is capped at 2 s and its result ignored. The state is found among the page's
        // children by objectName.
        result = PageTest::follow(
            Navigation::pushOnStack(rootStack, PageSpec {component, properties}));
        if (!QTest::qWaitFor([&] { return currentPageName() == pageName; }, 3000))
            return nullptr;
        (void)QTest::qWaitFor([&] { return !rootStack->property("busy").toBool(); }, 2000);
        return Navigation::currentPage(rootStack)->findChild<State *>(stateName);
    }
    // Searches only under the content item, not in popups.
    QQuickItem *item(const QString &name) const { return findVisible(window->contentItem(), name); }
    // Visible items in popups too (dialogs, sheets live in the overlay).
    QQuickItem *anywhere(const QString &name) const
    {
        // The content item's parent also holds the overlay, so dialogs and sheets are found too.
        return findVisible(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                               : window->contentItem(),
            name);
    }
    static QString toastText()
    {
        QQuickItem *capsule = currentCapsule();
        // An empty string when no toast is showing.
        return capsule ? capsule->property("message").toString() : QString();
    }
    static int toastVariant()
    {
        QQuickItem *capsule = currentCapsule();
        // -1 when no toast is showing.
        return capsule ? capsule->property("variant").toInt() : -1;
    }
    // Counts the recorded calls of one method since the last openWindow.
    int callCount(const quillmere::MethodSpec &method) const { return int(fake.callsOf(method).size()); }
};
