#pragma once

#include <QObject>

class QQuickItem;
class QQuickWindow;

// Under the software renderer the Material style's ripples are drawn at the window's top-left
// corner and unclipped, for hover and press alike. Installed while that renderer is in use, this
// hides each ripple before the frame that would first draw it and puts a plain highlight in its
// place, inside its own bounds.
class SoftwareRipples : public QObject
{
public:
    // Installs the replacement once when the scene graph renders in software; else nothing.
    static void installIfSoftware();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit SoftwareRipples(QObject *parent) : QObject(parent) { }
    void follow(QQuickWindow *window);
    void replaceIn(QQuickItem *item);
    void replace(QQuickItem *ripple);

    const QMetaObject *_rippleType = nullptr;
};
