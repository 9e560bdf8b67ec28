/*
 * Tests the notification settings page. Its eight switches map one to one, by index, to the keys
 * and row names listed below and to S::Setting values. A tap goes through the page state, which
 * writes the key with the Kv set call and emits writeFinished. Tests check the written keys and
 * values, the account store, the KVStore getters and what each switch shows. The master switch at
 * index 0 shows the five message rows off and disables them, while the call rows stay usable. With
 * autoAnswer off, the fake core holds requests pending until answerFirst, so taps can be
 * interleaved with answers.
 */
#include "SettingsFixture.h"
#include "TestRegistry.h"

#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "settings/NotificationSettingsPageState.h"
#include "ui/Toast.h"

using S = NotificationSettingsPageState;

namespace {

// Indexed like S::Setting and like rows; this order must match the page's settings, or every
// index-based check shifts.
const QStringList keys {
    QStringLiteral("notificationsEnabled"),
    QStringLiteral("privateNotifications"),
    QStringLiteral("groupNotifications"),
    QStringLiteral("notificationSound"),
    QStringLiteral("notificationVibration"),
    QStringLiteral("notificationPreview"),
    QStringLiteral("callRingtone"),
    QStringLiteral("callVibration"),
};
// Object names of the row items; the switch inside each row is named by appending Switch.
const QStringList rows {
    QStringLiteral("rowNotificationsEnabled"),
    QStringLiteral("rowPrivateNotifications"),
    QStringLiteral("rowGroupNotifications"),
    QStringLiteral("rowNotificationSound"),
    QStringLiteral("rowNotificationVibration"),
    QStringLiteral("rowNotificationPreview"),
    QStringLiteral("rowCallRingtone"),
    QStringLiteral("rowCallVibration"),
};

} // namespace

class TestNotificationSettings : public QObject
{
    Q_OBJECT
    QQuickItem *page = nullptr;
    S *state = nullptr;

    void open()
    {
        page = harness().push(QStringLiteral("NotificationSettingsPage"));
        QVERIFY(page);
        state = page->findChild<S *>(QStringLiteral("notificationState"));
        QVERIFY(state);
    }
    QQuickItem *sw(int i) { return findItem(page, rows.at(i) + QStringLiteral("Switch")); }
    bool shownOn(int i) { return sw(i)->property("checked").toBool(); }
    // A disabled switch is how the page shows that the master switch is off.
    bool operable(int i) { return sw(i)->isEnabled(); }

private slots:
    void init() { core().reset(); }
    void cleanup()
    {
        harness().popAll();
        L10n::instance().setLocaleCode(QStringLiteral("en"));
    }

    void nothingStoredShowsEverythingOn()
    {
        open();
        // With nothing stored, every setting defaults to on and every switch can be operated.
        for (int i = 0; i < S::settingCount; ++i) {
            QVERIFY2(shownOn(i), qPrintable(keys.at(i)));
            QVERIFY2(operable(i), qPrintable(keys.at(i)));
        }
    }

    void headingsAreUpperCase()
    {
        open();
        // Headings are upper-cased texts, and heading0 and heading2 both read NOTIFICATIONS.
        QCOMPARE(findItem(page, QStringLiteral("heading0"))->property("text").toString(),
            QStringLiteral("NOTIFICATIONS"));
        QCOMPARE(findItem(page, QStringLiteral("heading1"))->property("text").toString(),
            QStringLiteral("MESSAGE NOTIFICATIONS"));
        QCOMPARE(findItem(page, QStringLiteral("heading2"))->property("text").toString(),
            QStringLiteral("NOTIFICATIONS"));
        QCOMPARE(findItem(page, QStringLiteral("heading3"))->property("text").toString(),
            QStringLiteral("CALL NOTIFICATIONS"));
    }

    // Each switch writes its own key, and only that one.
    void eachSwitchWritesItsKey_data()
    {
        QTest::addColumn<int>("setting");
        // One data row per setting, named by its key.
        for (int i = 0; i < S::settingCount; ++i)
            QTest::newRow(qPrintable(keys.at(i))) << i;
    }
    void eachSwitchWritesItsKey()
    {
        QFETCH(int, setting);
        open();
        QSignalSpy done(state, &S::writeFinished);
        click(harness().window, sw(setting));
        QVERIFY(!shownOn(setting)); // at once
        QTRY_COMPARE(done.size(), 1);
        // Only the tapped key was written, once, with false.
        QCOMPARE(core().writtenKeys(M::Kv::set), QStringList {keys.at(setting)});
        QCOMPARE(
            core().writtenValues(M::Kv::set, keys.at(setting)), QList<Json> {Json(false)});
        QCOMPARE(core().account.value(keys.at(setting)), Json(false));
        for (int i = 0; i < S::settingCount; ++i) {
            // The state keeps each setting's own value, so only the tapped one changed there, even
            // where the switch shows off.
            QCOMPARE(state->value(S::Setting(i)), i != setting);
            // The master switch turns the five message rows off with it.
            const bool expectOn = i != setting && !(setting == 0 && S::dependsOnMaster(i));
            // For example, tapping 0 expects off for 0 and for every row dependsOnMaster accepts;
            // tapping 6 expects off only for 6.
            QVERIFY2(shownOn(i) == expectOn, qPrintable(keys.at(i)));
        }
        // The service reads what was written.
        const std::array<bool (*)(), S::settingCount> getters {
            &KVStore::getNotificationsEnabled,
            &KVStore::getPrivateNotifications,
            &KVStore::getGroupNotifications,
            &KVStore::getNotificationSound,
            &KVStore::getNotificationVibration,
            &KVStore::getNotificationPreview,
            &KVStore::getCallRingtone,
            &KVStore::getCallVibration,
        };
        // The getter for the tapped index reads the written false back through KVStore.
        QVERIFY(!getters[setting]());
        // A second tap turns it on again.
        click(harness().window, sw(setting));
        // writeFinished counts every finished write, so the second tap brings the count to two.
        QTRY_COMPARE(done.size(), 2);
        QVERIFY(getters[setting]());
        QVERIFY(shownOn(setting));
    }

