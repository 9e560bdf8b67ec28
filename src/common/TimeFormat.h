#pragma once

#include <QDateTime>
#include <QString>

// The client's one formatter of times and lengths: each pattern the screens show, written on
// the C locale so that digits and separators never follow the system's. Times are shown in
// local time.
namespace TimeFormat {

// "HH:mm"
QString clock(const QDateTime &time);
// "yyyy-MM-dd"
QString date(const QDateTime &time);
// "yyyy-MM-dd HH:mm"
QString dateClock(const QDateTime &time);
// "M/d"
QString monthDay(const QDateTime &time);
// "M/d HH:mm"
QString monthDayClock(const QDateTime &time);
// "yyyyMMdd_HHmmss", for file names
QString fileStamp(const QDateTime &time);
// A played or recorded length: "m:ss", "h:mm:ss" from an hour on; below zero reads 0:00.
QString length(qint64 ms);
// A length in whole seconds as "mm:ss" (minutes past 99 keep counting); below zero reads 00:00.
QString paddedLength(qint64 seconds);
// A length in milliseconds as "mm:ss", or "hh:mm:ss" from an hour on, every field two digits at
// least; below zero reads 00:00.
QString paddedClock(qint64 ms);

} // namespace TimeFormat
