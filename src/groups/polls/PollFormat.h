#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// The figures and dates that the poll screens show, in one place.
namespace PollFormat {

// count ÷ total × 100 rounded to a whole number, halves away from zero; 0 when total is below 1.
int percent(qint64 count, qint64 total);
// The same as a fraction from 0 to 1 for result bars.
double fraction(qint64 count, qint64 total);

// The card's deadline: "M/d HH:mm" in local time, or the expired text once now is after it.
QString deadlineText(qint64 closeTimeMs, qint64 nowMs);
// The custom deadline chip: "M/d H:mm" (the hour not padded).
QString customChipText(const QDateTime &deadline);
// The detail screen's close time: "yyyy-MM-dd HH:mm" in local time.
QString detailCloseTime(qint64 closeTimeMs);

// The label of the option row at index: A to Z without I and O for the first 24, then the
// number index + 1.
QString optionLabel(int index);

// The current time in milliseconds since the epoch, on the client's clock.
qint64 now();

} // namespace PollFormat