    // The master switch off: the message rows show off and cannot be
    // operated, their stored values untouched; the call rows stay operable.
    void masterSwitchGovernsTheMessageRows()
    {
        // Master is stored off, private on and group off, so turning the master on later shows
        // each row's own value.
        core().account.insert(keys.at(0), Json(false));
        core().account.insert(keys.at(1), Json(true));
        core().account.insert(keys.at(2), Json(false));
        open();
        for (int i = 1; i <= 5; ++i) {
            QVERIFY2(!shownOn(i), qPrintable(keys.at(i)));
            QVERIFY2(!operable(i), qPrintable(keys.at(i)));
        }
        QVERIFY(operable(6) && operable(7) && shownOn(6) && shownOn(7));
        // A click on a disabled switch changes nothing.
        QQuickItem *privateSwitch = sw(1);
        // Scrolled into view first, so the raw click at the switch's centre, mapped to scene
        // coordinates, lands on it.
        scrollIntoView(privateSwitch);
        QTest::mouseClick(harness().window, Qt::LeftButton, Qt::NoModifier,
            privateSwitch
                ->mapToScene(QPointF(privateSwitch->width() / 2, privateSwitch->height() / 2))
                .toPoint());
        // One event pass lets any reaction to the click happen before checking that no write was
        // started.
        QCoreApplication::processEvents();
        QVERIFY(core().asyncCalls(M::Kv::set).isEmpty());
        QVERIFY(!shownOn(1));
        // The call switches work while the master is off.
        QSignalSpy done(state, &S::writeFinished);
        click(harness().window, sw(7));
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(core().writtenKeys(M::Kv::set), QStringList {keys.at(7)});
        // Master on: the rows show their own values, with no write of theirs.
        click(harness().window, sw(0));
        QTRY_COMPARE(done.size(), 2);
        // Turning the master on writes only its own key; rows 1 and 2 change how they show without
        // a write.
        QCOMPARE(
            core().writtenKeys(M::Kv::set), (QStringList {keys.at(7), keys.at(0)}));
        QVERIFY(shownOn(1));
        QVERIFY(!shownOn(2));
        QVERIFY(operable(1) && operable(2));
        // Off again: only the master key is written.
        click(harness().window, sw(0));
        QTRY_COMPARE(done.size(), 3);
        QCOMPARE(core().writtenValues(M::Kv::set, keys.at(0)),
            (QList<Json> {Json(true), Json(false)}));
        // Three writes in all: call vibration once and the master twice.
        QCOMPARE(core().asyncCalls(M::Kv::set).size(), 3);
        // Private stays stored as true even though the master hid it.
        QCOMPARE(core().account.value(keys.at(1)), Json(true));
    }

    // Only the switch reacts; a tap on the row's text does nothing.
    void tappingTheRowTextDoesNothing()
    {
        open();
        // Clicks the title inside row 3; the switch stays on and no write starts.
        click(harness().window, findItem(findItem(page, rows.at(3)), QStringLiteral("title")));
        QVERIFY(core().asyncCalls(M::Kv::set).isEmpty());
        QVERIFY(shownOn(3));
    }

    // A refused write is reported and the switch shows the stored value again.
    void failedWriteShowsTheStoredValue_data()
    {
        QTest::addColumn<int>("setting");
        QTest::newRow("master") << 0;
        QTest::newRow("group") << 2;
        QTest::newRow("call vibration") << 7;
    }
    void failedWriteShowsTheStoredValue()
    {
        QFETCH(int, setting);
        // Refuses writes to this key and holds the answer, so the in-flight position can be seen.
        core().failingKeys.insert(keys.at(setting));
        core().autoAnswer = false;
        open();
        ToastWatch toasts;
        QSignalSpy done(state, &S::writeFinished);
        click(harness().window, sw(setting));
        QVERIFY(!shownOn(setting)); // the new position while the write is on its way
        // Releases the held answer, which is a refusal.
        core().answerFirst();
        QTRY_COMPARE(done.size(), 1);
        // The second argument of writeFinished is success.
        QVERIFY(!done.first().at(1).toBool());
        QCOMPARE(toasts.take(), L10n::instance().tr().saveFailed(QStringLiteral("disk full")));
        // After the refusal every switch is back on and operable, including the message rows when
        // the master was the one tapped.
        for (int i = 0; i < S::settingCount; ++i)
            QVERIFY2(shownOn(i) && operable(i), qPrintable(keys.at(i)));
        // The refused key is never stored.
        QVERIFY(!core().account.contains(keys.at(setting)));
    }

