#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// A locale as a language tag states it: the language, and a script and a region only where the
// tag names them. QLocale cannot stand in here, since it fills in a likely script and country
// ("zh" becomes zh_Hans_CN).
struct LocaleTag
{
    QString language; // lowercase: "zh"
    QString script; // title case: "Hant", or empty
    QString region; // upper case: "TW", or empty

    // The code of a table: "zh_TW" for a region, else the language alone ("en", "zh").
    QString code() const;
    // The tag for messages: "zh-Hant-TW".
    QString name() const;

    friend bool operator==(const LocaleTag &, const LocaleTag &) = default;
};

// Reads a BCP 47 tag ("zh-Hant-TW") or a POSIX locale name ("zh_TW.UTF-8@mod"); extensions,
// variants, the code set and the modifier are ignored, deprecated codes are replaced ("iw" is
// "he", region "BU" is "MM"). Nothing for a tag without a language ("C", "POSIX", "", "*").
std::optional<LocaleTag> parseLocaleTag(QStringView tag);

// The locale of a stored language code: nothing for an empty code, language zh with region TW
// for "zh_TW", else a locale with that code as its language and nothing else.
std::optional<LocaleTag> localeFromCode(const QString &code);

// The locales of the tables, in the order of languages.json's "resolution" (en, zh, zh_TW, ko,
// ja, es). The first is the fallback.
const QList<LocaleTag> &supportedLocales();

// Matches candidate locales, in order of preference, against the supported locales: an exact
// match, then language and script, then language and region; a language match of the first
// candidate is taken at once unless the next candidate has the same language; otherwise the
// first language match, else the first region match, else English.
LocaleTag resolveLocale(const QList<LocaleTag> &candidates);

// The locale the application runs in: the stored language code when there is one, else the
// system's languages (raw tags, most preferred first; tags without a language are skipped).
LocaleTag resolveAppLocale(const QString &storedCode, const QStringList &systemTags);

// The system's preferred languages as the environment states them, unexpanded: the entries of
// LANGUAGE, else the first set of LC_ALL, LC_MESSAGES and LANG; where none is set, Qt's list.
QStringList systemLanguageTags();
