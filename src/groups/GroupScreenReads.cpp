/*
 * Reads fields and lists out of the core's JSON answers without throwing on a wrong type, except
 * listOrThrow, and gives two short display forms used by join-request rows.
 */
#include "groups/GroupScreenReads.h"

#include "common/RecordError.h"
#include "common/TimeFormat.h"

#include <QDateTime>

namespace GroupScreenReads {
QString textOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    // A string comes back without quotes; any other value is dumped as JSON text, e.g. 42 gives
    // "42" and true gives "true".
    return it->is_string() ? QString::fromStdString(it->get<std::string>())
                           : QString::fromStdString(it->dump());
}

qint64 integerOf(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

QList<Json> objectsOf(const Json &data)
{
    QList<Json> out;
    if (data.is_array())
        for (const Json &item : data)
            if (item.is_object())
                out.append(item);
    return out;
}

// An answer's list; anything else is an unreadable answer.
QList<Json> listOrThrow(const Json &data)
{
    // Null, an object or any other non-array answer throws; a list keeps only its object items.
    if (!data.is_array())
        throw RecordError("the answer is not a list");
    return objectsOf(data);
}

} // namespace GroupScreenReads

QString shortRequestTime(qint64 ms)
{
    // 0 and negative times give an empty string instead of a date near the epoch.
    if (ms < 1)
        return {};
    return TimeFormat::monthDayClock(QDateTime::fromMSecsSinceEpoch(ms));
}

QString shortRequesterId(const QString &id)
{
    if (id.size() <= 16)
        return id;
    // For example, a 20-character id becomes its first 8, "..." and its last 6, 17 characters in
    // all; an id of 16 or fewer is returned as it is.
    return id.left(8) + QStringLiteral("...") + id.right(6);
}
