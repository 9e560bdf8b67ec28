#pragma once

#include "common/Json.h"

#include <QMetaType>
#include <QString>

// One friend request.
class FriendRequest
{
    Q_GADGET
    Q_PROPERTY(QString chatId MEMBER chatId)
    Q_PROPERTY(QString senderId MEMBER senderId)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(QString message MEMBER message)
    Q_PROPERTY(qint64 createTime MEMBER createTime)

public:
    QString chatId; // the other party's user identifier
    QString senderId;
    QString status; // "pending", "rejected", ...
    QString message;
    qint64 createTime = 0; // milliseconds since the epoch

    // Throws RecordError for a text of another type or a non-integer time,
    // "id" or "update_time".
    static FriendRequest fromJson(const Json &json);

    bool operator==(const FriendRequest &) const = default;
};

Q_DECLARE_METATYPE(FriendRequest)
