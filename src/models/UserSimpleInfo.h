#pragma once

#include "common/Json.h"

#include <QMetaType>
#include <QString>

// A user as lists show it.
class UserSimpleInfo
{
    Q_GADGET
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString nickname MEMBER nickname)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
    Q_PROPERTY(QString remark MEMBER remark)
    Q_PROPERTY(QString displayName READ displayName)

public:
    QString userId;
    QString nickname;
    QString avatarUrl;
    QString remark; // the private name the signed-in user gave this user

    // Every key in text form; fails only when json is not an object.
    static UserSimpleInfo fromJson(const Json &json);
    Json toJson() const;

    // The remark, else the nickname, else the shortened identifier.
    QString displayName() const;

    bool operator==(const UserSimpleInfo &) const = default;
};

Q_DECLARE_METATYPE(UserSimpleInfo)
