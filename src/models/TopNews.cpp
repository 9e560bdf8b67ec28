/*
 * Reads an announcement from JSON and picks its text and link for a locale tag. Both locale maps
 * are lists of pairs scanned linearly; a lookup tries the exact tag, then the part before the
 * first underscore, then "en", and at last the first entry in list order.
 */
#include "models/TopNews.h"

#include "models/JsonRead.h"

using namespace JsonRead;

namespace {

TopNews::LocaleMap readLocaleMap(const Json &map, const char *key)
{
    TopNews::LocaleMap out;
    for (const auto &[tag, value] : map.items())
        out.append({QString::fromStdString(tag), textOf(value, key)});
    return out;
}

const QString *lookup(const TopNews::LocaleMap &map, const QString &tag)
{
    for (const auto &entry : map) {
        if (entry.first == tag)
            return &entry.second;
    }
    return nullptr;
}

QString languageOf(const QString &tag)
{
    const qsizetype cut = tag.indexOf(u'_');
    // Example: "zh_TW" gives "zh"; a tag without an underscore is its own language.
    return cut < 0 ? tag : tag.left(cut);
}

} // namespace

TopNews TopNews::fromJson(const Json &json)
{
    requireObject(json, "announcement");
    TopNews n;
    if (const Json *m = object(json, "messages"))
        n.messages = readLocaleMap(*m, "messages");
    if (const Json *u = object(json, "urls"))
        n.urls = readLocaleMap(*u, "urls");
    n.key = text(json, "key");
    n.closeDays = integer(json, "closeDays", 3);
    // These keys are not kept but still type-checked, so an announcement with a wrong type there
    // is refused as a whole.
    check(
        json, "priority", [](const Json &v) { return v.is_number(); }, "a number");
    check(
        json, "startTime", [](const Json &v) { return v.is_string(); }, "a text");
    check(
        json, "endTime", [](const Json &v) { return v.is_string(); }, "a text");
    return n;
}

QString TopNews::localizedMessage(const QString &tag) const
{
    if (const QString *t = lookup(messages, tag))
        return *t;
    if (const QString *t = lookup(messages, languageOf(tag)))
        return *t;
    if (const QString *t = lookup(messages, QStringLiteral("en")))
        return *t;
    // An empty map gives an empty text.
    return messages.isEmpty() ? QString() : messages.first().second;
}

std::optional<QString> TopNews::localizedUrl(const QString &tag) const
{
    if (!urls || urls->isEmpty())
        return std::nullopt;
    auto nonEmpty = [this](const QString &k) -> const QString * {
        const QString *u = lookup(*urls, k);
        return u && !u->isEmpty() ? u : nullptr;
    };
    if (const QString *u = nonEmpty(tag))
        return *u;
    if (const QString *u = nonEmpty(languageOf(tag)))
        return *u;
    // For tag "en" this lookup would repeat the first one, so it is skipped.
    if (tag != QLatin1String("en")) {
        if (const QString *u = nonEmpty(QStringLiteral("en")))
            return *u;
    }
    for (const auto &entry : *urls) {
        if (!entry.second.isEmpty())
            return entry.second;
    }
    return QString();
}
