#include "ui/WindowKeyFilter.h"

#include <QKeyEvent>

WindowKeyFilter::WindowKeyFilter(QObject *parent) : QObject(parent) { }

WindowKeyFilter::~WindowKeyFilter()
{
    if (_window)
        _window->removeEventFilter(this);
}

void WindowKeyFilter::attach(QQuickWindow *window)
{
    if (_window == window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    // Key events reach the window before its items.
    if (_window)
        _window->installEventFilter(this);
}

bool WindowKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: while the window is destroyed (hide events), it is no longer a
    // QQuickWindow, and reading the guarded pointer would cast it to one.
    if (event->type() == QEvent::KeyPress && watched == _window)
        return keyPressed(static_cast<QKeyEvent *>(event));
    return QObject::eventFilter(watched, event);
}
