#include "ui/AppLock.h"

#include "platform/DesktopFilePicker.h"
#include "ui/Toast.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QTimer>

#include <utility>

Q_LOGGING_CATEGORY(lcAppLock, "quillmere.applock", QtWarningMsg)

namespace {

// The toasts on screen go at once.
void dismissShownToasts()
{
    for (QQuickItem *toast : {currentCapsule(), currentSnackBar()}) {
        if (toast) {
            toast->setVisible(false);
            toast->deleteLater();
        }
    }
}

} // namespace

QQuickItem *popupLayerOf(const QQuickWindow *window)
{
    if (!window)
        return nullptr;
    // A child of the content item, or of the window's root item.
    for (QQuickItem *holder : {window->contentItem(), window->contentItem()->parentItem()}) {
        for (QQuickItem *child : holder ? holder->childItems() : QList<QQuickItem *>()) {
            if (child->inherits("QQuickOverlay"))
                return child;
        }
    }
    return nullptr;
}

AppLock &AppLock::instance()
{
    static AppLock *lock = new AppLock;
    return *lock;
}

AppLock *AppLock::create(QQmlEngine *, QJSEngine *)
{
    AppLock *lock = &instance();
    QJSEngine::setObjectOwnership(lock, QJSEngine::CppOwnership);
    return lock;
}

void AppLock::engage(QQuickItem *lockPage)
{
    AppLock &self = instance();
    if (!lockPage || self._page == lockPage)
        return;
    if (self._page)
        disconnect(self._page, nullptr, &self, nullptr);
    self._page = lockPage;
    // Once the stack that destroyed it has finished: the steps held may change that stack.
    connect(lockPage, &QObject::destroyed, &self, &AppLock::release, Qt::QueuedConnection);
    connect(lockPage, &QQuickItem::windowChanged, &self, [&self] {
        self.watchOverlay();
        self.closePopupsSoon();
    });
    const bool was = self._locked;
    self._locked = true;
    qCDebug(lcAppLock) << "locked";
    // Views that follow the lock (the call banner) leave first; what still shows closes next.
    if (!was)
        emit self.lockedChanged();
    DesktopFilePicker::setHeld(true);
    dismissShownToasts();
    self.watchOverlay();
    self.closePopupsSoon();
}

void AppLock::release(QObject *page)
{
    // Another lock screen came meanwhile, or this one was already let go.
    if ((page != _page && _page) || !_locked)
        return;
    for (const QMetaObject::Connection &c : std::as_const(_watch))
        disconnect(c);
    _watch.clear();
    setOverlayHeld(false);
    _overlay = nullptr;
    _page = nullptr;
    _locked = false;
    DesktopFilePicker::setHeld(false);
    qCDebug(lcAppLock) << "unlocked";
    emit lockedChanged();
    const QList<Held> held = std::exchange(_held, {});
    for (const Held &h : held) {
        if (h.context)
            h.step();
    }
    emit unlocked();
}

bool AppLock::covers(const QQuickItem *item)
{
    const AppLock &self = instance();
    if (!self._locked)
        return false;
    if (!item || !self._page)
        return true;
    return item != self._page && !self._page->isAncestorOf(item);
}

void AppLock::afterUnlock(QObject *context, std::function<void()> step)
{
    if (!isLocked()) {
        step();
        return;
    }
    instance()._held.append({context, std::move(step)});
}

void AppLock::watchOverlay()
{
    for (const QMetaObject::Connection &c : std::as_const(_watch))
        disconnect(c);
    _watch.clear();
    QQuickWindow *window = _page ? _page->window() : nullptr;
    if (!_locked || !window)
        return;
    // A pop-up opened for the first time makes the layer, and shows as a child of it.
    _watch << connect(window->contentItem(), &QQuickItem::childrenChanged, this, [this] {
        if (_overlay != popupLayerOf(_page ? _page->window() : nullptr)) {
            watchOverlay();
            closePopupsSoon();
        }
    });
    // The keys go to the lock screen: a pop-up that took them, or gave them back to the page
    // under the lock as it closed, hands them over.
    _watch << connect(window, &QQuickWindow::activeFocusItemChanged, this, [this] {
        // Not once the lock screen is leaving (hidden, or out of its window).
        QQuickWindow *w = _page ? _page->window() : nullptr;
        QQuickItem *focus = w ? w->activeFocusItem() : nullptr;
        if (focus && _page->isVisible() && focus != _page && !_page->isAncestorOf(focus))
            _page->forceActiveFocus();
    });
    QQuickItem *overlay = popupLayerOf(window);
    if (_overlay != overlay)
        setOverlayHeld(false);
    _overlay = overlay;
    setOverlayHeld(true);
    if (!overlay)
        return;
    _watch << connect(overlay, &QQuickItem::childrenChanged, this, [this] {
        watchOverlay();
        closePopupsSoon();
    });
    for (QQuickItem *child : overlay->childItems())
        _watch << connect(child, &QQuickItem::visibleChanged, this, [this, child] {
            if (child->isVisible())
                closePopupsSoon();
        });
}

void AppLock::setOverlayHeld(bool held)
{
    if (!_overlay)
        return;
    // Nothing on the layer shows or takes input while it is held.
    _overlay->setOpacity(held ? 0 : 1);
    _overlay->setEnabled(!held);
}

void AppLock::closePopupsSoon()
{
    if (_closeQueued || !_locked)
        return;
    _closeQueued = true;
    // After the step that opened the pop-up (or engaged the lock) has finished.
    QTimer::singleShot(0, this, [this] {
        _closeQueued = false;
        closePopups();
    });
}

void AppLock::closePopups()
{
    if (!_locked || !_overlay)
        return;
    dismissShownToasts();
    for (QQuickItem *child : _overlay->childItems()) {
        QObject *popup = child->parent();
        // The layer holds each pop-up's item (its parent object is the pop-up) and the dimmers.
        if (!child->isVisible() || !popup || !popup->inherits("QQuickPopup"))
            continue;
        if (popup->property("opened").toBool() || popup->property("visible").toBool()) {
            qCDebug(lcAppLock) << "closing" << popup;
            QMetaObject::invokeMethod(popup, "close");
        }
    }
}
