#pragma once

#include "common/Json.h"
#include "models/GroupInfo.h"

#include <QMetaType>
#include <QString>

// The signed-in user's own membership of a group.
class MyGroupMemberInfo
{
    Q_GADGET
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(bool canManage READ canManage)
    Q_PROPERTY(bool isOwner READ isOwner)

public:
    QString role = QStringLiteral("member");
    QString status; // "joined" while the user is a member

    static MyGroupMemberInfo fromJson(const Json &json);

    bool canManage() const;
    bool isOwner() const { return role == QLatin1String("owner"); }

    bool operator==(const MyGroupMemberInfo &) const = default;
};

// The data of the group screen.
class GroupPageInfo
{
    Q_GADGET
    Q_PROPERTY(GroupInfo groupInfo MEMBER groupInfo)
    Q_PROPERTY(MyGroupMemberInfo myMemberInfo MEMBER myMemberInfo)
    Q_PROPERTY(qint64 pendingRequestCount MEMBER pendingRequestCount)

public:
    GroupInfo groupInfo;
    MyGroupMemberInfo myMemberInfo;
    qint64 pendingRequestCount = 0;

    // Absent or null parts read as empty objects; a part that is not an
    // object throws RecordError.
    static GroupPageInfo fromJson(const Json &json);

    bool operator==(const GroupPageInfo &) const = default;
};

Q_DECLARE_METATYPE(MyGroupMemberInfo)
Q_DECLARE_METATYPE(GroupPageInfo)
