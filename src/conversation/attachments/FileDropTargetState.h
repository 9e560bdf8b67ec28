#pragma once

#include "models/StartSendChatAssetReq.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "services/ConversationContext.h"

// Files dropped on a conversation: at most six per drop, each at most 100 MiB, sent one after
// another (pictures as images, anything else as a file), nothing while the conversation holds
// sends back. isDragging drives the overlay.
class FileDropTargetState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ConversationContext *chatState READ chatState WRITE setChatState NOTIFY
            chatStateChanged)
    Q_PROPERTY(bool isDragging READ isDragging NOTIFY isDraggingChanged)

public:
    static constexpr int maxFilesPerDrop = 6;
    static constexpr qint64 maxFileBytes = 104857600;

    enum class Kind { image, video, file };
    // By the name's extension, lower-cased.
    static Kind kindOf(const QString &path);

    explicit FileDropTargetState(QObject *parent = nullptr);

    ConversationContext *chatState() const { return _chatState; }
    void setChatState(ConversationContext *state);
    bool isDragging() const { return _dragging; }

    Q_INVOKABLE void dragEntered();
    Q_INVOKABLE void dragExited();
    // The drop: the items' URLs in the order given.
    Q_INVOKABLE void dropped(const QList<QUrl> &urls);

signals:
    void chatStateChanged();
    void isDraggingChanged();
    // Test hook: a drop's sequence ended with these requests sent.
    void dropFinished(const QList<StartSendChatAssetReq> &sent);

private:
    QCoro::Task<> onDropDone(QStringList paths);
    void setDragging(bool on);

    QPointer<ConversationContext> _chatState;
    bool _dragging = false;
};
