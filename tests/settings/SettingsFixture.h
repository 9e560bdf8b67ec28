#pragma once

#include "FakeKvHandler.h"
#include "libso/HandlerAsync.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>
#include <QtTest>

#include <algorithm>

// A window with a root stack and the root's state, dressed as the root view
// is (Material style, the Theme's colours), so that a change of theme shows in
// the window's own colour.
//
// A StackView ignores all pointer input to its pages while it is busy with a
// transition, so a click sent right after a push reaches nothing. The stack
// here has no transitions, and push() and popAll() still wait until it is idle.
class ScreenHarness
{
public:
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QQuickItem *stack = nullptr;

    bool load()
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import QtQuick.Controls.Material
            import Quillmere
            ApplicationWindow {
                visible: true; width: 480; height: 800
                Material.theme: Theme.materialTheme
                Material.primary: Theme.primary
                Material.accent: Theme.primary
                Material.background: Theme.pageBackground
                Material.foreground: Theme.onSurface
                color: Theme.pageBackground
                RavoloAppState { objectName: "appState"; rootStack: rootStack }
                StackView {
                    id: rootStack; objectName: "rootStack"; anchors.fill: parent
                    pushEnter: null; pushExit: null; popEnter: null; popExit: null
                    replaceEnter: null; replaceExit: null
                    initialItem: Item { objectName: "firstPage" }
                }
            })");
        if (engine.rootObjects().size() != 1)
            return false;
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        stack = window ? window->findChild<QQuickItem *>(QStringLiteral("rootStack")) : nullptr;
        return stack && QTest::qWaitForWindowExposed(window);
    }

    bool idle() const { return stack && !stack->property("busy").toBool(); }

    // Pushes a page of the module by file name; answers it once shown and
    // ready for input.
    QQuickItem *push(const QString &file)
    {
        const QQuickItem *before = Navigation::currentPage(stack);
        Navigation::pushOnStack(stack, PageSpec {file, {}});
        QQuickItem *page = nullptr;
        for (int i = 0; i < 200 && !(page && idle()); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QQuickItem *top = Navigation::currentPage(stack);
            if (top && top != before)
                page = top;
        }
        return page && idle() ? page : nullptr;
    }
    QString topName() const
    {
        QQuickItem *top = Navigation::currentPage(stack);
        return top ? top->objectName() : QString();
    }
    void popAll()
    {
        Navigation::popToFirst(stack);
        for (int i = 0; i < 200 && !idle(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Saves a picture of the window when QUILLMERE_SCREENSHOT_DIR names a folder.
    void screenshot(const QString &name)
    {
        const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
        if (dir.isEmpty() || !window)
            return;
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        window->grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

// Every item under root with that object name, in the visual tree and among
// the QObject children, so that rows made by a Repeater or a view are found.
inline QList<QQuickItem *> findItems(QObject *root, const QString &name)
{
    QList<QQuickItem *> out;
    if (!root)
        return out;
    QSet<QObject *> seen {root};
    QList<QObject *> queue {root};
    while (!queue.isEmpty()) {
        QObject *o = queue.takeFirst();
        QList<QObject *> next = o->children();
        if (auto *item = qobject_cast<QQuickItem *>(o)) {
            for (QQuickItem *c : item->childItems())
                next << c;
        }
        for (QObject *c : next) {
            if (seen.contains(c))
                continue;
            seen.insert(c);
            queue << c;
            auto *ci = qobject_cast<QQuickItem *>(c);
            if (ci && c->objectName() == name)
                out << ci;
        }
    }
    return out;
}

inline QQuickItem *findItem(QObject *root, const QString &name)
{
    const QList<QQuickItem *> all = findItems(root, name);
    return all.isEmpty() ? nullptr : all.first();
}

// Scrolls the nearest enclosing flickable so that the item's centre is in view.
inline void scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable"))
            continue;
        const qreal contentHeight = p->property("contentHeight").toReal();
        const QPointF inContent = item->mapToItem(
            p->property("contentItem").value<QQuickItem *>(), QPointF(0, item->height() / 2));
        qreal y = inContent.y() - p->height() / 2;
        y = std::clamp(y, 0.0, std::max(0.0, contentHeight - p->height()));
        p->setProperty("contentY", y);
        return;
    }
}

// A left click in the middle of the item, as a user makes it: the item is
// scrolled into view first, and the click fails the test when nothing on the
// screen could take it.
inline void click(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY(item);
    QVERIFY2(item->isVisible() && item->isEnabled(), qPrintable(item->objectName()));
    QVERIFY2(
        !window->findChild<QQuickItem *>(QStringLiteral("rootStack"))->property("busy").toBool(),
        "the stack is in a transition and ignores input");
    scrollIntoView(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QVERIFY2(centre.y() >= 0 && centre.y() < window->height(), qPrintable(item->objectName()));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QCoreApplication::processEvents();
}

// The capsules shown since the watch was made: take() answers the message of
// a capsule that appeared since the last look, or nothing.
class ToastWatch
{
public:
    ToastWatch() : _last(currentCapsule()) { }
    QString take()
    {
        QQuickItem *c = currentCapsule();
        if (!c || c == _last.data())
            return {};
        _last = c;
        return c->property("message").toString();
    }

private:
    QPointer<QQuickItem> _last;
};

// The data rows of a test that runs once in every interface language.
inline void addLanguageRows()
{
    QTest::addColumn<QString>("code");
    for (const char *c : {"en", "es", "ja", "zh", "zh_TW", "ko"})
        QTest::newRow(c) << QString::fromLatin1(c);
}

// The texts of the items under root that have one: those a user can see, or
// with evenHidden those of a page covered by another as well.
inline QStringList visibleTexts(QQuickItem *root, bool evenHidden = false)
{
    QStringList out;
    if (!root || !(evenHidden || root->isVisible()))
        return out;
    const QVariant text = root->property("text");
    if (text.isValid())
        out << text.toString();
    for (QQuickItem *c : root->childItems())
        out << visibleTexts(c, evenHidden);
    return out;
}

// The process-wide fake and window, shared by the test classes.
// The fake core of the settings screens: the key-value stores, and every other call answered
// with success (SettingsMain.cpp).
FakeKvHandler &core();
ScreenHarness &harness();
