/*
 * Turns raw language tags and stored codes into LocaleTag values and matches them against the
 * supported locales built from kResolutionLanguages. parseLocaleTag normalises system tags, and
 * localeFromCode maps a stored code. resolveAppLocale takes the stored code when there is one,
 * else the parsed system tags, and hands that list to resolveLocale, which returns one of the
 * supported locales. findSupported returns pointers into the list that supportedLocales builds
 * once, so those pointers stay valid.
 */
#include "gen_l10n/LocaleResolution.h"

#include "gen_l10n/AppLanguages.h"

#include <QHash>
#include <QLocale>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// ASCII letters only. An empty view gives true, so callers check the size first.
bool isAlpha(QStringView s)
{
    return std::all_of(s.begin(), s.end(),
        [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

bool isDigits(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString replacedLanguage(const QString &language)
{
    static const QHash<QString, QString> replaced = {
        {u"iw"_s, u"he"_s},
        {u"in"_s, u"id"_s},
        {u"ji"_s, u"yi"_s},
        {u"jw"_s, u"jv"_s},
        {u"mo"_s, u"ro"_s},
    };
    // A code missing from the table is returned unchanged.
    return replaced.value(language, language);
}

QString replacedRegion(const QString &region)
{
    static const QHash<QString, QString> replaced = {
        {u"BU"_s, u"MM"_s},
        {u"DD"_s, u"DE"_s},
        {u"FX"_s, u"FR"_s},
        {u"TP"_s, u"TL"_s},
        {u"YD"_s, u"YE"_s},
        {u"ZR"_s, u"CD"_s},
    };
    return replaced.value(region, region);
}

// Returns the first supported locale, in table order, that satisfies the predicate, or nullptr.
const LocaleTag *findSupported(auto &&matches)
{
    for (const auto &locale : supportedLocales()) {
        if (matches(locale))
            return &locale;
    }
    return nullptr;
}

} // namespace

QString LocaleTag::code() const
{
    // The script never takes part: language zh with region TW gives "zh_TW".
    return region.isEmpty() ? language : language + u'_' + region;
}

QString LocaleTag::name() const
{
    QString out = language;
    if (!script.isEmpty())
        out += u'-' + script;
    if (!region.isEmpty())
        out += u'-' + region;
    return out;
}

std::optional<LocaleTag> parseLocaleTag(QStringView tag)
{
    // The code set and modifier are cut off first: "zh_TW.UTF-8@mod" becomes "zh_TW".
    tag = tag.trimmed();
    const auto end
        = std::find_if(tag.begin(), tag.end(), [](QChar c) { return c == u'.' || c == u'@'; });
    tag = tag.first(end - tag.begin());
    QList<QStringView> parts;
    qsizetype start = 0;
    // Every '-' or '_' ends a part, and the end of the text closes the last one: "zh-Hant-TW"
    // gives zh, Hant, TW. An empty tag yields one empty part, which the language check rejects.
    for (qsizetype i = 0; i <= tag.size(); ++i) {
        if (i == tag.size() || tag[i] == u'-' || tag[i] == u'_') {
            parts.append(tag.sliced(start, i - start));
            start = i + 1;
        }
    }
    if (parts.isEmpty() || parts[0].size() < 2 || parts[0].size() > 3 || !isAlpha(parts[0]))
        return std::nullopt;

    LocaleTag locale;
    locale.language = replacedLanguage(parts[0].toString().toLower());
    qsizetype next = 1;
    // A four-letter second part is the script, put in title case: "hANT" becomes "Hant".
    if (next < parts.size() && parts[next].size() == 4 && isAlpha(parts[next])) {
        locale.script
            = parts[next].left(1).toString().toUpper() + parts[next].mid(1).toString().toLower();
        ++next;
    }
    // Only the part right after the language or script can be the region: two letters, or three
    // digits such as "419". Anything else there, and every later part, is dropped.
    if (next < parts.size()) {
        const auto part = parts[next];
        if ((part.size() == 2 && isAlpha(part)) || (part.size() == 3 && isDigits(part)))
            locale.region = replacedRegion(part.toString().toUpper());
    }
    return locale;
}

std::optional<LocaleTag> localeFromCode(const QString &code)
{
    if (code.isEmpty())
        return std::nullopt;
    // A code of the list names its language and region as the list does.
    if (const auto *listed = findSupported([&](const LocaleTag &s) { return s.code() == code; }))
        return *listed;
    // An unlisted code is not split or lowercased: "fr_CA" becomes the language "fr_CA".
    return LocaleTag {replacedLanguage(code), {}, {}};
}

const QList<LocaleTag> &supportedLocales()
{
    // Built on first use; every entry has an empty script.
    static const QList<LocaleTag> locales = [] {
        QList<LocaleTag> out;
        for (const AppLanguage &l : kResolutionLanguages)
            out.append({l.language.toString(), {}, l.region.toString()});
        return out;
    }();
    return locales;
}

LocaleTag resolveLocale(const QList<LocaleTag> &candidates)
{
    const auto &supported = supportedLocales();
    if (candidates.isEmpty())
        return supported.first();

    const LocaleTag *languageMatch = nullptr;
    const LocaleTag *regionMatch = nullptr;
    // Candidates are tried in preference order. Exact, language-and-script and language-and-region
    // matches return at once. Example: for [zh-HK, zh-TW], zh-HK finds only the language zh. It is
    // kept rather than returned, because the next candidate is also zh, and zh-TW then matches
    // zh_TW exactly.
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const auto &candidate = candidates[i];
        if (const auto *exact = findSupported([&](const LocaleTag &s) { return s == candidate; }))
            return *exact;
        if (!candidate.script.isEmpty()) {
            if (const auto *match = findSupported([&](const LocaleTag &s) {
                    return s.language == candidate.language && s.script == candidate.script;
                }))
                return *match;
        }
        if (!candidate.region.isEmpty()) {
            if (const auto *match = findSupported([&](const LocaleTag &s) {
                    return s.language == candidate.language && s.region == candidate.region;
                }))
                return *match;
        }
        // A language match from an earlier candidate wins over any looser match of a later one.
        if (languageMatch)
            return *languageMatch;
        if (const auto *match
            = findSupported([&](const LocaleTag &s) { return s.language == candidate.language; })) {
            languageMatch = match;
            const bool nextSameLanguage
                = i + 1 < candidates.size() && candidates[i + 1].language == candidate.language;
            if (i == 0 && !nextSameLanguage)
                return *match;
        }
        // Only the first region-only match is kept: with zh_TW listed, "yue-TW" can fall back to
        // zh_TW.
        if (!regionMatch && !candidate.region.isEmpty()) {
            regionMatch
                = findSupported([&](const LocaleTag &s) { return s.region == candidate.region; });
        }
    }
    if (languageMatch)
        return *languageMatch;
    if (regionMatch)
        return *regionMatch;
    return supported.first();
}

LocaleTag resolveAppLocale(const QString &storedCode, const QStringList &systemTags)
{
    QList<LocaleTag> candidates;
    // A non-empty stored code always yields a candidate, so the system tags are then ignored.
    if (const auto choice = localeFromCode(storedCode)) {
        candidates.append(*choice);
    } else {
        for (const auto &tag : systemTags) {
            if (const auto locale = parseLocaleTag(tag))
                candidates.append(*locale);
        }
    }
    return resolveLocale(candidates);
}

QStringList systemLanguageTags()
{
    // LANGUAGE is a colon list: "zh_TW::en" gives two tags.
    const QString languages = qEnvironmentVariable("LANGUAGE");
    if (!languages.isEmpty())
        return languages.split(u':', Qt::SkipEmptyParts);
    // Of these, the first non-empty one is used, as a single tag.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return {value};
    }
    return QLocale::system().uiLanguages();
}
