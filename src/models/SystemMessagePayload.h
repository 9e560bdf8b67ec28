#pragma once

#include "common/Json.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

// Details a "toast" argument of a system message shows.
class ToastMeta
{
    Q_GADGET
    Q_PROPERTY(QString titleL10nKey READ titleL10nKeyOrEmpty)
    Q_PROPERTY(QString contentText READ contentTextOrEmpty)
    Q_PROPERTY(bool hasTitleL10nKey READ hasTitleL10nKey)
    Q_PROPERTY(bool hasContentText READ hasContentText)

public:
    std::optional<QString> titleL10nKey;
    std::optional<QString> contentText;

    static ToastMeta fromJson(const Json &json);

    QString titleL10nKeyOrEmpty() const { return titleL10nKey.value_or(QString()); }
    QString contentTextOrEmpty() const { return contentText.value_or(QString()); }
    bool hasTitleL10nKey() const { return titleL10nKey.has_value(); }
    bool hasContentText() const { return contentText.has_value(); }

    bool operator==(const ToastMeta &) const = default;
};

class SystemMeta
{
    Q_GADGET
    Q_PROPERTY(QString userId READ userIdOrEmpty)
    Q_PROPERTY(bool hasUserId READ hasUserId)
    Q_PROPERTY(bool hasToast READ hasToast)
    Q_PROPERTY(ToastMeta toast READ toastOrEmpty)

public:
    std::optional<QString> userId;
    std::optional<ToastMeta> toast;

    static SystemMeta fromJson(const Json &json);

    QString userIdOrEmpty() const { return userId.value_or(QString()); }
    bool hasUserId() const { return userId.has_value(); }
    bool hasToast() const { return toast.has_value(); }
    ToastMeta toastOrEmpty() const { return toast.value_or(ToastMeta {}); }

    bool operator==(const SystemMeta &) const = default;
};

// One argument of a system message; argument n fills the marker {n}.
class SystemElementEntity
{
    Q_GADGET
    Q_PROPERTY(QString type MEMBER type)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(QString url READ urlOrEmpty)
    Q_PROPERTY(bool hasUrl READ hasUrl)
    Q_PROPERTY(bool hasMeta READ hasMeta)
    Q_PROPERTY(SystemMeta meta READ metaOrEmpty)

public:
    QString type = QStringLiteral("text"); // "text", "user", "link" or "toast"
    QString text;
    std::optional<QString> url;
    std::optional<SystemMeta> meta;

    static SystemElementEntity fromJson(const Json &json);

    QString urlOrEmpty() const { return url.value_or(QString()); }
    bool hasUrl() const { return url.has_value(); }
    bool hasMeta() const { return meta.has_value(); }
    SystemMeta metaOrEmpty() const { return meta.value_or(SystemMeta {}); }

    bool operator==(const SystemElementEntity &) const = default;
};

// The language-neutral form of a system message: a template key, its
// arguments and a plain text for clients that do not know the key.
class SystemMessagePayload
{
    Q_GADGET
    Q_PROPERTY(QString plainText MEMBER plainText)
    Q_PROPERTY(QString l10nKey MEMBER l10nKey)
    Q_PROPERTY(QList<SystemElementEntity> args MEMBER args)

public:
    QString plainText;
    QString l10nKey;
    QList<SystemElementEntity> args;

    // Throws RecordError for a text key of another type or "args" that is not
    // an array of objects.
    static SystemMessagePayload fromJson(const Json &json);

    bool operator==(const SystemMessagePayload &) const = default;
};

Q_DECLARE_METATYPE(ToastMeta)
Q_DECLARE_METATYPE(SystemMeta)
Q_DECLARE_METATYPE(SystemElementEntity)
Q_DECLARE_METATYPE(SystemMessagePayload)
