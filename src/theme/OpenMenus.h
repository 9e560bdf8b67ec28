#pragma once

#include <QObject>
#include <QSet>
#include <QtQml/qqmlregistration.h>

// The pop-up menus open now (AppMenu reports itself), as the QML singleton OpenMenus: a tip
// stays hidden while one is open, so that it never covers the menu its button opened.
class OpenMenus : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool any READ any NOTIFY changed)
public:
    using QObject::QObject;

    bool any() const { return !_open.isEmpty(); }
    // A menu that goes away while open counts as closed.
    Q_INVOKABLE void setOpen(QObject *menu, bool open);

signals:
    void changed();

private:
    QSet<QObject *> _open;
};
