#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

class QKeyEvent;

// The keys a desktop user expects of the main window: Escape and Alt+Left go
// back where a Back button shows, Enter presses the default (highlighted)
// button of the dialog in front (or the button that has the focus), Ctrl+Q quits.
class DesktopKeys : public QObject
{
    Q_OBJECT
public:
    explicit DesktopKeys(QObject *parent = nullptr);

    void attach(QQuickWindow *window);

    // The dialog's default button: the visible, enabled, highlighted button
    // of the topmost open pop-up; nullptr when there is none.
    static QQuickItem *defaultButton(QQuickWindow *window);
    // The enabled button with the keyboard focus (in the topmost pop-up when
    // one is open); nullptr when the focus is elsewhere.
    static QQuickItem *focusedButton(QQuickWindow *window);
    // Whether a pop-up (dialog, menu, sheet) is open over the window.
    static bool popupOpen(QQuickWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handle(QKeyEvent *key);

    QPointer<QQuickWindow> _window;
};
