/*
 * Formats times and lengths for display. Each time pattern goes through one helper that converts
 * the time to local time and renders it on the C locale. The length formatters split milliseconds
 * or seconds into hours, minutes and seconds, with negative input clamped to zero.
 */
#include "common/TimeFormat.h"

#include <QLocale>

#include <algorithm>

namespace {

QString shown(const QDateTime &time, const char *pattern)
{
    return QLocale::c().toString(time.toLocalTime(), QString::fromLatin1(pattern));
}

// Pads with zeros to at least two digits: 7 gives "07" and 123 stays "123".
QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

namespace TimeFormat {

QString clock(const QDateTime &time)
{
    return shown(time, "HH:mm");
}

QString date(const QDateTime &time)
{
    return shown(time, "yyyy-MM-dd");
}

QString dateClock(const QDateTime &time)
{
    return shown(time, "yyyy-MM-dd HH:mm");
}

QString monthDay(const QDateTime &time)
{
    return shown(time, "M/d");
}

QString monthDayClock(const QDateTime &time)
{
    return shown(time, "M/d HH:mm");
}

QString fileStamp(const QDateTime &time)
{
    return shown(time, "yyyyMMdd_HHmmss");
}

QString length(qint64 ms)
{
    // Example: 3725000 ms is 3725 s, so h = 1, m = 2 and s = 5, giving "1:02:05". A partial second
    // is dropped by the integer division.
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const qint64 h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(twoDigits(m), twoDigits(s));
    return QStringLiteral("%1:%2").arg(m).arg(twoDigits(s));
}

QString paddedClock(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    const qint64 h = seconds / 3600, m = (seconds / 60) % 60, s = seconds % 60;
    if (h > 0)
        return twoDigits(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(s);
    return twoDigits(m) + QLatin1Char(':') + twoDigits(s);
}

QString paddedLength(qint64 seconds)
{
    // Minutes are not wrapped at the hour, so 3725 s reads "62:05".
    const qint64 s = std::max<qint64>(0, seconds);
    return twoDigits(s / 60) + QLatin1Char(':') + twoDigits(s % 60);
}

} // namespace TimeFormat
