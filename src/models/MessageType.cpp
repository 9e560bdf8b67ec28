/*
 * Converts MessageType values to and from their wire names through a table indexed by enumerator
 * number, and names enumerators through Qt's meta-enum data.
 */
#include "models/MessageType.h"

#include <QMetaEnum>

#include <array>

namespace {

// Entry i is the wire name of Value(i), so this order must follow the enum's declaration order.
constexpr std::array<const char *, MessageType::count> wireNames = {
    "text",
    "image",
    "file",
    "voice",
    "video",
    "location",
    "friend_request",
    "friend_accepted",
    "friend_rejected",
    "friend_deleted",
    "group.created",
    "group_invite",
    "group_accepted",
    "group_rejected",
    "group_kicked",
    "group_left",
    "group_disbanded",
    "typing",
    "read",
    "recalled",
};

} // namespace

QString MessageType::value(Value v)
{
    const int i = static_cast<int>(v);
    // A number outside 0 to count - 1, such as a cast from an unknown integer, gives an empty text
    // instead of reading past the table.
    return i >= 0 && i < count ? QString::fromLatin1(wireNames[i]) : QString();
}

QString MessageType::name(Value v)
{
    return QString::fromLatin1(QMetaEnum::fromType<Value>().valueToKey(v));
}

QString MessageType::toText(Value v)
{
    return QStringLiteral("MessageType.") + name(v);
}

MessageType::Value MessageType::fromValue(QStringView wireName)
{
    for (int i = 0; i < count; ++i) {
        if (wireName == QLatin1String(wireNames[i]))
            return static_cast<Value>(i);
    }
    // Any unmatched wire name, "system" among them, falls back to text.
    return text;
}
