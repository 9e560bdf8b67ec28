#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

class QKeyEvent;

// Sees the key presses of one window before its items do; the subclass decides which it
// takes. Attached to no window, or to another, it sees none of the old one's.
class WindowKeyFilter : public QObject
{
    Q_OBJECT
public:
    explicit WindowKeyFilter(QObject *parent = nullptr);
    ~WindowKeyFilter() override;

    void attach(QQuickWindow *window);
    QQuickWindow *attachedWindow() const { return _window; }

protected:
    // A key press on the attached window; true consumes it.
    virtual bool keyPressed(QKeyEvent *key) = 0;
    bool eventFilter(QObject *watched, QEvent *event) final;

private:
    QPointer<QQuickWindow> _window;
};
