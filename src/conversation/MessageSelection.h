#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class ChatHistoryModel;
class Message;

// Multi-select of a conversation screen: the selected messages (by
// "<sender_id>:<client_message_id>", kept across reloads and merges), and the
// selection bar's forward and delete.
class MessageSelection : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the conversation controller")
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
    // "{count} Selected".
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // A delete waits for the core.
    Q_PROPERTY(bool deleting READ deleting NOTIFY changed)

public:
    static constexpr int maxSelected = 500;

    MessageSelection(ChatHistoryModel &model, QObject *parent = nullptr);

    void setPage(QQuickItem *page) { _page = page; }
    bool active() const { return _active; }
    int count() const { return int(_keys.size()); }
    QString title() const;
    bool deleting() const { return _deleting; }
    const QSet<QString> &keys() const { return _keys; }

    // Enters multi-select with the message ticked; a recalled or burned one is never ticked.
    Q_INVOKABLE void enter(const QString &key);
    // Adds or removes the message; the 501st, and a recalled or burned one, are ignored.
    Q_INVOKABLE void toggle(const QString &key);
    Q_INVOKABLE void exit();
    // The loaded selected messages, oldest first, as they stand in the conversation.
    QList<Message> selectedMessages() const;
    // Whether the message may be ticked: not recalled or burned.
    bool isSelectable(const QString &key) const;
    // Opens the forward screen with the selected messages (none recalled or burned) and leaves
    // multi-select.
    Q_INVOKABLE void forwardSelected();
    // Deletes the selected messages from this device once the core has: on a
    // refusal the rows and the selection stay and the reason is shown.
    Q_INVOKABLE void deleteSelected();

signals:
    void changed();
    void deleteFinished(bool ok);

private:
    QCoro::Task<> runDelete();
    void apply();

    ChatHistoryModel &_model;
    QPointer<QQuickItem> _page;
    bool _active = false;
    bool _deleting = false;
    QSet<QString> _keys;
};
