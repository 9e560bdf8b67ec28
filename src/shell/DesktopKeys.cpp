#include "shell/DesktopKeys.h"

#include "shell/RavoloAppState.h"
#include "ui/AppLock.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QKeyEvent>
#include <QQuickItem>

#include <algorithm>

namespace {

// The items shown on the overlay, bottom first.
QList<QQuickItem *> openPopups(QQuickWindow *window)
{
    QList<QQuickItem *> shown;
    if (QQuickItem *overlay = popupLayerOf(window)) {
        QList<QQuickItem *> children = overlay->childItems();
        std::stable_sort(children.begin(), children.end(),
            [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
        const QQuickItem *capsule = currentCapsule();
        const QQuickItem *snackBar = currentSnackBar();
        for (QQuickItem *child : children) {
            // Pop-ups and the dimmers of modal ones; dimmers hold no buttons. A toast lies
            // there too, but takes no keys: the page under it keeps them.
            if (child->isVisible() && child != capsule && child != snackBar)
                shown << child;
        }
    }
    return shown;
}

QQuickItem *highlightedButtonIn(QQuickItem *item)
{
    for (QQuickItem *child : item->childItems()) {
        if (!child->isVisible())
            continue;
        if (child->inherits("QQuickAbstractButton") && child->isEnabled()
            && child->property("highlighted").toBool())
            return child;
        if (QQuickItem *found = highlightedButtonIn(child))
            return found;
    }
    return nullptr;
}

} // namespace

DesktopKeys::DesktopKeys(QObject *parent) : WindowKeyFilter(parent) { }

QQuickItem *DesktopKeys::defaultButton(QQuickWindow *window)
{
    const QList<QQuickItem *> popups = openPopups(window);
    for (auto it = popups.crbegin(); it != popups.crend(); ++it) {
        if (QQuickItem *button = highlightedButtonIn(*it))
            return button;
    }
    return nullptr;
}

QQuickItem *DesktopKeys::focusedButton(QQuickWindow *window)
{
    QQuickItem *focus = window ? window->activeFocusItem() : nullptr;
    if (!focus || !focus->inherits("QQuickButton") || !focus->isEnabled() || !focus->isVisible())
        return nullptr;
    // With a pop-up open, only its own buttons: the page below does not take keys.
    const QList<QQuickItem *> popups = openPopups(window);
    if (!popups.isEmpty()
        && std::none_of(popups.cbegin(), popups.cend(),
            [focus](const QQuickItem *popup) { return popup->isAncestorOf(focus); }))
        return nullptr;
    return focus;
}

bool DesktopKeys::popupOpen(QQuickWindow *window)
{
    return !openPopups(window).isEmpty();
}

bool DesktopKeys::keyPressed(QKeyEvent *key)
{
    QQuickWindow *const window = attachedWindow();
    const Qt::KeyboardModifiers mods
        = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (key->matches(QKeySequence::Quit)
        || (key->key() == Qt::Key_Q && mods == Qt::ControlModifier)) {
        RavoloAppState::exitApplication(0);
        return true;
    }
    const bool back = (key->key() == Qt::Key_Escape && mods == Qt::NoModifier)
        || (key->key() == Qt::Key_Left && mods == Qt::AltModifier)
        || key->key() == Qt::Key_Back;
    if (back) {
        // An open pop-up takes Escape itself; other keys go on to the items.
        if (popupOpen(window) || key->isAutoRepeat())
            return false;
        return Navigation::goBack(window);
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && mods == Qt::NoModifier) {
        // A multi-line field keeps its Enter.
        QQuickItem *focus = window->activeFocusItem();
        if (focus && focus->inherits("QQuickTextEdit"))
            return false;
        // A button that has the keyboard focus is the one Enter presses, as Space does.
        QQuickItem *button = focusedButton(window);
        if (!button)
            button = defaultButton(window);
        if (!button)
            return false;
        // click() where the controls have it, else the signal the handlers read.
        if (button->metaObject()->indexOfMethod("click()") >= 0)
            QMetaObject::invokeMethod(button, "click");
        else
            QMetaObject::invokeMethod(button, "clicked");
        return true;
    }
    return false;
}
