#pragma once

#include "common/Json.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

#include <optional>

// A dismissible announcement with its texts and links by locale tag
// ("en", "zh_TW"), kept in the order the core gave them.
class TopNews
{
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key)
    Q_PROPERTY(qint64 closeDays MEMBER closeDays)

public:
    using LocaleMap = QList<QPair<QString, QString>>;

    LocaleMap messages;
    std::optional<LocaleMap> urls;
    QString key; // an announcement with an empty key is never shown
    qint64 closeDays = 3;

    // Throws RecordError when "messages" or "urls" is not an object of texts,
    // "key" is not a text, "closeDays" is not an integer, or an ignored key
    // ("priority", "startTime", "endTime") has the wrong type.
    static TopNews fromJson(const Json &json);

    // The text for the tag, else its language, else "en", else the first; an
    // empty text under a matching key is taken.
    Q_INVOKABLE QString localizedMessage(const QString &tag) const;
    // The first non-empty link for the tag, its language, "en" (for another
    // tag) or in order; nullopt without links, "" when all are empty.
    std::optional<QString> localizedUrl(const QString &tag) const;
    // localizedUrl for views: "" when there is none.
    Q_INVOKABLE QString localizedUrlOrEmpty(const QString &tag) const
    {
        return localizedUrl(tag).value_or(QString());
    }

    bool operator==(const TopNews &) const = default;
};

Q_DECLARE_METATYPE(TopNews)
