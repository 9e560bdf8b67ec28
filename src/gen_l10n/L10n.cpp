#include "gen_l10n/L10n.h"

#include "gen_l10n/L10nMessages.h"

#include <QDebug>
#include <QQmlEngine>

#include <stdexcept>

using namespace Qt::StringLiterals;

bool isSupportedLocale(const LocaleTag &locale)
{
    static const QStringList languages = {u"en"_s, u"es"_s, u"ja"_s, u"ko"_s, u"zh"_s};
    return languages.contains(locale.language);
}

const AppLocalizations &lookupAppLocalizations(const LocaleTag &locale)
{
    static const AppLocalizationsEn en;
    static const AppLocalizationsEs es;
    static const AppLocalizationsJa ja;
    static const AppLocalizationsKo ko;
    static const AppLocalizationsZh zh;
    static const AppLocalizationsZhTw zhTw;

    if (locale.language == u"zh" && locale.region == u"TW")
        return zhTw;
    if (locale.language == u"en")
        return en;
    if (locale.language == u"es")
        return es;
    if (locale.language == u"ja")
        return ja;
    if (locale.language == u"ko")
        return ko;
    if (locale.language == u"zh")
        return zh;
    throw std::invalid_argument(
        "no message table for the locale \"" + locale.name().toStdString() + '"');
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
