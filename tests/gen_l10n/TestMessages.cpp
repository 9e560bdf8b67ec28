/*
 * Checks the message tables directly. It covers argument insertion, integer formatting that
 * ignores the default QLocale, and the counts of keys and of keys with arguments. It also checks
 * that every table answers every key through an L10nMessages view, along with the msg-prefixed
 * system templates, texts shared across tables, renamed members for keyword-like keys, and
 * characters kept in the English texts. Helpers in the anonymous namespace find a key's metadata,
 * collect its numbered markers and build the expected result of a one-pass insertion.
 */
#include "L10nTestSupport.h"
#include "TestRegistry.h"

#include "gen_l10n/AppLocalizations.h"
#include "gen_l10n/L10n.h"

#include <QRegularExpression>
#include <QtTest>

#include <climits>

using namespace Qt::StringLiterals;

namespace {

// Holds one instance of each table class; all() returns pointers into this object, so the list is
// valid only while it lives.
struct Tables
{
    AppLocalizationsEn en;
    AppLocalizationsEs es;
    AppLocalizationsJa ja;
    AppLocalizationsKo ko;
    AppLocalizationsZh zh;
    AppLocalizationsZhTw zhTw;

    QList<const AppLocalizations *> all() const { return {&en, &es, &ja, &ko, &zh, &zhTw}; }
};

// A linear search by key text that returns null for an unknown key, so callers can report the key
// instead of dereferencing.
const MessageKey *findKey(QStringView key)
{
    for (const auto &message : AppLocalizations::messageKeys()) {
        if (message.key == key)
            return &message;
    }
    return nullptr;
}

QSet<QString> markersIn(const QString &text)
{
    // Static so the pattern is compiled once. It matches digits in braces such as {0} or {12}, and
    // the set keeps each distinct marker once, so {0} used twice counts as one.
    static const QRegularExpression marker(u"\\{\\d+\\}"_s);
    QSet<QString> markers;
    for (const auto &match : marker.globalMatch(text))
        markers.insert(match.captured());
    return markers;
}

// Puts the arguments in place of "{0}" and "{1}" in one pass.
QString insertOnce(const QString &text, const QString &first, const QString &second)
{
    QString out;
    // Scans left to right and jumps past each replaced marker, so inserted argument text is never
    // scanned again: A {0} B {1} with <a{1}> and <b{0}> gives A <a{1}> B <b{0}>.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.mid(i, 3) == u"{0}") {
            out += first;
            i += 2;
        } else if (text.mid(i, 3) == u"{1}") {
            out += second;
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

class TestMessages : public QObject
{
    Q_OBJECT

private slots:
    void argumentInsertion_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");

        const AppLocalizationsEn en;
        // Arguments go in literally: markers, percent signs, markup and line breaks inside an
        // argument survive, and a marker inside one argument is not filled from the other.
        QTest::newRow("an argument holding {0} stays")
            << en.youJoined(u"{0}"_s) << u"You joined \"{0}\""_s;
        QTest::newRow("the second marker is not replaced inside the first")
            << en.youJoinedInvitedBy(u"{1}"_s, u"Bob"_s)
            << u"You joined \"{1}\" (Invited by: Bob)"_s;
        QTest::newRow("the first marker is not replaced inside the second")
            << en.youJoinedInvitedBy(u"Team"_s, u"{0}"_s)
            << u"You joined \"Team\" (Invited by: {0})"_s;
        QTest::newRow("markers given crosswise")
            << en.msgGroupNameChanged(u"{1}"_s, u"{0}"_s) << u"{1} changed the group name to {0}"_s;
        QTest::newRow("percent markers stay")
            << en.loadFailed(u"%1 %2"_s) << u"Load failed: %1 %2"_s;
        QTest::newRow("markup stays")
            << en.recalledAMessage(u"<b>x</b>"_s) << u"<b>x</b> recalled a message"_s;
        QTest::newRow("a line break stays") << en.saveFailed(u"a\nb"_s) << u"Save failed: a\nb"_s;
        // A null argument inserts nothing and leaves the surrounding text intact.
        QTest::newRow("an empty argument") << en.loadFailed(QString()) << u"Load failed: "_s;
        QTest::newRow("loadFailed in English")
            << en.loadFailed(u"disk full"_s) << u"Load failed: disk full"_s;
        // Integers appear as plain digits with a minus sign and no grouping, across the full int
        // range.
        QTest::newRow("minutesAgo 1234 without grouping")
            << en.minutesAgo(1234) << u"1234 minutes ago"_s;
        QTest::newRow("a negative integer") << en.minutesAgo(-5) << u"-5 minutes ago"_s;
        QTest::newRow("zero") << en.members(0) << u"0 members"_s;
        QTest::newRow("the largest integer")
            << en.downloadFailedHttp(INT_MAX) << u"Download failed: HTTP 2147483647"_s;
        QTest::newRow("the smallest integer")
            << en.unblockCount(INT_MIN) << u"Unblock (-2147483648)"_s;
        QTest::newRow("an integer inside the text")
            << en.oneMessageEveryMinutes(1000000) << u"1 message every 1000000 minutes"_s;
    }

    void argumentInsertion()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void integersIgnoreTheLocale()
    {
        const QLocale saved;
        // Switches the default to locales with their own number conventions, such as German
        // grouping thousands with dots, which the expected texts must not show.
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const AppLocalizationsEn en;
        const QString arabic = en.minutesAgo(1234);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString german = en.votes(1234567);
        // The default is put back before comparing, since a failing QCOMPARE returns at once and
        // would leave the changed locale for later tests.
        QLocale::setDefault(saved);
        QCOMPARE(arabic, u"1234 minutes ago"_s);
        QCOMPARE(german, u"1234567 votes"_s);
    }

    void loadFailedInSimplifiedChinese()
    {
        // Skipped rather than failed when the build recorded this table as missing.
        if (missingTables().contains(u"zh"_s))
            QSKIP("the zh table was missing at build time");
        const AppLocalizationsZh zh;
        // The argument, literal {0} included, must come back exactly, with no second substitution.
        QCOMPARE(zh.loadFailed(u"磁盘已满 {0}"_s), u"磁盘已满 {0}"_s);
    }

    // Every table answers every key, through its QML view, with a non-empty text that holds
    // each argument once per marker, inserted in one pass.
    void everyTableAnswersEveryKey()
    {
        const auto keys = AppLocalizations::messageKeys();
        // 740 keys, of which 82 take arguments; the view must then have 658 properties of its own
        // (740 less 82) and 82 methods, the offsets leaving out inherited members.
        QCOMPARE(keys.size(), std::size_t(740));
        QCOMPARE(int(std::count_if(keys.begin(), keys.end(),
                     [](const MessageKey &k) { return k.argumentCount > 0; })),
            82);

        const Tables tables;
        for (const AppLocalizations *table : tables.all()) {
            const L10nMessages view(*table);
            const QMetaObject *meta = view.metaObject();
            QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 658);
            QCOMPARE(meta->methodCount() - meta->methodOffset(), 82);

            for (const MessageKey &key : keys) {
                const QString where = table->localeCode() + u": "_s + key.key.toString();
                // A key without arguments only needs a non-empty answer.
                if (key.argumentCount == 0) {
                    QVERIFY2(!callMessage(view, key).isEmpty(), qPrintable(where));
                    continue;
                }
                const QList<QMetaType> types = argumentTypes(view, key);
                QCOMPARE(types.size(), key.argumentCount);
                // An integer key must take exactly one argument; -7 must appear in the text and no
                // {n} marker may remain.
                if (types[0].id() == QMetaType::Int) {
                    QCOMPARE(types.size(), 1);
                    const QString text = callMessage(view, key, {-7});
                    QVERIFY2(text.contains(u"-7"_s) && markersIn(text).isEmpty(),
                        qPrintable(where + u" = "_s + text));
                    continue;
                }
                // Both lists hold two entries and are cut to the key's count. Calling with the
                // markers themselves yields the template, and the crosswise values, each holding
                // the other's marker, then tell a one-pass insertion apart from replacing the
                // markers one after another.
                QVariantList markers {u"{0}"_s, u"{1}"_s};
                QVariantList values {u"<a{1}>"_s, u"<b{0}>"_s};
                markers.resize(key.argumentCount);
                values.resize(key.argumentCount);
                const QString text = callMessage(view, key, markers);
                QVERIFY2(!text.isEmpty(), qPrintable(where));
                QCOMPARE(
                    callMessage(view, key, values), insertOnce(text, u"<a{1}>"_s, u"<b{0}>"_s));
                // Every argument must have its marker in the template, so no argument can be
                // dropped.
                for (int n = 0; n < key.argumentCount; ++n)
                    QVERIFY2(text.contains(u'{' + QString::number(n) + u'}'), qPrintable(where));
            }
        }
    }

