/*
 * Turns counts and intervals into the settings screen's texts and builds its two choice lists,
 * reading the current language's strings on each call so that a later call picks up a new
 * language.
 */
#include "groups/GroupSettingsTexts.h"

#include "gen_l10n/L10n.h"

#include <QVariantMap>

#include <utility>

namespace GroupSettingsTexts {

QString badgeText(qint64 count)
{
    // Zero and negative counts give an empty text, so no badge shows; 5 reads "5" and 150 reads
    // "99+".
    if (count < 1)
        return {};
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

QString slowModeText(qint64 seconds)
{
    if (seconds <= 0)
        return msg().notEnabled();
    // Only whole minutes are counted: 90 seconds reads as one message every minute, and 3600 as
    // every 60 minutes.
    if (seconds < 60)
        return msg().oneMessageEverySeconds(int(seconds));
    return msg().oneMessageEveryMinutes(int(seconds / 60));
}

QVariantList slowModeChoices()
{
    const AppLocalizations &t = msg();
    const std::pair<QString, int> choices[] = {{t.off(), 0}, {t.fiveSec(), 5}, {t.tenSec(), 10},
        {t.fifteenSeconds(), 15}, {t.thirtySec(), 30}, {t.oneMin(), 60}, {t.fiveMin(), 300},
        {t.oneHour(), 3600}};
    QVariantList out;
    for (const auto &[label, seconds] : choices)
        out.append(QVariantMap {{QStringLiteral("label"), label}, {QStringLiteral("s"), seconds}});
    return out;
}

QVariantList expiryChoices()
{
    const AppLocalizations &t = msg();
    const std::pair<QString, int> choices[] = {{t.oneDay(), 86400}, {t.sevenDays(), 604800},
        {t.thirtyDays(), 2592000}, {t.permanent(), 0}};
    QVariantList out;
    for (const auto &[label, seconds] : choices)
        out.append(QVariantMap {{QStringLiteral("label"), label}, {QStringLiteral("v"), seconds}});
    return out;
}

} // namespace GroupSettingsTexts
