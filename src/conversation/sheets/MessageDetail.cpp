/*
 * Reads the core's message-detail JSON into MessageDetailVO and provides the formatters the detail
 * sheet uses. The two local readers never throw on absent or mistyped keys; they fall back to an
 * empty string or 0. The time, duration and middle-ellipsis helpers are free functions, so the
 * sheet state and the view can share them.
 */
#include "conversation/sheets/MessageDetail.h"

#include "common/RecordError.h"

#include <QDateTime>
#include <QFontMetricsF>

#include <cmath>
#include <limits>

namespace {

QString detailText(const Json &json, const char *key)
{
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
}

qint64 wholeOf(const Json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_number())
        return 0;
    // Unsigned integers above qint64's maximum are clamped to that maximum rather than wrapping to
    // a negative value.
    if (it->is_number_integer())
        return it->is_number_unsigned()
            ? qint64(std::min<std::uint64_t>(it->get<std::uint64_t>(),
                  std::uint64_t(std::numeric_limits<qint64>::max())))
            : it->get<qint64>();
    // Fractions are dropped downward, so 1700000000000.9 gives 1700000000000 and -1.5 gives -2.
    // Infinities, NaN and magnitudes above 9e15 give 0, which keeps them inside qint64.
    const double d = std::floor(it->get<double>());
    if (!std::isfinite(d) || std::fabs(d) > 9.0e15)
        return 0;
    return qint64(d);
}

} // namespace

MessageDetailVO MessageDetailVO::fromJson(const Json &json)
{
    if (!json.is_object())
        throw RecordError("message detail: not an object");
    MessageDetailVO d;
    d.senderId = detailText(json, "sender_id");
    d.chatId = detailText(json, "chat_id");
    d.clientMessageId = detailText(json, "client_message_id");
    d.serverMessageId = detailText(json, "server_message_id");
    d.chatType = detailText(json, "chat_type");
    d.contentType = detailText(json, "content_type");
    d.timestamp = wholeOf(json, "timestamp");
    d.deliveredAt = wholeOf(json, "delivered_at");
    d.serverTs = wholeOf(json, "server_ts");
    d.fingerprint = detailText(json, "fingerprint");
    const auto valid = json.find("valid");
    d.valid = valid != json.end() && valid->is_boolean() && valid->get<bool>();
    d.fileSize = wholeOf(json, "file_size");
    d.width = wholeOf(json, "width");
    d.height = wholeOf(json, "height");
    d.videoDuration = wholeOf(json, "video_duration");
    d.voiceDuration = wholeOf(json, "voice_duration");
    return d;
}

QString formatDetailTime(qint64 ms)
{
    static const QString dash = QStringLiteral("—");
    // 0 is the "no time" value that wholeOf also returns for absent keys.
    if (ms == 0)
        return dash;
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    if (!t.isValid())
        return dash;
    const QDate d = t.date();
    const QTime h = t.time();
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return QString::number(d.year()) + QLatin1Char('-') + two(d.month()) + QLatin1Char('-')
        + two(d.day()) + QStringLiteral("  ") + two(h.hour()) + QLatin1Char(':') + two(h.minute())
        + QLatin1Char(':') + two(h.second());
}

QString formatDetailDuration(qint64 ms)
{
    // Milliseconds are cut to whole seconds and negatives become 0. For example, 125999 ms gives
    // 125 s and "02:05".
    const qint64 s = std::max<qint64>(0, ms / 1000);
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // From an hour on, hours come first without a cap: 3725000 ms gives "01:02:05", and 360000000
    // ms gives "100:00:00".
    if (s < 3600)
        return two(s / 60) + QLatin1Char(':') + two(s % 60);
    return two(s / 3600) + QLatin1Char(':') + two(s / 60 % 60) + QLatin1Char(':') + two(s % 60);
}

QString fitMiddleEllipsis(const QString &value, const QFont &font, qreal width)
{
    if (value.isEmpty())
        return value;
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(value) <= width)
        return value;
    const qsizetype length = value.size();
    // The first candidate keeps every character around the "...", and each pass drops one
    // character from the head and one from the tail until the text fits.
    qsizetype n = length / 2;
    qsizetype m = length - n;
    static const QString dots = QStringLiteral("...");
    // For an 11-character value, n=5 and m=6 give one candidate. After that n is 4, the loop ends
    // and the fallback is used.
    while (n > 4 && m > 4) {
        const QString candidate = value.left(n) + dots + value.right(m);
        --n;
        --m;
        if (metrics.horizontalAdvance(candidate) <= width)
            return candidate;
    }
    // Reached when no candidate fits; this result is returned even if it is still wider than
    // width.
    return value.left(4) + dots + value.right(4);
}