    void systemTemplates()
    {
        const Tables tables;
        QStringList templateKeys;
        // System templates are the keys that start with msg, 22 of them.
        for (const auto &key : AppLocalizations::messageKeys()) {
            if (key.key.startsWith(u"msg"))
                templateKeys.append(key.key.toString());
        }
        QCOMPARE(templateKeys.size(), 22);
        for (const AppLocalizations *table : tables.all()) {
            for (const auto &key : templateKeys) {
                const auto text = table->systemTemplate(key);
                QVERIFY2(text, qPrintable(table->localeCode() + u": "_s + key));
                // Each table's template must use the same set of markers as the English one, so no
                // argument is lost or added in translation.
                QCOMPARE(markersIn(*text), markersIn(*tables.en.systemTemplate(key)));
            }
        }
        // The returned optional compares equal to the string only when it holds exactly that text.
        QCOMPARE(tables.en.systemTemplate(u"msgGroupNameChanged"),
            u"{0} changed the group name to {1}"_s);
        QCOMPARE(tables.en.systemTemplate(u"msgCallBusy"), u"The other party is busy"_s);
        QCOMPARE(tables.en.systemTemplate(u"msgFriendRequestAccepted"),
            u"{0} accepted {1}'s friend request"_s);
    }

    // Only exact msg keys have a template: other keys, an empty string, a different case, a
    // trailing space and an unknown msg key all give nullopt.
    void systemTemplateOfAnotherKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("a plain message") << u"cancel"_s;
        QTest::newRow("a message with arguments") << u"loadFailed"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("another case") << u"msggroupcreated"_s;
        QTest::newRow("trailing space") << u"msgGroupCreated "_s;
        QTest::newRow("unknown msg key") << u"msgUnknown"_s;
    }

    void systemTemplateOfAnotherKey()
    {
        QFETCH(QString, key);
        QCOMPARE(AppLocalizationsEn().systemTemplate(key), std::nullopt);
    }

    // Texts fixed in the other tables: English kept, the language names, a few given ones.
    void fixedTexts()
    {
        const Tables tables;
        const QStringList missing = missingTables();
        // The text of a key, with 5 for an integer argument and the markers for texts.
        auto text = [](const AppLocalizations &table, QStringView key) {
            const L10nMessages view(table);
            const MessageKey *message = findKey(key);
            if (!message)
                return u"(no key)"_s;
            QVariantList args;
            for (const QMetaType &type : argumentTypes(view, *message)) {
                args.append(type.id() == QMetaType::Int
                        ? QVariant(5)
                        : QVariant(u'{' + QString::number(args.size()) + u'}'));
            }
            const QString result = callMessage(view, *message, args);
            return result.isNull() ? u"(no answer)"_s : result;
        };

        // Keys whose es, ja and ko texts must equal the English text exactly.
        const QStringList englishInEsJaKo = {
            u"fifteenSeconds"_s,
            u"myGroupApplications"_s,
            u"multiSelect"_s,
            u"createPoll"_s,
            u"drawing"_s,
            u"contactCard"_s,
            u"newVersionUpdateRequired"_s,
            u"exit"_s,
            u"confirmDeleteFriend"_s,
            u"blockUser"_s,
            u"operationSucceeded"_s,
            u"deleteFriend"_s,
            u"sent"_s,
            u"shareContact"_s,
            u"voiceCall"_s,
            u"videoCall"_s,
            u"burnAfterRead"_s,
            u"thisMessageHasBeenBurned"_s,
            u"tapToView"_s,
            u"anyoneWithTheLinkCan"_s,
            u"noApplications"_s,
            u"pending"_s,
            u"approved"_s,
            u"options"_s,
            u"addOption"_s,
            u"sixHours"_s,
            u"threeDays"_s,
            u"oneWeek"_s,
            u"custom"_s,
            u"atLeast2OptionsRequired"_s,
            u"optionsMustBeUnique"_s,
            u"maximum32OptionsAllowed"_s,
            u"descriptionOptional"_s,
            u"closeTime"_s,
            u"question"_s,
            u"anonymous"_s,
            u"public"_s,
            u"pollDetail"_s,
            u"loadMore"_s,
            u"noPollsYet"_s,
            u"closePoll"_s,
            u"pollExpired"_s,
            u"pollClosed"_s,
            u"votes"_s,
            u"oneHour"_s,
            u"requiresAdminApprovalToJoin"_s,
            u"poll"_s,
            u"avatarUpdatedSuccessfully"_s,
            u"faqCheckmarksQuestion"_s,
            u"faqCheckmarksAnswer"_s,
        };
        for (const AppLocalizations *table : {static_cast<const AppLocalizations *>(&tables.es),
                 static_cast<const AppLocalizations *>(&tables.ja),
                 static_cast<const AppLocalizations *>(&tables.ko)}) {
            for (const auto &key : englishInEsJaKo) {
                // Each listed key must exist; otherwise both sides would give the same (no key)
                // placeholder and the comparison would pass.
                QVERIFY2(findKey(key), qPrintable(key));
                QCOMPARE(text(*table, key), text(tables.en, key));
            }
        }

        // Language names, plus one message, that must be identical in every table, English
        // included.
        const QStringList sameEverywhere = {
            u"languageEnglish"_s,
            u"languageSpanish"_s,
            u"languageJapanese"_s,
            u"languageSimplifiedChinese"_s,
            u"languageTraditionalChinese"_s,
            u"languageKorean"_s,
            u"operationSucceeded"_s,
        };
        for (const AppLocalizations *table : tables.all()) {
            for (const auto &key : sameEverywhere)
                QCOMPARE(text(*table, key), text(tables.en, key));
            // English quotes ZERO; every other table only needs to contain the word.
            QVERIFY(tables.en.typeZeroToConfirmReset().contains(u"\"ZERO\""_s));
            QVERIFY2(table->typeZeroToConfirmReset().contains(u"ZERO"_s),
                qPrintable(table->localeCode()));
        }
        // The English table already gives these names in their own script.
        QCOMPARE(tables.en.languageTraditionalChinese(), u"繁體中文"_s);
        QCOMPARE(tables.en.languageKorean(), u"한국어"_s);

        // Checks for a given table run only when the build does not list it as missing.
        if (!missing.contains(u"es"_s))
            QCOMPARE(tables.es.noMembersFound(), u"No se encontraron miembros"_s);
        if (!missing.contains(u"ja"_s)) {
            QCOMPARE(tables.ja.groups(), u"グループ"_s);
            QCOMPARE(tables.ja.groupListTitle(), u"グループチャット"_s);
        }
    }

    // Keys that are C++ keywords or QObject members keep their key in the tables and get the
    // renamed member.
    void renamedKeys()
    {
        // Each key is looked up by its table text, and its memberName must carry the trailing
        // underscore.
        const QList<std::pair<QString, QString>> renamed = {{u"continue"_s, u"continue_"_s},
            {u"delete"_s, u"delete_"_s}, {u"public"_s, u"public_"_s}, {u"sender"_s, u"sender_"_s}};
        for (const auto &[key, member] : renamed) {
            const MessageKey *message = findKey(key);
            QVERIFY2(message, qPrintable(key));
            QCOMPARE(message->memberName.toString(), member);
        }
        const AppLocalizationsEn en;
        QCOMPARE(en.delete_(), u"Delete"_s);
        QCOMPARE(en.continue_(), u"Continue"_s);
        QCOMPARE(en.sender_(), u"Sender"_s);
    }

    void englishKeepsItsCharacters()
    {
        const AppLocalizationsEn en;
        // An emoji with a variation selector, an ellipsis, middle dots between double spaces and
        // line breaks must come through unchanged; the restore warning holds exactly five line
        // breaks.
        QCOMPARE(en.voiceWithIcon(), u"\U0001F399\uFE0F Voice"_s);
        QCOMPARE(en.sending(), u"Sending\u2026"_s);
        QCOMPARE(en.endToEndEncryptedReadable(),
            u"End-to-end encrypted  \u00B7  Readable only by participants"_s);
        QCOMPARE(en.removeAdminRoleConfirm(u"Ann"_s),
            u"Remove admin role from Ann?\n\nThis will rotate the group key and re-encrypt "
            u"for all members."_s);
        QCOMPARE(en.restoreWithoutBackupWarning().count(u'\n'), 5);
        QCOMPARE(en.typeZeroToConfirmReset(), u"Type \"ZERO\" to confirm reset:"_s);
    }
};

QUILLMERE_TEST(TestMessages)

#include "TestMessages.moc"
