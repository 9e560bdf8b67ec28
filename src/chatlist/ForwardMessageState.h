#pragma once

#include "models/Message.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the forward messages screen: the messages, the picked friends and
// groups, and the one forward request.
class ForwardMessageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    // Message values, in the order the conversation gave them.
    Q_PROPERTY(
        QVariantList messages READ messageValues WRITE setMessageValues NOTIFY messagesChanged)
    Q_PROPERTY(int targetCount READ targetCount NOTIFY selectionChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
public:
    explicit ForwardMessageState(QObject *parent = nullptr);

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    QVariantList messageValues() const;
    void setMessageValues(const QVariantList &values);
    void setMessages(const QList<Message> &messages);
    int targetCount() const { return int(_userIds.size() + _groupIds.size()); }
    bool sending() const { return _sending; }

    Q_INVOKABLE void setSelection(const QStringList &userIds, const QStringList &groupIds);
    Q_INVOKABLE void doForward();

signals:
    void pageChanged();
    void messagesChanged();
    void selectionChanged();
    void sendingChanged();
    void finished(bool forwarded); // the request ended (tests)

private:
    QCoro::Task<> runForward();

    QPointer<QQuickItem> _page;
    QList<Message> _messages;
    QStringList _userIds;
    QStringList _groupIds;
    bool _sending = false;
};
