/*
 * Installs Qt's own qtbase and qtdeclarative catalogues for the language L10n reports, and swaps
 * them when that language changes. The vector owns the installed translators; apply() uninstalls
 * them before freeing them and loading new ones.
 */
#include "platform/ToolkitTranslations.h"

#include "gen_l10n/L10n.h"

#include <QCoreApplication>
#include <QLibraryInfo>

ToolkitTranslations::ToolkitTranslations(L10n &l10n, QObject *parent) : QObject(parent)
{
    // l10n is captured by reference, so it must outlive this object; the call after connect sets
    // the starting language.
    connect(&l10n, &L10n::languageChanged, this, [this, &l10n] { apply(l10n.localeCode()); });
    apply(l10n.localeCode());
}

QString ToolkitTranslations::catalogueSuffix(const QString &localeCode)
{
    // Qt's texts are English already, so "en" loads nothing; "zh" maps to zh_CN, and "de" loads
    // qtbase_de.
    if (localeCode == QLatin1String("en"))
        return QString();
    if (localeCode == QLatin1String("zh"))
        return QStringLiteral("zh_CN");
    return localeCode;
}

void ToolkitTranslations::apply(const QString &localeCode)
{
    for (const auto &t : _translators)
        QCoreApplication::removeTranslator(t.get());
    _translators.clear();
    const QString suffix = catalogueSuffix(localeCode);
    if (suffix.isEmpty())
        return;
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *catalogue : {"qtbase", "qtdeclarative"}) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QLatin1String(catalogue) + QLatin1Char('_') + suffix, dir)) {
            QCoreApplication::installTranslator(translator.get());
            _translators.push_back(std::move(translator));
        }
    }
}
