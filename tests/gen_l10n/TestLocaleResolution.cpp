/*
 * Pins down how the application picks its language. resolveAppLocale turns a stored choice, or the
 * system's ordered list of tags when nothing is stored, into one entry of supportedLocales().
 * parseLocaleTag and localeFromCode turn hyphenated or POSIX-style strings into LocaleTag values.
 * systemLanguageTags reads LANGUAGE, LC_ALL, LC_MESSAGES and LANG, and lookupAppLocalizations maps
 * a supported tag to its message table. Each data-driven slot runs once per row of its _data
 * companion, and ScopedEnvironment sets the four variables for each environment row and puts the
 * old values back afterwards.
 */
#include "L10nTestSupport.h"
#include "TestRegistry.h"

#include "gen_l10n/L10n.h"
#include "gen_l10n/LocaleResolution.h"

#include <QtTest>

using namespace Qt::StringLiterals;

// Sets environment variables for the life of the object and puts the old values back.
class ScopedEnvironment
{
public:
    // A null QString unsets the variable, while an empty but non-null one sets it to the empty
    // string; the environment rows rely on this to tell an unset LANGUAGE from an empty one. Names
    // are kept as pointers, so they must outlive the object.
    explicit ScopedEnvironment(const QList<std::pair<const char *, QString>> &values)
    {
        for (const auto &[name, value] : values) {
            _saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value.toUtf8());
        }
    }
    // Restores every variable named in the constructor, unsetting the ones that were absent
    // before, even when the slot returned early on a failed comparison.
    ~ScopedEnvironment()
    {
        for (const auto &saved : _saved) {
            if (saved.wasSet)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }

private:
    // Keeps the old bytes and whether the variable was set, since an empty value and an absent
    // variable are different states.
    struct Saved
    {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> _saved;
};

class TestLocaleResolution : public QObject
{
    Q_OBJECT

private slots:
    void resolution_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("system");
        QTest::addColumn<QString>("expected");

        // A null string, meaning nothing is stored.
        const QString none;
        // The system's languages decide when nothing is stored.
        QTest::newRow("zh-Hant-TW is Traditional") << none << QStringList {"zh-Hant-TW"} << "zh_TW";
        QTest::newRow("zh-Hant-HK is Simplified") << none << QStringList {"zh-Hant-HK"} << "zh";
        QTest::newRow("zh-Hans-CN is Simplified") << none << QStringList {"zh-Hans-CN"} << "zh";
        QTest::newRow("plain zh is Simplified") << none << QStringList {"zh"} << "zh";
        QTest::newRow("zh-Hant without region is Simplified")
            << none << QStringList {"zh-Hant"} << "zh";
        QTest::newRow("zh-TW matches exactly") << none << QStringList {"zh-TW"} << "zh_TW";
        QTest::newRow("fr-FR, de-DE fall back to English")
            << none << QStringList {"fr-FR", "de-DE"} << "en";
        QTest::newRow("fr-FR, es-ES give Spanish")
            << none << QStringList {"fr-FR", "es-ES"} << "es";
        // A language with no table can still match by region alone, as fr-TW giving zh_TW, but a
        // later language match takes precedence, and es-TW stays Spanish because its language has
        // a table.
        QTest::newRow("fr-TW alone matches by region") << none << QStringList {"fr-TW"} << "zh_TW";
        QTest::newRow("a later language match beats a region match")
            << none << QStringList {"fr-TW", "es"} << "es";
        // Order rules fixed by these rows: en-GB ends the search before an exact zh-Hant-TW, while
        // a Chinese tag that matches only by language gives way to a later exact zh_TW; zh-CN
        // before en-US, and zh-Hans-CN before zh-SG, both stay on zh.
        QTest::newRow("en-GB, zh-Hant-TW take English at once")
            << none << QStringList {"en-GB", "zh-Hant-TW"} << "en";
        QTest::newRow("zh-Hans-CN waits for zh-Hant-TW")
            << none << QStringList {"zh-Hans-CN", "zh-Hant-TW"} << "zh_TW";
        QTest::newRow("zh-HK waits for zh-TW") << none << QStringList {"zh-HK", "zh-TW"} << "zh_TW";
        QTest::newRow("zh-CN, en-US take Chinese at once")
            << none << QStringList {"zh-CN", "en-US"} << "zh";
        QTest::newRow("zh-Hans-CN, zh-SG keep the language match")
            << none << QStringList {"zh-Hans-CN", "zh-SG"} << "zh";
        // de-DE has no table, so ja-JP is the first match and beats ko-KR, while a following zh-TW
        // still wins over it.
        QTest::newRow("an earlier language match wins over a later one")
            << none << QStringList {"de-DE", "ja-JP", "ko-KR"} << "ja";
        QTest::newRow("a later exact match wins over an earlier language match")
            << none << QStringList {"de-DE", "ja-JP", "zh-TW"} << "zh_TW";
        QTest::newRow("language and region of the second")
            << none << QStringList {"de-DE", "zh-Hant-TW"} << "zh_TW";
        QTest::newRow("ko-KR alone") << none << QStringList {"ko-KR"} << "ko";
        QTest::newRow("es-TW is Spanish, not Traditional") << none << QStringList {"es-TW"} << "es";
        // With no usable tag the result falls back to en; C has no language and is skipped rather
        // than ending the search.
        QTest::newRow("no system language") << none << QStringList {} << "en";
        QTest::newRow("C locale") << none << QStringList {"C"} << "en";
        QTest::newRow("a tag without language is skipped")
            << none << QStringList {"C", "ja"} << "ja";
        // Code sets, letter case and extension subtags are dropped before matching, so zh_TW.UTF-8
        // and ZH-hant-tw-u-ca-roc both give zh_TW.
        QTest::newRow("POSIX names") << none << QStringList {"zh_TW.UTF-8"} << "zh_TW";
        QTest::newRow("case and extensions do not matter")
            << none << QStringList {"ZH-hant-tw-u-ca-roc"} << "zh_TW";
        // A stored choice replaces the system's languages.
        QTest::newRow("stored zh_TW beats the system")
            << "zh_TW" << QStringList {"en-US", "ja-JP"} << "zh_TW";
        QTest::newRow("stored zh beats a Traditional system")
            << "zh" << QStringList {"zh-Hant-TW"} << "zh";
        QTest::newRow("stored ja") << "ja" << QStringList {"es-ES"} << "ja";
        QTest::newRow("stored en") << "en" << QStringList {"ko"} << "en";
        QTest::newRow("stored ko") << "ko" << QStringList {} << "ko";
        QTest::newRow("stored es") << "es" << QStringList {"zh-TW"} << "es";
        // An empty stored string counts as nothing stored, but a non-empty unsupported one,
        // including zh-TW with a hyphen, gives en without consulting the system.
        QTest::newRow("stored empty follows the system") << "" << QStringList {"ko-KR"} << "ko";
        QTest::newRow("stored fr gives English, not the system")
            << "fr" << QStringList {"ja-JP"} << "en";
        QTest::newRow("stored zh-TW is not the code zh_TW")
            << "zh-TW" << QStringList {"ja"} << "en";
    }

    void resolution()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, system);
        QFETCH(QString, expected);
        const LocaleTag locale = resolveAppLocale(stored, system);
        QCOMPARE(locale.code(), expected);
        // Whatever the input, the result must be one of the supported locales.
        QVERIFY(supportedLocales().contains(locale));
    }

    // Both separators are accepted, and case is normalised to a lower-case language, a title-case
    // script and an upper-case region. Code sets, modifiers and variants are dropped, and
    // deprecated codes are replaced, iw by he and BU by MM. C, POSIX, the empty string, private
    // use and a numeric language give no tag.
    void parseTag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("region");

        QTest::newRow("language") << "ja" << true << "ja"
                                  << ""
                                  << "";
        QTest::newRow("language, script, region") << "zh-Hant-TW" << true << "zh"
                                                  << "Hant"
                                                  << "TW";
        QTest::newRow("script only") << "zh-Hans" << true << "zh"
                                     << "Hans"
                                     << "";
        QTest::newRow("numeric region") << "es-419" << true << "es"
                                        << ""
                                        << "419";
        QTest::newRow("POSIX with code set and modifier") << "en_GB.UTF-8@euro" << true << "en"
                                                          << ""
                                                          << "GB";
        QTest::newRow("cases are normalised") << "ZH_hANT_tw" << true << "zh"
                                              << "Hant"
                                              << "TW";
        QTest::newRow("variant ignored") << "en-US-posix" << true << "en"
                                         << ""
                                         << "US";
        QTest::newRow("deprecated language") << "iw-IL" << true << "he"
                                             << ""
                                             << "IL";
        QTest::newRow("deprecated region") << "my-BU" << true << "my"
                                           << ""
                                           << "MM";
        QTest::newRow("C") << "C" << false << ""
                           << ""
                           << "";
        QTest::newRow("C.UTF-8") << "C.UTF-8" << false << ""
                                 << ""
                                 << "";
        QTest::newRow("POSIX") << "POSIX" << false << ""
                               << ""
                               << "";
        QTest::newRow("empty") << "" << false << ""
                               << ""
                               << "";
        QTest::newRow("private use") << "x-klingon" << false << ""
                                     << ""
                                     << "";
        QTest::newRow("digits") << "12-TW" << false << ""
                                << ""
                                << "";
    }

    void parseTag()
    {
        QFETCH(QString, tag);
        QFETCH(bool, valid);
        const auto locale = parseLocaleTag(tag);
        QCOMPARE(locale.has_value(), valid);
        // The component columns are fetched only for valid rows; invalid rows carry empty
        // placeholders.
        if (!valid)
            return;
        QFETCH(QString, language);
        QFETCH(QString, script);
        QFETCH(QString, region);
        QCOMPARE(locale->language, language);
        QCOMPARE(locale->script, script);
        QCOMPARE(locale->region, region);
    }

    // A code becomes a language and a region without any check for a table, so fr is present; a
    // null and an empty string both give nothing.
    void localeFromCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("region");

        QTest::newRow("nothing") << QString() << false << ""
                                 << "";
        QTest::newRow("empty") << "" << false << ""
                               << "";
        QTest::newRow("zh_TW") << "zh_TW" << true << "zh"
                               << "TW";
        QTest::newRow("zh") << "zh" << true << "zh"
                            << "";
        QTest::newRow("ja") << "ja" << true << "ja"
                            << "";
        QTest::newRow("fr") << "fr" << true << "fr"
                            << "";
    }

    void localeFromCode()
    {
        QFETCH(QString, code);
        QFETCH(bool, present);
        const auto locale = ::localeFromCode(code);
        QCOMPARE(locale.has_value(), present);
        if (!present)
            return;
        QFETCH(QString, language);
        QFETCH(QString, region);
        QCOMPARE(locale->language, language);
        // A code never carries a script, so the script stays empty even for zh_TW.
        QCOMPARE(locale->script, QString());
        QCOMPARE(locale->region, region);
    }

    // Every code of the list comes back as the language it names, region and all, and a
    // stored choice of it is what the application resolves to.
    void listedCodesRoundTrip()
    {
        for (const LocaleTag &listed : supportedLocales()) {
            const auto locale = ::localeFromCode(listed.code());
            QVERIFY2(locale.has_value(), qPrintable(listed.code()));
            QCOMPARE(*locale, listed);
            // A stored listed code must win over the en-US system list.
            QCOMPARE(resolveAppLocale(listed.code(), {u"en-US"_s}).code(), listed.code());
        }
    }

    // The environment's list is taken as it stands: Qt's own list adds likely scripts
    // ("zh_CN:zh_TW" becomes zh-CN, zh-Hans-CN, zh, zh-TW, zh-Hant-TW) and would end in
    // Simplified Chinese.
    void systemLanguages_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("lcAll");
        QTest::addColumn<QString>("lcMessages");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("resolved");

        const QString unset;
        // A set, non-empty LANGUAGE gives the whole list, so LANG is ignored here; zh_CN followed
        // by zh_TW resolves to zh_TW by the Chinese ordering above.
        QTest::newRow("LANGUAGE list") << "zh_CN:zh_TW" << unset << unset << "zh_CN.UTF-8"
                                       << QStringList {"zh_CN", "zh_TW"} << "zh_TW";
        QTest::newRow("LANGUAGE, English first")
            << "en_GB:zh_TW" << unset << unset << unset << QStringList {"en_GB", "zh_TW"} << "en";
        // Empty entries between colons are dropped, so ::ko_KR: gives the single tag ko_KR.
        QTest::newRow("empty LANGUAGE entries skipped")
            << "::ko_KR:" << unset << unset << unset << QStringList {"ko_KR"} << "ko";
        // An empty but set LANGUAGE is passed over; the first set variable among LC_ALL,
        // LC_MESSAGES and LANG gives the single tag, which keeps its code set.
        QTest::newRow("LC_ALL before LANG")
            << ""
            << "ja_JP.UTF-8" << unset << "es_ES.UTF-8" << QStringList {"ja_JP.UTF-8"} << "ja";
        QTest::newRow("LC_MESSAGES before LANG")
            << unset << unset << "zh_TW.UTF-8"
            << "en_US.UTF-8" << QStringList {"zh_TW.UTF-8"} << "zh_TW";
        QTest::newRow("LANG alone")
            << unset << unset << unset << "es_MX.UTF-8" << QStringList {"es_MX.UTF-8"} << "es";
        // The C locale is still returned as a tag, but it resolves to en.
        QTest::newRow("C locale") << unset << unset << unset << "C.UTF-8" << QStringList {"C.UTF-8"}
                                  << "en";
    }

    void systemLanguages()
    {
        QFETCH(QString, language);
        QFETCH(QString, lcAll);
        QFETCH(QString, lcMessages);
        QFETCH(QString, lang);
        QFETCH(QStringList, tags);
        QFETCH(QString, resolved);
        // Null columns unset the variable and empty ones set it empty; the old values come back
        // when environment goes out of scope at the end of the slot.
        const ScopedEnvironment environment({{"LANGUAGE", language}, {"LC_ALL", lcAll},
            {"LC_MESSAGES", lcMessages}, {"LANG", lang}});
        QCOMPARE(systemLanguageTags(), tags);
        QCOMPARE(resolveAppLocale(QString(), systemLanguageTags()).code(), resolved);
    }

    // Only region TW routes to the zh_TW table. Hong Kong, Singapore, mainland and script-only
    // Traditional tags all use zh, and regional forms of other languages use their plain language
    // table.
    void lookup_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("table");

        QTest::newRow("zh-TW") << "zh-TW"
                               << "zh_TW";
        QTest::newRow("zh-Hant-TW") << "zh-Hant-TW"
                                    << "zh_TW";
        QTest::newRow("zh") << "zh"
                            << "zh";
        QTest::newRow("zh-CN") << "zh-CN"
                               << "zh";
        QTest::newRow("zh-HK") << "zh-HK"
                               << "zh";
        QTest::newRow("zh-SG") << "zh-SG"
                               << "zh";
        QTest::newRow("zh-Hant") << "zh-Hant"
                                 << "zh";
        QTest::newRow("en-GB") << "en-GB"
                               << "en";
        QTest::newRow("es-MX") << "es-MX"
                               << "es";
        QTest::newRow("ja-JP") << "ja-JP"
                               << "ja";
        QTest::newRow("ko") << "ko"
                            << "ko";
    }

    void lookup()
    {
        QFETCH(QString, tag);
        QFETCH(QString, table);
        const auto locale = parseLocaleTag(tag);
        QVERIFY(locale);
        // Each row must be supported before the lookup, because lookupAppLocalizations throws for
        // unsupported tags, as the next slot checks.
        QVERIFY(isSupportedLocale(*locale));
        QCOMPARE(lookupAppLocalizations(*locale).localeCode(), table);
    }

    void lookupOfAnUnsupportedLocaleNamesIt()
    {
        const LocaleTag french {u"fr"_s, {}, u"FR"_s};
        QVERIFY(!isSupportedLocale(french));
        // The lookup must throw std::invalid_argument whose message names the tag in hyphenated
        // form; reaching QFAIL means nothing was thrown.
        try {
            lookupAppLocalizations(french);
            QFAIL("no error for fr-FR");
        } catch (const std::invalid_argument &e) {
            QVERIFY2(QByteArray(e.what()).contains("fr-FR"), e.what());
        }
    }
};

QUILLMERE_TEST(TestLocaleResolution)

#include "TestLocaleResolution.moc"
