/*
 * Computes the percentages, result-bar fractions, deadline and close-time strings and option-row
 * labels that the poll screens show, leaving date layout to TimeFormat and the current time to
 * Clock.
 */
#include "groups/polls/PollFormat.h"
#include "common/Clock.h"
#include "common/TimeFormat.h"

#include "gen_l10n/L10n.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

int PollFormat::percent(qint64 count, qint64 total)
{
    if (total < 1)
        return 0;
    // Divided first, then scaled: 23 of 40 is 57, as the figures are shown everywhere.
    return int(std::round(double(count) / double(total) * 100.0));
}

double PollFormat::fraction(qint64 count, qint64 total)
{
    if (total < 1)
        return 0.0;
    // The clamp keeps bars inside their track: a count above the total gives 1.0 and a negative
    // count gives 0.0.
    return std::clamp(double(count) / double(total), 0.0, 1.0);
}

QString PollFormat::deadlineText(qint64 closeTimeMs, qint64 nowMs)
{
    // Strictly after: at exactly the close time the deadline is still shown, not the expired text.
    if (nowMs > closeTimeMs)
        return L10n::instance().tr().pollExpired();
    return TimeFormat::monthDayClock(QDateTime::fromMSecsSinceEpoch(closeTimeMs));
}

QString PollFormat::customChipText(const QDateTime &deadline)
{
    // The C locale keeps the chip the same whatever the user's locale is.
    return QLocale::c().toString(deadline, QStringLiteral("M/d H:mm"));
}

QString PollFormat::detailCloseTime(qint64 closeTimeMs)
{
    return TimeFormat::dateClock(QDateTime::fromMSecsSinceEpoch(closeTimeMs));
}

QString PollFormat::optionLabel(int index)
{
    static const QString letters = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ");
    if (index >= 0 && index < letters.size())
        return letters.at(index);
    // Past the letters the number continues the sequence: index 24 gives "25".
    return QString::number(index + 1);
}

qint64 PollFormat::now()
{
    return Clock::nowMs();
}
