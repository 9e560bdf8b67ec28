/*
 * Tests of the notification settings page. Each test starts from a reset core, pushes the page
 * through the harness and finds its state object by name. Each setting's switch is then found from
 * the row name at the same index. The page stack is emptied after every test.
 */
#include "SettingsFixture.h"

#include "pages/NotificationSettingsPageState.h"
#include "widgets/Toast.h"

using S = NotificationSettingsPageState;

namespace {

// Each setting key sits at the same index as its row in rows. keys.at(i) names the setting in a
// failure message for row i's switch, and both lists are read up to S::settingCount.
const QStringList keys {
    QStringLiteral("notificationsEnabled"),  QStringLiteral("privateNotifications"),
    QStringLiteral("groupNotifications"),    QStringLiteral("notificationSound"),
    QStringLiteral("notificationVibration"), QStringLiteral("notificationPreview"),
    QStringLiteral("callRingtone"),          QStringLiteral("callVibration"),
};
const QStringList rows {
    QStringLiteral("rowNotificationsEnabled"),  QStringLiteral("rowPrivateNotifications"),
    QStringLiteral("rowGroupNotifications"),    QStringLiteral("rowNotificationSound"),
    QStringLiteral("rowNotificationVibration"), QStringLiteral("rowNotificationPreview"),
    QStringLiteral("rowCallRingtone"),          QStringLiteral("rowCallVibration"),
};

} // namespace

class TestNotificationSettings : public QObject
{
    Q_OBJECT
    QQuickItem *page = nullptr;
    // Set by open() and found as a child of the page, so it is valid only after open() has run in
    // the current test.
    S *state = nullptr;

    void open()
    {
        page = harness().push(QStringLiteral("NotificationSettingsPage.qml"));
        QVERIFY(page);
        state = page->findChild<S *>(QStringLiteral("notificationState"));
        QVERIFY(state);
    }
    // A switch is the item named after its row with "Switch" appended. For index 0 that is
    // "rowNotificationsEnabledSwitch". page must already be set by open().
    QQuickItem *sw(int i) { return findItem(page, rows.at(i) + QStringLiteral("Switch")); }
    bool shownOn(int i) { return sw(i)->property("checked").toBool(); }
    bool operable(int i) { return sw(i)->isEnabled(); }

private slots:
    void init() { core().reset(); }
    void cleanup() { harness().popAll(); }

    // With the core reset nothing is stored, and every switch must start both checked and enabled.
    void nothingStoredShowsEverythingOn()
    {
        open();
        for (int i = 0; i < S::settingCount; ++i) {
            QVERIFY2(shownOn(i), qPrintable(keys.at(i)));
            QVERIFY2(operable(i), qPrintable(keys.at(i)));
        }
    }

    // The section headings are checked by index. heading0 and heading2 carry the same text.
    void headingsAreUpperCase()
    {
        open();
        QCOMPARE(findItem(page, QStringLiteral("heading0"))->property("text").toString(), QStringLiteral("NOTIFICATIONS"));
        QCOMPARE(findItem(page, QStringLiteral("heading1"))->property("text").toString(),
                 QStringLiteral("MESSAGE NOTIFICATIONS"));
        QCOMPARE(findItem(page, QStringLiteral("heading2"))->property("text").toString(), QStringLiteral("NOTIFICATIONS"));
        QCOMPARE(findItem(page, QStringLiteral("heading3"))->property("text").toString(),
                 QStringLiteral("CALL NOTIFICATIONS"));
    }

};

// Returns what QTest::qExec returns for this class, which is zero when every test passed.
int runNotificationSettingsTests(int argc, char **argv)
{
    TestNotificationSettings t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_notificationsettings.moc"
