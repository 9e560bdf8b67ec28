/*
 * Tests the app lock settings page by driving its PinBiometricPageState and its QML items against
 * the fake account store held by SecurityFixture. Each test seeds the fake account with PIN hashes
 * through storePin before open(). It then drives a dialog through confirm(), or through keys, and
 * checks the toast, whether the dialog is still open, the fake's recorded writes, and what
 * AuthService now verifies. The hashes are computed once per class in initTestCase, while init and
 * cleanup give every test function and every data row a fresh window.
 */
#include "SecurityFixture.h"
#include "TestRegistry.h"
#include "common/GlobalEvent.h"
#include "services/AuthService.h"
#include "identity/security/PinBiometricPageState.h"
#include "gen_l10n/L10n.h"

using namespace PageTest;

// The app lock settings through their screen: the PIN dialogs with their
// checks, the duress rule both ways, biometrics and the auto-lock choices.
class TestPinSettings : public QObject
{
    Q_OBJECT
    SecurityFixture f;
    // Guarded pointer: it reads null once the state object is destroyed, so a stale page never
    // leaves a dangling pointer between tests.
    QPointer<PinBiometricPageState> state;
    // Hashes of the two PINs, written into the fake account by storePin so the page starts with a
    // PIN already set without going through a dialog.
    QString unlockHash;
    QString duressHash;

    // QVERIFY inside a helper returns only from the helper, so a failed open() does not stop the
    // calling test; the failure is still recorded.
    void open()
    {
        state = f.open<PinBiometricPageState>(QStringLiteral("PinBiometricPage"),
            QStringLiteral("pinBiometricPage"), QStringLiteral("pinBiometricState"));
        QVERIFY(state);
        // Waiting for loaded() keeps later assertions from reading the page before its account
        // data has arrived.
        QTRY_VERIFY(state->loaded());
    }
    // Opens the dialog of that kind through its tile, types and confirms.
    void confirm(PinBiometricPageState::PinDialog kind, const QStringList &texts)
    {
        // showPinDialog takes an int, so the enum is cast.
        state->showPinDialog(int(kind));
        QObject *dialog = Navigation::currentPage(f.rootStack)
                              ->findChild<QObject *>(QStringLiteral("pinDialog"));
        QVERIFY(dialog);
        // Typing waits until the dialog reports opened.
        QTRY_VERIFY(dialog->property("opened").toBool());
        // Fields are named pinField0 onward in order, so texts[i] lands in field i: Set PIN takes
        // new and confirm, Change PIN takes current, new and confirm, and the remove dialogs take
        // one PIN.
        for (int i = 0; i < texts.size(); ++i) {
            QQuickItem *field = f.anywhere(QStringLiteral("pinField%1").arg(i));
            QVERIFY2(field, "a field of the dialog is missing");
            field->setProperty("text", texts.at(i));
        }
        // The spy is created before the click, so an emission during the click is still counted;
        // dialogFinished fires on refusals as well as successes.
        QSignalSpy finished(state.data(), &PinBiometricPageState::dialogFinished);
        QQuickItem *button = f.anywhere(QStringLiteral("pinDialogConfirm"));
        QVERIFY(button);
        click(button);
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0, 5000);
    }
    // The first field's visibility stands in for the dialog being open; an absent field counts as
    // closed.
    bool dialogOpen() const
    {
        QQuickItem *field = f.anywhere(QStringLiteral("pinField0"));
        return field && field->isVisible();
    }
    // Stores only hashes under pinHash and duressPin. Call it before open() so the page loads this
    // state.
    void storePin(bool withDuress)
    {
        f.fake.account.insert(QStringLiteral("pinHash"), Json(unlockHash.toStdString()));
        if (withDuress)
            f.fake.account.insert(QStringLiteral("duressPin"), Json(duressHash.toStdString()));
    }

