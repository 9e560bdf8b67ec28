#pragma once

#include "common/GlobalEvent.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// State of the signed-in user's profile tab: the name and picture header and
// the entries that open the settings screens.
class ProfilePageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString nickname READ nickname NOTIFY userChanged)
    Q_PROPERTY(QString userId READ userId NOTIFY userChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY userChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY userChanged)
    Q_PROPERTY(QColor avatarColor READ avatarColor NOTIFY userChanged)
public:
    // The screens the entries open, in the order shown.
    enum class Entry { appearance, notifications, language, about, faq };
    Q_ENUM(Entry)
    static QString screenOf(Entry entry);

    explicit ProfilePageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QString nickname() const;
    QString userId() const;
    QString avatarUrl() const;
    QString initial() const;
    QColor avatarColor() const;

    // A view's entry value arrives as a number: one that names no entry opens nothing.
    Q_INVOKABLE void open(int entry);
    void open(Entry entry);

signals:
    void pageChanged();
    void userChanged();

private:
    QPointer<QQuickItem> _page;
    GlobalEventSubscription _events;
};
