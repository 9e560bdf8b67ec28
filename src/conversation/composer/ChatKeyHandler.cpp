/*
 * Watches the key presses of the target's window and turns Enter and paste shortcuts into signals,
 * but only while focus is inside the target and the handler is enabled. setTarget moves the window
 * filter to the target's window and follows it to any later window. keyPressed checks the guards
 * and then asks classify, a pure static rule, what the key means.
 */
#include "conversation/composer/ChatKeyHandler.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

ChatKeyHandler::ChatKeyHandler(QObject *parent) : WindowKeyFilter(parent) { }

QQuickItem *ChatKeyHandler::target() const
{
    return _target;
}

void ChatKeyHandler::setTarget(QQuickItem *target)
{
    if (_target == target)
        return;
    // The old target's windowChanged link is dropped first, so a replaced target can no longer
    // move the filter to its window.
    disconnect(_windowConnection);
    _target = target;
    // A consumed Enter never reaches the field: the window sees it first.
    attach(target ? target->window() : nullptr);
    if (target)
        _windowConnection = connect(
            target, &QQuickItem::windowChanged, this, [this](QQuickWindow *w) { attach(w); });
    emit targetChanged();
}

void ChatKeyHandler::setEnabled(bool enabled)
{
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    emit enabledChanged();
}

bool ChatKeyHandler::targetHasFocus() const
{
    if (!_target || !attachedWindow())
        return false;
    // Walks up from the focused item, so focus on any descendant of the target counts as focus on
    // the target.
    for (QQuickItem *item = attachedWindow()->activeFocusItem(); item; item = item->parentItem()) {
        if (item == _target)
            return true;
    }
    return false;
}

ChatKeyHandler::Action ChatKeyHandler::classify(int key, Qt::KeyboardModifiers modifiers)
{
    // Control, or the Command key (Meta here), with V.
    if (key == Qt::Key_V && (modifiers & (Qt::ControlModifier | Qt::MetaModifier)))
        return Action::paste;
    // Keypad Enter carries KeypadModifier, so it falls through to passOn rather than sending.
    const bool keypad = modifiers & Qt::KeypadModifier;
    const bool enter = (key == Qt::Key_Return || key == Qt::Key_Enter) && !keypad;
    if (enter && !(modifiers & Qt::ShiftModifier))
        return Action::send;
    return Action::passOn;
}

bool ChatKeyHandler::keyPressed(QKeyEvent *key)
{
    if (!_enabled || key->isAutoRepeat() || !targetHasFocus())
        return false;
    switch (classify(key->key(), key->modifiers())) {
    case Action::paste:
        emit pasteRequested();
        // false lets the paste shortcut reach the field too; only send returns true.
        return false;
    case Action::send:
        emit sendRequested();
        return true;
    case Action::passOn:
        break;
    }
    return false;
}
