#include "conversation/composer/ChatKeyHandler.h"

#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

ChatKeyHandler::ChatKeyHandler(QObject *parent) : QObject(parent) { }

ChatKeyHandler::~ChatKeyHandler()
{
    if (_window)
        _window->removeEventFilter(this);
}

QQuickItem *ChatKeyHandler::target() const
{
    return _target;
}

void ChatKeyHandler::setTarget(QQuickItem *target)
{
    if (_target == target)
        return;
    disconnect(_windowConnection);
    _target = target;
    attachToWindow(target ? target->window() : nullptr);
    if (target)
        _windowConnection = connect(target, &QQuickItem::windowChanged, this,
            [this](QQuickWindow *w) { attachToWindow(w); });
    emit targetChanged();
}

void ChatKeyHandler::setEnabled(bool enabled)
{
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    emit enabledChanged();
}

void ChatKeyHandler::attachToWindow(QQuickWindow *window)
{
    if (_window == window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    // Key events reach the window before its items, so a consumed Enter never
    // reaches the field.
    if (_window)
        _window->installEventFilter(this);
}

bool ChatKeyHandler::targetHasFocus() const
{
    if (!_target || !_window)
        return false;
    for (QQuickItem *item = _window->activeFocusItem(); item; item = item->parentItem()) {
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
    const bool keypad = modifiers & Qt::KeypadModifier;
    const bool enter = (key == Qt::Key_Return || key == Qt::Key_Enter) && !keypad;
    if (enter && !(modifiers & Qt::ShiftModifier))
        return Action::send;
    return Action::passOn;
}

bool ChatKeyHandler::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != _window || event->type() != QEvent::KeyPress || !_enabled)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->isAutoRepeat() || !targetHasFocus())
        return false;
    switch (classify(key->key(), key->modifiers())) {
    case Action::paste:
        emit pasteRequested();
        return false;
    case Action::send:
        emit sendRequested();
        return true;
    case Action::passOn:
        break;
    }
    return false;
}
