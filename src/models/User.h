#pragma once

#include "common/Json.h"

#include <QMetaType>
#include <QString>

#include <optional>

// The full profile of a user; also the signed-in user.
class User
{
    Q_GADGET
    Q_PROPERTY(QString userId MEMBER userId)
    Q_PROPERTY(QString nickname MEMBER nickname)
    Q_PROPERTY(QString avatarUrl MEMBER avatarUrl)
    Q_PROPERTY(QString address MEMBER address)
    Q_PROPERTY(QString info MEMBER info)
    Q_PROPERTY(QString shortLink MEMBER shortLink)
    Q_PROPERTY(QString identityPublicKey MEMBER identityPublicKey)
    Q_PROPERTY(QString prekeyPublicKey MEMBER prekeyPublicKey)
    Q_PROPERTY(QString prekeySignature MEMBER prekeySignature)
    Q_PROPERTY(qint64 createTime MEMBER createTime)
    Q_PROPERTY(qint64 updateTime MEMBER updateTime)
    Q_PROPERTY(qint64 createTimeMs READ createTimeMs)

public:
    QString userId;
    QString nickname;
    QString avatarUrl;
    QString address;
    QString info;
    QString shortLink;
    QString identityPublicKey;
    QString prekeyPublicKey;
    QString prekeySignature;
    qint64 createTime = 0;
    qint64 updateTime = 0;

    // Throws RecordError when a text key holds another type or a time is not an integer.
    static User fromJson(const Json &json);
    // All eleven keys, in declaration order.
    Json toJson() const;

    // The fields copyWith may replace; those left empty keep their value.
    struct Changes
    {
        std::optional<QString> nickname = std::nullopt;
        std::optional<QString> avatarUrl = std::nullopt;
        std::optional<QString> address = std::nullopt;
        std::optional<QString> info = std::nullopt;
        std::optional<qint64> updateTime = std::nullopt;
    };
    User copyWith(const Changes &changes) const;

    // The registration time in milliseconds: a ten-digit value is in seconds.
    qint64 createTimeMs() const;

    bool operator==(const User &) const = default;
};

Q_DECLARE_METATYPE(User)
