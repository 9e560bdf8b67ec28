#pragma once

#include "common/Json.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

// One entry of the conversation list.
class Conversation
{
    Q_GADGET
    Q_PROPERTY(QString chatId MEMBER chatId)
    Q_PROPERTY(QString conversationType MEMBER conversationType)
    Q_PROPERTY(QString displayName MEMBER displayName)
    Q_PROPERTY(QString displayAvatar MEMBER displayAvatar)
    Q_PROPERTY(QString senderId MEMBER senderId)
    Q_PROPERTY(QString sendStatus MEMBER sendStatus)
    Q_PROPERTY(QString lastMessage READ lastMessageOrEmpty)
    Q_PROPERTY(bool hasLastMessage READ hasLastMessage)
    Q_PROPERTY(qint64 unreadCount MEMBER unreadCount)
    Q_PROPERTY(qint64 isDeleted MEMBER isDeleted)
    Q_PROPERTY(qint64 updateTime MEMBER updateTime)
    Q_PROPERTY(qint64 lastMessageTime MEMBER lastMessageTime)
    Q_PROPERTY(bool isGroup READ isGroup)

public:
    QString chatId;
    QString conversationType; // "G" for a group, anything else private
    QString displayName;
    QString displayAvatar;
    QString senderId;
    QString sendStatus;
    std::optional<QString> lastMessage;
    std::optional<qint64> lastMessageId;
    qint64 unreadCount = 0; // -1 = unread without a count
    qint64 isDeleted = 0; // not 0 = removed from the list
    qint64 updateTime = 0;
    qint64 lastMessageTime = 0; // milliseconds since the epoch; 0 = none

    // Throws RecordError when an integer key holds another type.
    static Conversation fromJson(const Json &json);
    // All twelve keys; the absent optional ones as null.
    Json toJson() const;

    bool isGroup() const { return conversationType == QLatin1String("G"); }
    QString lastMessageOrEmpty() const { return lastMessage.value_or(QString()); }
    bool hasLastMessage() const { return lastMessage.has_value(); }

    bool operator==(const Conversation &) const = default;
};

Q_DECLARE_METATYPE(Conversation)
Q_DECLARE_TYPEINFO(Conversation, Q_RELOCATABLE_TYPE);
