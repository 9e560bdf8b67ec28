/*
 * Sets up view tests: it signs in a test user, runs a PageEngine, shows windows built from QML
 * text and opens a conversation by clicking the first row of a list. PageEngine::start makes an
 * engine owned by owner and puts the given core behind the client. finish deletes that engine with
 * its windows, and takes the core away only if start ran. openChatFromList builds on loadPage and
 * waits at each step, returning the window even when a later step fails so the test can still
 * inspect it.
 */
#include "PageTestSupport.h"

#include "QuickItems.h"
#include "models/Global.h"
#include "models/User.h"
#include "ui/Navigation.h"

namespace PageTest {

void signInTestUser(const QString &userId, const QString &nickname)
{
    User me;
    me.userId = userId;
    me.nickname = nickname;
    Global::setCurrentUser(me);
}

void PageEngine::start(QObject *owner, Handler *core)
{
    // The style is set before the engine exists, since Qt takes the Quick style only before the
    // first QML controls load.
    prepareQml();
    setHandler(core);
    _started = true;
    _engine = new QQmlApplicationEngine(owner);
    _engine->addImportPath(QStringLiteral("qrc:/"));
}

void PageEngine::finish()
{
    delete _engine;
    _engine = nullptr;
    // The flag keeps a finish that follows no start, as from the destructor, from clearing a
    // handler set elsewhere.
    if (_started)
        setHandler(nullptr);
    _started = false;
}

QQuickWindow *PageEngine::load(const QByteArray &qml)
{
    if (!_engine)
        return nullptr;
    // Root objects are counted before loading, so a load that creates nothing returns null instead
    // of the window of an earlier load.
    const int before = int(_engine->rootObjects().size());
    _engine->loadData(qml);
    if (_engine->rootObjects().size() <= before)
        return nullptr;
    // The cast is null when the new root object is not a window, and then null is returned without
    // waiting.
    auto *window = qobject_cast<QQuickWindow *>(_engine->rootObjects().last());
    if (window && !QTest::qWaitForWindowExposed(window))
        return nullptr;
    return window;
}

QQuickWindow *PageEngine::loadPage(const QString &page, int width, int height)
{
    return load(pageWindowQml(page, width, height));
}

QQuickWindow *openChatFromList(PageEngine &pages, const QString &page, int width, QQuickItem **chat)
{
    *chat = nullptr;
    QQuickWindow *window = pages.loadPage(page, width, 760);
    if (!window)
        return nullptr;
    Navigation::setRootStack(findVisible(window->contentItem(), QStringLiteral("rootStack")));
    QQuickItem *row = nullptr;
    if (!QTest::qWaitFor([&] {
            return (row = findVisible(window->contentItem(), QStringLiteral("conversationRow")));
        })) {
        qWarning("the list showed no conversation");
        return window;
    }
    // The click is sent only after the window has drawn, so the row's mapped centre is its
    // laid-out place.
    if (!waitForFrames(window)) {
        qWarning("the window drew no frame");
        return window;
    }
    QTest::mouseClick(window, Qt::LeftButton, {},
        row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
    QQuickItem *opened = nullptr;
    // The chat counts as opened only once three things hold: its page is visible, a message bubble
    // shows in it, and its stack is no longer busy.
    if (QTest::qWaitFor([&] {
            opened = findVisible(window->contentItem(), QStringLiteral("privateChatPage"));
            return opened && findVisible(opened, QStringLiteral("messageBubble"))
                && !Navigation::nearestStack(opened)->property("busy").toBool();
        }))
        *chat = opened;
    else
        qWarning("the conversation's page did not open with its messages");
    return window;
}

} // namespace PageTest
