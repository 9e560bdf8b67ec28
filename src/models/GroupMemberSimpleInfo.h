#pragma once

#include "common/Json.h"

#include <QMetaType>
#include <QString>

// A group member with its role: "owner", "admin" or "member".
class GroupMemberSimpleInfo
{
    Q_GADGET
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString nickname MEMBER nickname)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
    Q_PROPERTY(QString groupNickname MEMBER groupNickname)
    Q_PROPERTY(QString role MEMBER role)
    Q_PROPERTY(QString displayName READ displayName)
    Q_PROPERTY(bool isOwner READ isOwner)
    Q_PROPERTY(bool isAdmin READ isAdmin)
    Q_PROPERTY(QString roleLabel READ roleLabel)

public:
    QString userId;
    QString nickname;
    QString avatarUrl;
    QString groupNickname;
    QString role = QStringLiteral("member");

    // Every key in text form; fails only when json is not an object.
    static GroupMemberSimpleInfo fromJson(const Json &json);
    Json toJson() const;

    // The group nickname when not empty, else the nickname (possibly empty).
    QString displayName() const;
    bool isOwner() const { return role == QLatin1String("owner"); }
    bool isAdmin() const { return role == QLatin1String("admin"); }
    // Fixed labels, the same in every language; "" for a plain member.
    QString roleLabel() const;

    bool operator==(const GroupMemberSimpleInfo &) const = default;
};

Q_DECLARE_METATYPE(GroupMemberSimpleInfo)