private slots:
    // Runs once for the class. Hashing through AuthService itself means verifyPin later checks
    // against exactly what the service would have stored.
    void initTestCase()
    {
        f.setUp();
        unlockHash = AuthService::hashPin(unlockPin);
        duressHash = AuthService::hashPin(duressPin);
        QVERIFY(!unlockHash.isEmpty() && !duressHash.isEmpty());
    }
    void cleanupTestCase() { f.tearDown(); }
    // Qt calls init/cleanup around every data row too, so each row starts with a new window.
    void init() { f.openWindow(); }
    void cleanup() { f.closeWindow(); }

    void setPinChecks_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("toast");
        QTest::newRow("five digits") << QStringList {QStringLiteral("12345"), QStringLiteral("12345")}
                                     << QStringLiteral("PIN must be 6 digits");
        QTest::newRow("confirmation differs")
            << QStringList {QStringLiteral("123456"), QStringLiteral("123457")}
            << QStringLiteral("PINs do not match");
    }
    // A refusal leaves the dialog open with its text, records no write in the fake and leaves
    // hasPin false.
    void setPinChecks()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, toast);
        open();
        confirm(PinBiometricPageState::PinDialog::SetPin, typed);
        QCOMPARE(f.toastText(), toast);
        // A refusal warns; the green info capsule would read as a success.
        QCOMPARE(f.toastVariant(), int(ToastVariant::warning));
        QVERIFY(dialogOpen());
        // What was typed stays for the user to correct.
        QCOMPARE(f.anywhere(QStringLiteral("pinField0"))->property("text").toString(), typed.at(0));
        QVERIFY(f.fake.writes.isEmpty());
        QVERIFY(!state->hasPin());
    }

    void setPinStoresAHashShowsTheSectionsAndTellsTheApp()
    {
        open();
        QVERIFY(f.item(QStringLiteral("setPinTile")));
        QVERIFY(!f.item(QStringLiteral("duressSection")));
        int pinEvents = 0;
        // The lambda captures pinEvents by reference; sub keeps the listener attached for the rest
        // of this function.
        auto sub = listenGlobalEvents(state.data(), [&](const GlobalEvent &e) {
            if (e.type == GlobalEventType::authPinChanged)
                ++pinEvents;
        });
        confirm(PinBiometricPageState::PinDialog::SetPin, {unlockPin, unlockPin});
        QTRY_VERIFY(!dialogOpen());
        QCOMPARE(f.toastText(), QStringLiteral("PIN has been set"));
        // Exactly one authPinChanged per successful set; a second emission would fail here.
        QTRY_COMPARE(pinEvents, 1);
        QTRY_VERIFY(state->hasPin());
        QVERIFY(AuthService::verifyPin(unlockPin));
        // Never the PIN itself.
        QVERIFY(f.fake.account.value(QStringLiteral("pinHash")).get<std::string>().find("135790")
            == std::string::npos);
        // Setting a PIN swaps the set tile for change/remove and adds the duress and auto-lock
        // sections.
        QTRY_VERIFY(f.item(QStringLiteral("changePinTile")));
        QVERIFY(f.item(QStringLiteral("removePinTile")));
        QVERIFY(f.item(QStringLiteral("duressSection")));
        QVERIFY(f.item(QStringLiteral("autoLockSection")));
        QCOMPARE(f.item(QStringLiteral("statusTitle"))->property("text").toString(),
            QStringLiteral("PIN Enabled"));
        // Biometrics are unavailable here: no control shows, even with a PIN.
        QVERIFY(!state->biometricAvailable());
        QVERIFY(!f.item(QStringLiteral("biometricSection")));
        QVERIFY(!f.item(QStringLiteral("biometricSwitch")));
    }

    // From the keyboard alone: the first field takes the keys when the dialog opens, Tab
    // goes to the next, Enter confirms.
    void setPinFromTheKeyboard()
    {
        // Same flow as confirm(), but only key events reach the window, so focus handling is
        // exercised too.
        open();
        state->showPinDialog(int(PinBiometricPageState::PinDialog::SetPin));
        QObject *dialog = Navigation::currentPage(f.rootStack)
                              ->findChild<QObject *>(QStringLiteral("pinDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem *first = f.anywhere(QStringLiteral("pinField0"));
        QTRY_VERIFY(first->hasActiveFocus());
        QSignalSpy finished(state.data(), &PinBiometricPageState::dialogFinished);
        // Key clicks go to the window and reach whichever item has active focus.
        for (const QChar c : unlockPin)
            QTest::keyClick(f.window, c.toLatin1());
        QTest::keyClick(f.window, Qt::Key_Tab);
        QTRY_VERIFY(f.anywhere(QStringLiteral("pinField1"))->hasActiveFocus());
        for (const QChar c : unlockPin)
            QTest::keyClick(f.window, c.toLatin1());
        // Return in the last field confirms; the next test uses keypad Enter for the same step.
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0, 5000);
        QTRY_VERIFY(state->hasPin());
        QVERIFY(AuthService::verifyPin(unlockPin));
    }

    // Enter in the first field goes on to the confirmation, as a user expects; only Enter in
    // the last one confirms. The six-digit rule shows before the first try.
    void setPinEnterMovesToTheConfirmation()
    {
        open();
        state->showPinDialog(int(PinBiometricPageState::PinDialog::SetPin));
        QObject *dialog = Navigation::currentPage(f.rootStack)
                              ->findChild<QObject *>(QStringLiteral("pinDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        // The six-digit rule is visible before any attempt, not only as a refusal toast.
        QQuickItem *rule = f.anywhere(QStringLiteral("pinRule"));
        QVERIFY(rule && rule->isVisible());
        QCOMPARE(rule->property("text").toString(), QStringLiteral("PIN must be 6 digits"));
        PageTest::screenshotThemesAndJapanese(f.window, QStringLiteral("set-pin-dialog"));
        QTRY_VERIFY(f.anywhere(QStringLiteral("pinField0"))->hasActiveFocus());
        QSignalSpy finished(state.data(), &PinBiometricPageState::dialogFinished);
        for (const QChar c : unlockPin)
            QTest::keyClick(f.window, c.toLatin1());
        // Return in the first field only moves focus: no dialogFinished, no toast, dialog still
        // open.
        QTest::keyClick(f.window, Qt::Key_Return);
        QTRY_VERIFY(f.anywhere(QStringLiteral("pinField1"))->hasActiveFocus());
        QCOMPARE(finished.size(), 0);
        // Passes if no toast capsule exists or it shows no text.
        QVERIFY(!currentCapsule() || f.toastText().isEmpty());
        QVERIFY(dialogOpen());
        for (const QChar c : unlockPin)
            QTest::keyClick(f.window, c.toLatin1());
        QTest::keyClick(f.window, Qt::Key_Enter);
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0, 5000);
        QTRY_VERIFY(state->hasPin());
        QCOMPARE(f.toastText(), QStringLiteral("PIN has been set"));
    }

    // The Set PIN dialog, opened from its tile, takes a new language in place: its title and
    // fields read the new table, and the digits already typed stay.
    void setPinDialogFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::newRow("ja") << QStringLiteral("ja");
        QTest::newRow("zh_TW") << QStringLiteral("zh_TW");
    }

    void setPinDialogFollowsTheLanguage()
    {
        QFETCH(QString, code);
        open();
        QQuickItem *tile = f.item(QStringLiteral("setPinTile"));
        QVERIFY(tile);
        click(tile);
        QObject *dialog = Navigation::currentPage(f.rootStack)
                              ->findChild<QObject *>(QStringLiteral("pinDialog"));
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem *title = f.anywhere(QStringLiteral("dialogTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Set PIN"));
        QQuickItem *first = f.anywhere(QStringLiteral("pinField0"));
        QVERIFY(first);
        // A partial entry that must survive retranslation.
        first->setProperty("text", QStringLiteral("1234"));

        // Restores English on every exit, including an early return from a failed QVERIFY, so
        // later tests see English texts.
        const auto english = qScopeGuard([] { L10n::instance().setLocaleCode(QStringLiteral("en")); });
        QVERIFY(L10n::instance().setLocaleCode(code));
        const AppLocalizations &table = lookupAppLocalizations(*localeFromCode(code));
        // Guards the check below: if the table still read "Set PIN", the compare would pass
        // without any retranslation.
        QVERIFY(table.setPin() != QLatin1String("Set PIN"));
        QTRY_COMPARE(title->property("text").toString(), table.setPin());
        // The same item pointer shows the field was retranslated in place, not recreated.
        QCOMPARE(f.anywhere(QStringLiteral("pinField0")), first);
        QCOMPARE(first->property("placeholderText").toString(), table.enterPin6Digits());
        QCOMPARE(f.anywhere(QStringLiteral("pinField1"))->property("placeholderText").toString(),
            table.confirmPin());
        QCOMPARE(first->property("text").toString(), QStringLiteral("1234"));
        if (code == QLatin1String("zh_TW")) {
            screenshotThemes(f.window, QStringLiteral("set-pin-dialog-zh_TW"));
        }
    }

    // Unlike a wrong PIN in the remove dialogs, a wrong current PIN here closes the dialog.
    void changePinWithAWrongCurrentPinClosesAndSaysSo()
    {
        storePin(false);
        open();
        confirm(PinBiometricPageState::PinDialog::ChangePin,
            {QStringLiteral("000000"), QStringLiteral("111111"), QStringLiteral("111111")});
        QTRY_VERIFY(!dialogOpen());
        QCOMPARE(f.toastText(), QStringLiteral("Incorrect current PIN"));
        QVERIFY(f.fake.writes.isEmpty());
        // The stored PIN is untouched after the refusal.
        QVERIFY(AuthService::verifyPin(unlockPin));
    }

    void changePinToANewOne()
    {
        storePin(false);
        open();
        confirm(PinBiometricPageState::PinDialog::ChangePin,
            {unlockPin, QStringLiteral("111111"), QStringLiteral("111111")});
        QTRY_VERIFY(!dialogOpen());
        QCOMPARE(f.toastText(), QStringLiteral("PIN has been updated"));
        QVERIFY(AuthService::verifyPin(QStringLiteral("111111")));
        // The old PIN must stop verifying, not merely the new one start.
        QVERIFY(!AuthService::verifyPin(unlockPin));
    }

    // The lock screen tries the duress PIN first: an unlock PIN equal to it
    // would wipe the account at the next unlock.
    void duressPinAndUnlockPinNeverMatch_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("typed");
        QTest::newRow("duress set to the unlock PIN")
            << int(PinBiometricPageState::PinDialog::SetDuressPin)
            << QStringList {unlockPin, unlockPin};
        QTest::newRow("unlock PIN changed to the duress PIN")
            << int(PinBiometricPageState::PinDialog::ChangePin)
            << QStringList {unlockPin, duressPin, duressPin};
    }
    // Both directions of the rule give the same warning, keep the dialog open and write nothing.
    void duressPinAndUnlockPinNeverMatch()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, typed);
        // The change row stores a duress hash so the new PIN can collide with it; the duress row
        // needs only the unlock hash to collide with.
        storePin(kind == int(PinBiometricPageState::PinDialog::ChangePin));
        open();
        confirm(PinBiometricPageState::PinDialog(kind), typed);
        QCOMPARE(f.toastText(), QStringLiteral("Duress PIN must be different from your unlock PIN"));
        QVERIFY(dialogOpen());
        QVERIFY(f.fake.writes.isEmpty());
        QVERIFY(AuthService::verifyPin(unlockPin));
    }

    // Setting a duress PIN, then removing it, where removal accepts only the unlock PIN.
    void setAndRemoveTheDuressPin()
    {
        storePin(false);
        open();
        confirm(PinBiometricPageState::PinDialog::SetDuressPin, {duressPin, duressPin});
        QTRY_VERIFY(!dialogOpen());
        QCOMPARE(f.toastText(), QStringLiteral("Duress PIN set"));
        QVERIFY(AuthService::verifyDuressPin(duressPin));
        QTRY_VERIFY(f.item(QStringLiteral("removeDuressPinTile")));

        // The duress PIN does not confirm its own removal.
        confirm(PinBiometricPageState::PinDialog::RemoveDuressPin, {duressPin});
        // Typing the duress PIN in the removal dialog gets the generic "Incorrect PIN".
        QCOMPARE(f.toastText(), QStringLiteral("Incorrect PIN"));
        QVERIFY(dialogOpen());
        QVERIFY(AuthService::hasDuressPin());

        confirm(PinBiometricPageState::PinDialog::RemoveDuressPin, {unlockPin});
        QTRY_VERIFY(!dialogOpen());
        QCOMPARE(f.toastText(), QStringLiteral("Duress PIN removed"));
        QVERIFY(!AuthService::hasDuressPin());
        // After removal the section offers setting a duress PIN again.
        QTRY_VERIFY(f.item(QStringLiteral("setDuressPinTile")));
    }

    void removePin()
    {
        // A duress hash is stored too, so the test can show that removing the PIN also clears it.
        storePin(true);
        open();
        confirm(PinBiometricPageState::PinDialog::RemovePin, {QStringLiteral("999999")});
        QCOMPARE(f.toastText(), QStringLiteral("Incorrect PIN"));
        QCOMPARE(f.toastVariant(), int(ToastVariant::warning));
        QVERIFY(dialogOpen());

        confirm(PinBiometricPageState::PinDialog::RemovePin, {unlockPin});
        QTRY_VERIFY(!dialogOpen());
        QCOMPARE(f.toastText(), QStringLiteral("PIN has been removed"));
        QTRY_VERIFY(!state->hasPin());
        // No duress PIN survives the removal of the unlock PIN.
        QVERIFY(!AuthService::hasDuressPin());
        QCOMPARE(f.item(QStringLiteral("statusTitle"))->property("text").toString(),
            QStringLiteral("PIN Not Set"));
        QVERIFY(!f.item(QStringLiteral("duressSection")));
        QVERIFY(!f.item(QStringLiteral("autoLockSection")));
        QVERIFY(f.item(QStringLiteral("setPinTile")));
    }

    // 0 and -1 have words of their own, 60 reads as an hour, and 7, a value as it might be stored,
    // gets the short "N min" form.
    void autoLockLabels_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0 << QStringLiteral("Immediately");
        QTest::newRow("5") << 5 << QStringLiteral("5 minutes");
        QTest::newRow("60") << 60 << QStringLiteral("1 hour");
        QTest::newRow("-1") << -1 << QStringLiteral("Never");
        QTest::newRow("a stored 7") << 7 << QStringLiteral("7 min");
    }
    void autoLockLabels()
    {
        QFETCH(int, minutes);
        QFETCH(QString, label);
        QCOMPARE(PinBiometricPageState::autoLockLabel(minutes), label);
    }

    // choice is the row index in the sheet and minutes the stored value: row 6 is -1, row 0 is 0,
    // row 2 is 10.
    void choosingAnAutoLockWritesItThenClosesTheSheet_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("note");
        QTest::newRow("never") << 6 << -1 << QStringLiteral("Can only lock the app manually.");
        QTest::newRow("immediately")
            << 0 << 0 << QStringLiteral("Verification required every time you return to the app.");
        QTest::newRow("ten minutes")
            << 2 << 10 << QStringLiteral("Re-verification required after leaving for more than 10 minutes.");
    }
    void choosingAnAutoLockWritesItThenClosesTheSheet()
    {
        QFETCH(int, choice);
        QFETCH(int, minutes);
        QFETCH(QString, note);
        storePin(false);
        open();
        click(f.item(QStringLiteral("autoLockTile")));
        QQuickItem *row = nullptr;
        // The inner parentheses make the assignment the checked expression, so row is set once the
        // sheet shows the row.
        QTRY_VERIFY((row = f.anywhere(QStringLiteral("autoLockChoice%1").arg(choice))));
        // Answering turned off keeps the fake from answering this write until answerLater below.
        f.fake.kvWritesAnswer = false;
        clickWhenSettled(f.anywhere(QStringLiteral("autoLockChoice%1").arg(choice)));
        // The sheet waits for the write.
        QTest::qWait(20); // the held write closes nothing meanwhile
        QVERIFY(f.anywhere(QStringLiteral("autoLockChoice%1").arg(choice)));
        // The new value shows while the write is still pending.
        QCOMPARE(state->autoLockMinutes(), minutes); // shown at once
        QVERIFY(state->autoLockBusy());
        f.fake.kvWritesAnswer = true;
        // Answering is on again, yet writes stays at one, so this call was refused because a write
        // was already running.
        state->chooseAutoLock(minutes); // refused while the first write runs
        QCOMPARE(f.fake.writes.size(), 1);
        // Answer the held write.
        const QString id = QStringLiteral("req-%1").arg(f.fake.asyncCounter);
        // Answers the held Kv set with code 0, the same code the refusal test restores after its
        // failure.
        FakeKvHandler::answerLater(id, nameOf(M::Kv::set), FakeKvHandler::envelope(0));
        QTRY_COMPARE(state->autoLockMinutes(), minutes);
        QCOMPARE(f.fake.account.value(QStringLiteral("autoLockDurationMinutes")), Json(minutes));
        // The sheet closes only after the answer, not at the click.
        QTRY_VERIFY(!f.anywhere(QStringLiteral("autoLockChoice%1").arg(choice)));
        QCOMPARE(f.item(QStringLiteral("autoLockNote"))->property("text").toString(), note);
    }

    // A refused write: the choice shows while it is written, then the old one
    // again with the failure; the sheet stays open for another try.
    void refusedAutoLockShowsTheOldChoiceAndSaysSo()
    {
        // No autoLockDurationMinutes is stored, so the page starts at 5 minutes, the value it
        // falls back to below.
        storePin(false);
        open();
        click(f.item(QStringLiteral("autoLockTile")));
        QTRY_VERIFY(f.anywhere(QStringLiteral("autoLockChoice2")));
        // Code 3 makes the fake refuse the write. It is reset only after busy clears, so the
        // refusal reaches exactly this write.
        f.fake.kvWriteCode = 3;
        clickWhenSettled(f.anywhere(QStringLiteral("autoLockChoice2")));
        // Row 2 (10 minutes) shows at once, before the refusal arrives.
        QCOMPARE(state->autoLockMinutes(), 10);
        QTRY_VERIFY(!state->autoLockBusy());
        f.fake.kvWriteCode = 0;
        QCOMPARE(state->autoLockMinutes(), 5);
        // The expected toast comes from the same localized formatter with the fake's refusal
        // message, so the test does not depend on the exact English wording.
        QCOMPARE(f.toastText(), L10n::instance().tr().saveFailed(QStringLiteral("store refused")));
        QVERIFY(!f.fake.account.contains(QStringLiteral("autoLockDurationMinutes")));
        QTest::qWait(20); // the refusal closes nothing afterwards either
        QVERIFY(f.anywhere(QStringLiteral("autoLockChoice2")));
        // The row stays enabled, so the user can try again.
        QVERIFY(f.anywhere(QStringLiteral("autoLockChoice2"))->isEnabled());
    }
};

// The .moc include is needed because this Q_OBJECT class is declared in a .cpp file.
QUILLMERE_TEST(TestPinSettings)
#include "tst_pinsettings.moc"