    // Two taps before the store answers: one write at a time, the second
    // after the first, and the switch ends on what the store holds.
    void fastDoubleToggleWritesInTurn_data()
    {
        // The first two columns decide the answers to the two writes. stored is what the account
        // holds afterwards, shown is what the switch and state end on, and toast says whether a
        // failure toast appears.
        QTest::addColumn<bool>("firstFails");
        QTest::addColumn<bool>("secondFails");
        QTest::addColumn<Json>("stored"); // null: nothing stored
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("toast");
        QTest::newRow("both taken: the last wins") << false << false << Json(true) << true << false;
        QTest::newRow("first refused, last taken") << true << false << Json(true) << true << false;
        QTest::newRow("last refused: the first shows")
            << false << true << Json(false) << false << true;
        QTest::newRow("both refused: the old value shows")
            << true << true << Json() << true << true;
    }
    void fastDoubleToggleWritesInTurn()
    {
        QFETCH(bool, firstFails);
        QFETCH(bool, secondFails);
        QFETCH(Json, stored);
        QFETCH(bool, shown);
        QFETCH(bool, toast);
        // Setting 3 is outside the master's control. Starting from the default on, the taps mean
        // false and then true. For example, when only the last is refused, the account keeps the
        // first write's false and the switch ends off.
        const int setting = 3;
        core().autoAnswer = false;
        open();
        ToastWatch toasts;
        QSignalSpy done(state, &S::writeFinished);
        click(harness().window, sw(setting));
        click(harness().window, sw(setting));
        QVERIFY(shownOn(setting)); // the latest tap shows at once
        // Only the first write is sent; the second waits for its answer.
        QCOMPARE(core().pending.size(), 1);
        QCOMPARE(core().writtenValues(M::Kv::set, keys.at(setting)), QList<Json> {Json(false)});

        if (firstFails)
            core().failingKeys.insert(keys.at(setting));
        core().answerFirst();
        QTRY_COMPARE(core().pending.size(), 1); // now the second
        QCOMPARE(core().writtenValues(M::Kv::set, keys.at(setting)),
            (QList<Json> {Json(false), Json(true)}));
        // No writeFinished is emitted for the first answer while a second write follows it.
        QVERIFY(done.isEmpty());
        QVERIFY(shownOn(setting));
        // Clears any refusal of the first write, so only secondFails decides the second answer.
        core().failingKeys.clear();
        if (secondFails)
            core().failingKeys.insert(keys.at(setting));
        core().answerFirst();
        QTRY_COMPARE(done.size(), 1);
        // The reported result is that of the last write.
        QCOMPARE(done.first().at(1).toBool(), !secondFails);
        QCOMPARE(shownOn(setting), shown);
        QCOMPARE(state->value(S::Setting(setting)), shown);
        QCOMPARE(core().account.value(keys.at(setting)), stored);
        QCOMPARE(toasts.take(),
            toast ? L10n::instance().tr().saveFailed(QStringLiteral("disk full")) : QString());
    }

    // addLanguageRows supplies the code column fetched below, one row per language.
    void textsFollowTheLanguage_data() { addLanguageRows(); }
    void textsFollowTheLanguage()
    {
        QFETCH(QString, code);
        L10n::instance().setLocaleCode(code);
        open();
        const AppLocalizations &t = L10n::instance().tr();
        const QStringList texts = visibleTexts(page, true);
        for (const QString &expected : {t.notifications(), t.notifications().toUpper(),
                 t.messageNotifications().toUpper(), t.callNotifications().toUpper(),
                 t.enableNotifications(), t.showNotificationsForNewMessages(),
                 t.privateChatNotifications(), t.notificationsForDirectMessages(),
                 t.groupNotifications(), t.notificationsForGroupMessages(), t.notificationSound(),
                 t.playSoundForNewNotifications(), t.vibration(), t.vibrateForNewNotifications(),
                 t.messagePreview(), t.showMessageContentInNotifications(), t.ringtone(),
                 t.playSoundOnIncomingCalls(), t.vibrateOnIncomingCalls()}) {
            // Guards against an empty translation passing the contains check against an empty
            // visible text.
            QVERIFY2(!expected.isEmpty(), qPrintable(code));
            QVERIFY2(texts.contains(expected), qPrintable(expected));
        }
    }
};

QUILLMERE_TEST(TestNotificationSettings)

#include "tst_notificationsettings.moc"
