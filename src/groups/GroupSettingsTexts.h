#pragma once

#include <QString>
#include <QVariantList>

// The words of a group's settings screen that follow from numbers: the badge of a count, the
// slow-mode subtitle, and the choices of the slow-mode and link-expiry lists, in the language
// of the moment.
namespace GroupSettingsTexts {

// None below 1, "99+" from 100.
QString badgeText(qint64 count);
// The slow-mode subtitle of an interval in seconds.
QString slowModeText(qint64 seconds);
// Each entry: {label, s}, the interval in seconds (0: off).
QVariantList slowModeChoices();
// Each entry: {label, v}, the link's life in seconds (0: for ever).
QVariantList expiryChoices();

} // namespace GroupSettingsTexts
