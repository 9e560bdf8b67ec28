/*
 * Declares two group records: the full details shown on a group's own screen and the shorter form
 * used in lists, which also carries the server identifier and the owner. Both are Qt gadgets whose
 * properties expose their fields directly, and both are registered as metatypes so they can be
 * held in a QVariant; only the list form can be written back to JSON.
 */
#pragma once

#include "common/Json.h"

#include <QMetaType>
#include <QString>

// A group's details.
class GroupInfo
{
    Q_GADGET
    Q_PROPERTY(QString localGroupId MEMBER localGroupId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(QString avatar MEMBER avatar)
    Q_PROPERTY(qint64 memberCount MEMBER memberCount)
    Q_PROPERTY(QString status MEMBER status)
    Q_PROPERTY(qint64 slowModeInterval MEMBER slowModeInterval)

public:
    QString localGroupId;
    QString name;
    QString description;
    QString avatar;
    qint64 memberCount = 0;
    QString status; // "active", "disbanded", ...
    qint64 slowModeInterval = 0; // seconds; 0 = slow mode off

    // Throws RecordError for a non-integer count, interval or "create_time",
    // or a non-text status.
    static GroupInfo fromJson(const Json &json);

    // Compares every field, so two records read from JSON that differs only in the dropped
    // "create_time" compare equal.
    bool operator==(const GroupInfo &) const = default;
};

// A group as lists show it.
class GroupSimpleInfo
{
    Q_GADGET
    Q_PROPERTY(QString serverGroupId MEMBER serverGroupId)
    Q_PROPERTY(QString localGroupId MEMBER localGroupId)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString avatar MEMBER avatar)
    Q_PROPERTY(QString description MEMBER description)
    Q_PROPERTY(qint64 memberCount MEMBER memberCount)
    Q_PROPERTY(QString ownerUserId MEMBER ownerUserId)

public:
    QString serverGroupId;
    QString localGroupId;
    QString name;
    QString avatar;
    QString description;
    qint64 memberCount = 0;
    QString ownerUserId;

    static GroupSimpleInfo fromJson(const Json &json);
    Json toJson() const;

    bool operator==(const GroupSimpleInfo &) const = default;
};

Q_DECLARE_METATYPE(GroupInfo)
Q_DECLARE_METATYPE(GroupSimpleInfo)
