#pragma once

#include "gen_l10n/AppLocalizations.h"
#include "gen_l10n/L10nMessages.h"
#include "gen_l10n/LocaleResolution.h"

#include <QList>
#include <QObject>
#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

// Whether the tables serve a locale: its language is one of languages.json's (en, es, ja, ko,
// zh). The script and the region are not looked at.
bool isSupportedLocale(const LocaleTag &locale);

// The table of a locale: the one listed with its language and region (Traditional Chinese for
// zh with region TW), otherwise the one of its language alone, whatever the script. A language without a table is a programming error
// (resolveLocale yields only supported locales): throws std::invalid_argument naming the locale.
const AppLocalizations &lookupAppLocalizations(const LocaleTag &locale);

// The languages of the language screen, in the order shown (languages.json's "screen"): their
// codes and the message keys that name them.
const QStringList &screenLanguageCodes();
const QStringList &screenLanguageLabelKeys();

// The message table in force. C++ reads it with tr() (L10n::instance().tr().cancel()); QML
// reads the property tr, an L10nMessages (L10n.tr.cancel, L10n.tr.minutesAgo(5)). A change of
// language makes tr another object, so every binding that reads it is evaluated again and open
// views show the new language in place.
class L10n : public QObject
{
    Q_OBJECT
    Q_PROPERTY(L10nMessages *tr READ trObject NOTIFY languageChanged)
    Q_PROPERTY(QString localeCode READ localeCode NOTIFY languageChanged)

public:
    explicit L10n(QObject *parent = nullptr);
    ~L10n() override;

    // The application's instance (the one QML registers as its singleton).
    static L10n &instance();

    const AppLocalizations &tr() const;
    L10nMessages *trObject() const;
    // "en", "zh", "zh_TW", "ko", "ja" or "es".
    QString localeCode() const;

    // Switches to the table of a supported locale's code. Any other code changes nothing and
    // gives false.
    bool setLocaleCode(const QString &code);
    // Switches to the locale that the stored language code (empty: follow the system) and the
    // system's languages resolve to.
    void applyLanguageSetting(const QString &storedCode);

signals:
    void languageChanged();

private:
    QList<L10nMessages *> _views; // one per supported locale, in the same order
    qsizetype _current = 0;
};

// The message table in force, for C++ (L10n::instance().tr()).
const AppLocalizations &msg();

// QML's singleton L10n: the application's instance, in every engine.
struct L10nForeign
{
    Q_GADGET
    QML_FOREIGN(L10n)
    QML_NAMED_ELEMENT(L10n)
    QML_SINGLETON
public:
    static L10n *create(QQmlEngine *, QJSEngine *);
};

// The type of L10n.tr, so that tools that read the module see its messages.
struct L10nMessagesForeign
{
    Q_GADGET
    QML_FOREIGN(L10nMessages)
    QML_ANONYMOUS
};
