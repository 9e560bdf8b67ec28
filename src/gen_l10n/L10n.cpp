#include "gen_l10n/L10n.h"

#include "gen_l10n/AppLanguages.h"
#include "gen_l10n/L10nMessages.h"

#include <QDebug>
#include <QQmlEngine>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

bool isSupportedLocale(const LocaleTag &locale)
{
    return std::any_of(kResolutionLanguages.begin(), kResolutionLanguages.end(),
        [&](const AppLanguage &l) { return l.language == locale.language; });
}

const AppLocalizations &lookupAppLocalizations(const LocaleTag &locale)
{
    // The table of the language with the locale's region, else of the language alone.
    for (const AppLanguage &l : kResolutionLanguages)
        if (!l.region.isEmpty() && l.language == locale.language && l.region == locale.region)
            return *appLocalizationsFor(l.code);
    for (const AppLanguage &l : kResolutionLanguages)
        if (l.region.isEmpty() && l.language == locale.language)
            return *appLocalizationsFor(l.code);
    throw std::invalid_argument(
        "no message table for the locale \"" + locale.name().toStdString() + '"');
}

namespace {

// A text of the generated lists, as QStringLiteral makes one: over the static characters, never
// copied nor freed. (The language screen's options reach QML, whose compiled bindings in Qt 6.4
// let go of a text of that list once too often: on copied texts that freed them twice at exit.)
QString staticText(QStringView text)
{
    return QString::fromRawData(text.data(), text.size());
}

} // namespace

const QStringList &screenLanguageCodes()
{
    static const QStringList codes = [] {
        QStringList out;
        for (const AppLanguage &l : kScreenLanguages)
            out.append(staticText(l.code));
        return out;
    }();
    return codes;
}

const QStringList &screenLanguageLabelKeys()
{
    static const QStringList keys = [] {
        QStringList out;
        for (const AppLanguage &l : kScreenLanguages)
            out.append(staticText(l.labelKey));
        return out;
    }();
    return keys;
}

const AppLocalizations &AppLocalizations::of()
{
    return L10n::instance().tr();
}

L10n::L10n(QObject *parent) : QObject(parent)
{
    for (const auto &locale : supportedLocales())
        _views.append(new L10nMessages(lookupAppLocalizations(locale), this));
}

L10n::~L10n() = default;

L10n *L10nForeign::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&L10n::instance(), QQmlEngine::CppOwnership);
    return &L10n::instance();
}

L10n &L10n::instance()
{
    static L10n instance;
    return instance;
}

const AppLocalizations &L10n::tr() const
{
    return _views[_current]->table();
}

const AppLocalizations &msg()
{
    return L10n::instance().tr();
}

L10nMessages *L10n::trObject() const
{
    return _views[_current];
}

QString L10n::localeCode() const
{
    return supportedLocales()[_current].code();
}

bool L10n::setLocaleCode(const QString &code)
{
    const auto &locales = supportedLocales();
    for (qsizetype i = 0; i < locales.size(); ++i) {
        if (locales[i].code() != code)
            continue;
        if (i != _current) {
            _current = i;
            emit languageChanged();
        }
        return true;
    }
    qWarning() << "L10n: no message table for the locale code" << code;
    return false;
}

void L10n::applyLanguageSetting(const QString &storedCode)
{
    setLocaleCode(resolveAppLocale(storedCode, systemLanguageTags()).code());
}
