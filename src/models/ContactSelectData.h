#pragma once

#include "common/Json.h"
#include "models/GroupInfo.h"
#include "models/UserSimpleInfo.h"

#include <QList>
#include <QMetaType>

// Recent contacts, all friends and groups for the contact selector.
class ContactSelectData
{
    Q_GADGET
    Q_PROPERTY(QList<UserSimpleInfo> recentContacts MEMBER recentContacts)
    Q_PROPERTY(QList<UserSimpleInfo> allFriends MEMBER allFriends)
    Q_PROPERTY(QList<GroupSimpleInfo> groups MEMBER groups)

public:
    QList<UserSimpleInfo> recentContacts;
    QList<UserSimpleInfo> allFriends;
    QList<GroupSimpleInfo> groups;

    // Each list, when present and not null, must be an array of objects.
    static ContactSelectData fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const ContactSelectData &) const = default;
};

Q_DECLARE_METATYPE(ContactSelectData)
