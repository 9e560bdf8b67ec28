#pragma once

#include "ui/WindowKeyFilter.h"

#include <QQuickWindow>

// The keys a desktop user expects of the main window: Escape and Alt+Left go
// back where a Back button shows, Enter presses the default (highlighted)
// button of the dialog in front (or the button that has the focus), Ctrl+Q quits.
class DesktopKeys : public WindowKeyFilter
{
    Q_OBJECT
public:
    explicit DesktopKeys(QObject *parent = nullptr);

    // The dialog's default button: the visible, enabled, highlighted button
    // of the topmost open pop-up; nullptr when there is none.
    static QQuickItem *defaultButton(QQuickWindow *window);
    // The enabled button with the keyboard focus (in the topmost pop-up when
    // one is open); nullptr when the focus is elsewhere.
    static QQuickItem *focusedButton(QQuickWindow *window);
    // Whether a pop-up (dialog, menu, sheet) is open over the window.
    static bool popupOpen(QQuickWindow *window);

protected:
    bool keyPressed(QKeyEvent *key) override;
};
