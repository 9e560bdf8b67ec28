#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;

class QQuickWindow;

// The window's pop-up layer (Qt's overlay, which holds the open pop-ups above the content), or
// nullptr before any pop-up has made it.
QQuickItem *popupLayerOf(const QQuickWindow *window);

// The app lock's hold on its window, as the QML singleton AppLock. While the lock screen is up
// it is all that shows and takes input: the pop-ups open when it came (dialogs, sheets, menus,
// tips) close, and any that opens later closes at once; the window's pop-up layer is hidden and
// takes no input; toasts go and no new one shows; the file chooser closes and no other opens;
// nothing is pushed above the lock screen, and a page under it that closes itself closes once
// the lock has gone, so the lock screen never goes with it.
class AppLock : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool locked READ isLocked NOTIFY lockedChanged)
public:
    static AppLock &instance();
    static AppLock *create(QQmlEngine *, QJSEngine *);

    static bool isLocked() { return instance()._locked; }
    // The lock screen's page, while it is up.
    static QQuickItem *lockPage() { return instance()._page; }
    // The lock screen came: it holds the window until the page is gone.
    static void engage(QQuickItem *lockPage);
    // Whether the lock screen hides the item: locked, and the item is not in the lock page.
    static bool covers(const QQuickItem *item);
    // Runs the step once the lock has gone (at once when not locked), while context lives.
    static void afterUnlock(QObject *context, std::function<void()> step);

signals:
    void lockedChanged();
    // The lock screen has gone; the steps held for it have run.
    void unlocked();

private:
    AppLock() = default;
    void release(QObject *page);
    void closePopupsSoon();
    void closePopups();
    void watchOverlay();
    void setOverlayHeld(bool held);

    struct Held
    {
        QPointer<QObject> context;
        std::function<void()> step;
    };
    QPointer<QQuickItem> _page;
    QPointer<QQuickItem> _overlay;
    QList<Held> _held;
    QList<QMetaObject::Connection> _watch;
    bool _locked = false;
    bool _closeQueued = false;
};
