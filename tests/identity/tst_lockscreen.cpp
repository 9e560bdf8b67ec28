/*
 * Drives the lock screen page: PIN entry through its state object, the keyboard and the keypad,
 * the wrong-PIN hold, the duress PIN that wipes local data, leaving with or without allowCancel,
 * and the biometric flags. open pushes the page as the lock check would, keeps the push's result
 * in the fixture and waits for the page to load its flags before any test types. The fake
 * handler's account table holds the PIN hashes and flags the page reads, its write log shows what
 * the page stores, and the memory secure storage holds the identity that a wipe must remove. PIN
 * hashes are computed once per class, and init restores the account, storage and foreground-unlock
 * flag before each test.
 */
#include "SecurityFixture.h"
#include "TestRegistry.h"
#include "services/AuthService.h"
#include "identity/LockScreenPageState.h"

using namespace PageTest;

namespace {


// Stores a hash or text in the fake account table as a JSON string.
Json keyValue(const QString &text)
{
    return Json(text.toStdString());
}

} // namespace

// Each test ends by checking the push result, the page stack, the recorded writes and the stored
// identity.
class TestLockScreen : public QObject
{
    Q_OBJECT
    SecurityFixture f {760};
    // Shorthands for fixture members that the tests use constantly.
    FakeKvHandler &fake = f.fake;
    MemorySecureStorage &storage = f.storage;
    // Guarded, so it reads as null once the lock page is destroyed, which the duress test waits
    // for.
    QPointer<LockScreenPageState> state;
    // Hashes are slow on purpose: made once.
    QString unlockHash;
    QString duressHash;

    QQuickItem *item(const QString &name) { return f.item(name); }
    QString currentPageName() { return f.currentPageName(); }

    // Pushes the lock screen as the lock check does and waits for its flags.
    void open(bool allowCancel)
    {
        // Keeps the push's result, whose done and value fields tell how the page was closed.
        f.result = follow(Navigation::pushOnStack(f.rootStack,
            PageSpec {QStringLiteral("LockScreenPage"),
                {{QStringLiteral("allowCancel"), allowCancel}}}));
        QTRY_COMPARE(currentPageName(), QStringLiteral("lockScreenPage"));
        QQuickItem *page = Navigation::currentPage(f.rootStack);
        QTRY_VERIFY((state = page->findChild<LockScreenPageState *>(QStringLiteral("lockState"))));
        QSignalSpy refreshed(state.data(), &LockScreenPageState::refreshed);
        // The refresh may already have happened before the spy existed, so a single emission
        // counts as done without waiting.
        QVERIFY(refreshed.size() == 1 || refreshed.wait(2000));
        // A short wrong-PIN hold keeps the tests that wait for the dots to clear fast.
        state->setWrongPinDelay(60);
        // Waits for the push transition to finish so clicks and key presses reach the page.
        QTRY_VERIFY(!f.rootStack->property("busy").toBool());
    }
    void enter(const QString &pin)
    {
        // Goes straight to the state object, bypassing the keypad and keyboard.
        for (QChar c : pin)
            state->appendDigit(c.digitValue());
    }
    int writesOf(const QString &key) const
    {
        // Counts entries in the fake's write log that contain "set " followed by the key.
        return int(fake.writes.filter(QStringLiteral("set ") + key).size());
    }
    int nukeCalls() const { return f.callCount(M::System::nukeLocalData); }

private slots:
    void initTestCase()
    {
        f.setUp();
        // Made once here and reinserted into the account table by every init.
        unlockHash = AuthService::hashPin(unlockPin);
        duressHash = AuthService::hashPin(duressPin);
        QVERIFY(!unlockHash.isEmpty() && !duressHash.isEmpty());
    }
    void cleanupTestCase() { f.tearDown(); }
    void init()
    {
        f.openWindow();
        fake.account.insert(QStringLiteral("pinHash"), keyValue(unlockHash));
        storage.items.clear();
        // Each test starts with the identity in secure storage, so a wipe can be seen by its
        // absence.
        storage.items.insert(QString::fromLatin1(AuthService::identityKey), storedMe);
        storage.removalsToRefuse = 0;
        // Reset because a successful unlock sets it and the later tests check that it stays false.
        AuthService::unlockedInForeground = false;
    }
    void cleanup() { f.closeWindow(); }

    // --- checking a PIN ---

    void rightPinRecordsTheUnlockAndClosesWithTrue()
    {
        // A duress PIN is configured but differs from the one typed, so the normal unlock path
        // must run.
        fake.account.insert(QStringLiteral("duressPin"), keyValue(duressHash));
        open(false);
        enter(unlockPin.left(5));
        QCOMPARE(state->enteredCount(), 5);
        QCOMPARE(writesOf(QStringLiteral("lastUnlockTimeMs")), 0); // nothing before the sixth
        // The sixth digit triggers the check.
        state->appendDigit(unlockPin.back().digitValue());
        QTRY_VERIFY(f.result->done);
        QCOMPARE(f.result->value, QVariant(true));
        QCOMPARE(currentPageName(), QStringLiteral("basePage"));
        QVERIFY(AuthService::unlockedInForeground);
        // Exactly two writes, in this order: the manual-lock flag is cleared before the unlock
        // time is recorded.
        QCOMPARE(fake.writes,
            QStringList(
                {QStringLiteral("set manuallyLocked"), QStringLiteral("set lastUnlockTimeMs")}));
        QCOMPARE(fake.account.value(QStringLiteral("manuallyLocked")), Json(false));
        QCOMPARE(nukeCalls(), 0);
        QCOMPARE(storage.items.value(QString::fromLatin1(AuthService::identityKey)), storedMe);
    }

    // Six wrong digits produce one rejection and a hold; after the hold the entry clears and
    // typing starts over.
    void wrongPinShakesHoldsTheDotsThenClears()
    {
        open(false);
        QSignalSpy rejected(state.data(), &LockScreenPageState::rejected);
        enter(QStringLiteral("000000"));
        QCOMPARE(rejected.size(), 1);
        QCOMPARE(state->phase(), LockScreenPageState::Phase::rejected);
        // Held: six dots stay, further digits are swallowed.
        state->appendDigit(1);
        QCOMPARE(state->enteredCount(), 6);
        QTRY_COMPARE(state->enteredCount(), 0);
        QCOMPARE(state->phase(), LockScreenPageState::Phase::entering);
        QVERIFY(!f.result->done);
        QCOMPARE(currentPageName(), QStringLiteral("lockScreenPage"));
        QVERIFY(fake.writes.isEmpty());
        // No limit on attempts: the right PIN still opens.
        enter(unlockPin);
        QTRY_VERIFY(f.result->done);
        QCOMPARE(f.result->value, QVariant(true));
    }

    // Guards against the timer from the rejected attempt clearing digits typed after the user has
    // already emptied the entry.
    void newAttemptDuringTheHoldIsNotClearedByTheOldTimer()
    {
        open(false);
        // A longer hold so the new digits are typed while the old clearing is still pending.
        state->setWrongPinDelay(300);
        enter(QStringLiteral("000000"));
        // Deleting stays live during the hold: the user corrects the last digit.
        for (int i = 0; i < 6; ++i)
            state->deleteDigit();
        QCOMPARE(state->enteredCount(), 0);
        enter(QStringLiteral("11111"));
        // Once no clearing is pending, the new digits are still there.
        QTRY_VERIFY(!state->clearPending());
        QCOMPARE(state->enteredCount(), 5);
    }

    // --- the duress PIN ---

    void duressPinWipesAndReplacesTheWholeStack_data()
    {
        QTest::addColumn<bool>("sameAsUnlock");
        QTest::addColumn<int>("wipeAnswer"); // -1: never answers
        QTest::addColumn<int>("refusedRemovals");
        QTest::addColumn<int>("wipes"); // a failed wipe is tried once more
        // Rows: a distinct duress PIN, one equal to the unlock PIN, a wipe refused by the core, a
        // wipe that never answers and so times out, and one refused identity removal that must be
        // retried.
        QTest::newRow("duress PIN") << false << 0 << 0 << 1;
        QTest::newRow("duress PIN equal to the unlock PIN: duress wins") << true << 0 << 0 << 1;
        QTest::newRow("wipe refused by the core") << false << 1 << 0 << 2;
        QTest::newRow("wipe never answered") << false << -1 << 0 << 2;
        QTest::newRow("identity removal refused once") << false << 0 << 1 << 1;
    }
    void duressPinWipesAndReplacesTheWholeStack()
    {
        QFETCH(bool, sameAsUnlock);
        QFETCH(int, wipeAnswer);
        QFETCH(int, refusedRemovals);
        QFETCH(int, wipes);
        storage.removalsToRefuse = refusedRemovals;
        const QString pin = sameAsUnlock ? unlockPin : duressPin;
        fake.account.insert(
            QStringLiteral("duressPin"), keyValue(sameAsUnlock ? unlockHash : duressHash));
        // Every asynchronous call, the wipe included, gets this answer regardless of method.
        fake.onAsyncAnswer = [wipeAnswer](const QString &, const QString &) {
            return wipeAnswer < 0 ? std::optional<Json>()
                                  : std::optional<Json>(FakeKvHandler::envelope(wipeAnswer));
        };
        HandlerAsync::setTimeoutScale(0.02); // 5 s -> 100 ms
        // A page between the base and the lock screen goes too.
        follow(Navigation::pushOnStack(f.rootStack, PageSpec {QStringLiteral("AboutPage"), {}}));
        QTRY_COMPARE(Navigation::depth(f.rootStack), 2);
        open(false);
        // Base page, About page and lock screen.
        QCOMPARE(Navigation::depth(f.rootStack), 3);

        enter(pin);
        QCOMPARE(state->phase(), LockScreenPageState::Phase::wiping);
        QTRY_COMPARE(currentPageName(), QStringLiteral("splashPage"));
        // After the wipe only the splash page remains, so the About page went too.
        QCOMPARE(Navigation::depth(f.rootStack), 1);
        QCOMPARE(nukeCalls(), wipes);
        QVERIFY(fake.calls.contains(recordedCall("async", M::System::nukeLocalData, QString())));
        // The identity is gone even when its first removal was refused.
        QVERIFY(!storage.items.contains(QString::fromLatin1(AuthService::identityKey)));
        QTRY_VERIFY(f.result->done); // the lock page has gone
        QVERIFY(!f.result->value.isValid()); // it popped no value
        QTRY_VERIFY(!state);
        QCOMPARE(writesOf(QStringLiteral("lastUnlockTimeMs")), 0);
        QVERIFY(!AuthService::unlockedInForeground);
    }

    // Once wiping has started, deleting, clearing, cancelling and going back are all refused, even
    // though this page allows cancelling.
    void duressWipeIgnoresFurtherInput()
    {
        fake.account.insert(QStringLiteral("duressPin"), keyValue(duressHash));
        fake.onAsyncAnswer = [](const QString &, const QString &) {
            return std::optional<Json>(); // the wipe takes its time
        };
        // The wipe never answers, so the wiping phase lasts until its scaled timeout.
        HandlerAsync::setTimeoutScale(0.05);
        open(true);
        enter(duressPin);
        QCOMPARE(state->phase(), LockScreenPageState::Phase::wiping);
        state->deleteDigit();
        state->clearDigits();
        QCOMPARE(state->enteredCount(), 6); // the dots stay filled
        QVERIFY(!state->cancel());
        QVERIFY(!state->back());
        QTRY_COMPARE(currentPageName(), QStringLiteral("splashPage"));
    }

    // --- leaving ---

    void leavingFollowsAllowCancel_data()
    {
        QTest::addColumn<bool>("allowCancel");
        QTest::addColumn<bool>("viaBack");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("locked: close refused") << false << false << QVariant();
        QTest::newRow("locked: back refused") << false << true << QVariant();
        QTest::newRow("cancellable: close gives false") << true << false << QVariant(false);
        QTest::newRow("cancellable: back gives no value") << true << true << QVariant();
    }
    void leavingFollowsAllowCancel()
    {
        QFETCH(bool, allowCancel);
        QFETCH(bool, viaBack);
        QFETCH(QVariant, expected);
        open(allowCancel);
        // The close button exists only when cancelling is allowed.
        QCOMPARE(bool(item(QStringLiteral("lockCloseButton"))), allowCancel);
        if (viaBack) {
            QTest::keyClick(f.window, Qt::Key_Escape);
        } else if (allowCancel) {
            click(f.window, item(QStringLiteral("lockCloseButton")));
        } else {
            // Without a close button, the cancel is tried directly on the state object.
            QVERIFY(!state->cancel());
        }
        if (!allowCancel) {
            QTest::qWait(50); // a refused cancel closes nothing afterwards either
            QVERIFY(!f.result->done);
            QCOMPARE(currentPageName(), QStringLiteral("lockScreenPage"));
            return;
        }
        QTRY_VERIFY(f.result->done);
        QCOMPARE(f.result->value, expected);
        QVERIFY(fake.writes.isEmpty()); // leaving records no unlock
        QVERIFY(!AuthService::unlockedInForeground);
    }

    // --- flags and biometrics ---

    void flagsFollowTheStoreAndBiometricsStayUnavailable_data()
    {
        QTest::addColumn<bool>("withPin");
        QTest::addColumn<bool>("biometricOn");
        QTest::newRow("PIN, biometrics off") << true << false;
        QTest::newRow("PIN, biometrics switched on") << true << true;
        QTest::newRow("no PIN, biometrics switched on") << false << true;
    }
    void flagsFollowTheStoreAndBiometricsStayUnavailable()
    {
        QFETCH(bool, withPin);
        QFETCH(bool, biometricOn);
        if (!withPin)
            fake.account.remove(QStringLiteral("pinHash"));
        fake.account.insert(QStringLiteral("biometricEnabled"), Json(biometricOn));
        open(false);
        QCOMPARE(state->hasPin(), withPin);
        QCOMPARE(state->biometricEnabled(), biometricOn);
        QVERIFY(!state->biometricAvailable()); // no biometric unlock on this platform
        QVERIFY(!item(QStringLiteral("biometricButton")));
        // The keypad and PIN dots appear only when a PIN hash is stored.
        QCOMPARE(bool(item(QStringLiteral("keypad"))), withPin);
        QCOMPARE(bool(item(QStringLiteral("pinDots"))), withPin);
        QCOMPARE(item(QStringLiteral("lockPrompt"))->property("text").toString(),
            withPin ? QStringLiteral("Enter PIN to continue")
                    : QStringLiteral("Verify biometrics to continue"));
        // The button's action fails quietly; the screen stays.
        state->tryBiometric();
        QTest::qWait(30); // the failed attempt changes nothing afterwards either
        QVERIFY(!f.result->done);
        QVERIFY(fake.writes.isEmpty());
        if (!withPin) {
            // Typed digits are still checked, and are wrong.
            QSignalSpy rejected(state.data(), &LockScreenPageState::rejected);
            // With no PIN stored any six typed digits are rejected, and the entry still clears
            // after the hold.
            for (const char c : QByteArray("135790"))
                QTest::keyClick(f.window, c);
            QCOMPARE(rejected.size(), 1);
            QTRY_COMPARE(state->enteredCount(), 0);
        }
    }

    // --- keyboard and keypad ---

    void keyboardEntersAndRemovesDigits_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<bool>("consumed");
        // Digits are counted after two digits typed first, one from the main row and one from the
        // numeric keypad.
        QTest::addColumn<int>("count"); // digits after the key, starting from two
        QTest::newRow("main-row digit") << int(Qt::Key_7) << 0 << false << true << 3;
        QTest::newRow("numeric-keypad digit")
            << int(Qt::Key_7) << int(Qt::KeypadModifier) << false << true << 3;
        // An auto-repeated press is accepted but adds no digit.
        QTest::newRow("held digit repeats nothing") << int(Qt::Key_7) << 0 << true << true << 2;
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << false << true << 1;
        QTest::newRow("forward delete") << int(Qt::Key_Delete) << 0 << false << true << 1;
        // Keys the lock screen does not use stay unaccepted, so they can reach other handlers.
        QTest::newRow("letter passes") << int(Qt::Key_A) << 0 << false << false << 2;
        QTest::newRow("enter passes") << int(Qt::Key_Return) << 0 << false << false << 2;
    }
    void keyboardEntersAndRemovesDigits()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, autoRepeat);
        QFETCH(bool, consumed);
        QFETCH(int, count);
        open(false);
        // Through the f.window, as a user types.
        QTest::keyClick(f.window, Qt::Key_4);
        QTest::keyClick(f.window, Qt::Key_2, Qt::KeypadModifier);
        QCOMPARE(state->enteredCount(), 2);
        // The event carries no text, so digits must be recognised by key code.
        QKeyEvent press(
            QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), autoRepeat);
        QCoreApplication::sendEvent(f.window, &press);
        QCOMPARE(press.isAccepted(), consumed);
        QCOMPARE(state->enteredCount(), count);
        // A third digit must be the 7 just pressed.
        if (count == 3)
            QCOMPARE(state->digits().last(), 7);
    }

    void keypadTypesDeletesAndClears()
    {
        open(false);
        for (int d : {1, 3, 5})
            click(f.window, item(QStringLiteral("lockKey%1").arg(d)));
        QCOMPARE(state->digits(), QList<int>({1, 3, 5}));
        // Counts dots pinDot0 to pinDot5 whose filled property is set; a missing dot counts as
        // empty.
        auto filledDots = [&] {
            int n = 0;
            for (int i = 0; i < 6; ++i) {
                QQuickItem *dot = item(QStringLiteral("pinDot%1").arg(i));
                n += dot && dot->property("filled").toBool();
            }
            return n;
        };
        QCOMPARE(filledDots(), 3);
        screenshot(f.window, QStringLiteral("lock-three-digits"));
        QQuickItem *deleteKey = item(QStringLiteral("lockKeyDelete"));
        click(f.window, deleteKey);
        QCOMPARE(state->digits(), QList<int>({1, 3}));
        // Press-and-hold on the delete key clears the whole entry.
        QVERIFY(QMetaObject::invokeMethod(deleteKey, "pressAndHold"));
        QCOMPARE(state->enteredCount(), 0);
        click(f.window, deleteKey); // nothing to remove
        QCOMPARE(state->enteredCount(), 0);
        // The full PIN on the keypad unlocks.
        for (QChar c : unlockPin)
            click(f.window, item(QStringLiteral("lockKey%1").arg(c.digitValue())));
        QTRY_VERIFY(f.result->done);
        QCOMPARE(f.result->value, QVariant(true));
    }

    // The expected values equal 8·(1−t), with a positive sign when floor(t/0.1) is even and a
    // negative one when odd: 0.05 gives 7.6, 0.15 gives −6.8, and −0.02 falls in step −1 and gives
    // −8.16; t of exactly 0 or 1 gives 0.
    void dotsSwingAndComeToRest_data()
    {
        QTest::addColumn<qreal>("t");
        QTest::addColumn<qreal>("dx");
        QTest::newRow("at rest") << 0.0 << 0.0;
        QTest::newRow("below zero: odd step") << -0.02 << -8.16;
        QTest::newRow("first step: right") << 0.05 << 7.6;
        QTest::newRow("second step: left") << 0.15 << -6.8;
        QTest::newRow("late step: right") << 0.85 << 1.2;
        QTest::newRow("end") << 1.0 << 0.0;
    }
    void dotsSwingAndComeToRest()
    {
        QFETCH(qreal, t);
        QFETCH(qreal, dx);
        // Compared with a tolerance because the offsets are floating point.
        QVERIFY(qAbs(LockScreenPageState::shakeOffset(t) - dx) < 1e-9);
    }

    // Pictures for people when QUILLMERE_SCREENSHOT_DIR is set.
    void pictures_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("allowCancel");
        QTest::addColumn<QSize>("size");
        const QSize phone(420, 760);
        QTest::newRow("lock-en-light") << "en" << false << false << phone;
        QTest::newRow("lock-en-dark") << "en" << true << false << phone;
        QTest::newRow("lock-ja-light") << "ja" << false << true << phone;
        QTest::newRow("lock-ja-dark") << "ja" << true << true << phone;
        QTest::newRow("lock-en-dark-wide") << "en" << true << true << QSize(1100, 720);
        QTest::newRow("lock-ja-light-short") << "ja" << false << false << QSize(500, 480);
    }
    void pictures()
    {
        if (qEnvironmentVariableIsEmpty("QUILLMERE_SCREENSHOT_DIR"))
            QSKIP("QUILLMERE_SCREENSHOT_DIR is not set");
        QFETCH(QString, language);
        QFETCH(bool, dark);
        QFETCH(bool, allowCancel);
        QFETCH(QSize, size);
        f.window->resize(size);
        // The language and theme are changed per row and restored at the end, so later tests see
        // English and the light theme.
        L10n::instance().setLocaleCode(language);
        Theme::instance().setThemeMode(
            dark ? KVStorePublic::ThemeMode::dark : KVStorePublic::ThemeMode::light);
        open(allowCancel);
        // Two digits so the pictures show partly filled dots.
        enter(QStringLiteral("12"));
        // Named after the data row, for example lock-en-dark.
        screenshot(f.window, QString::fromLatin1(QTest::currentDataTag()));
        L10n::instance().setLocaleCode(QStringLiteral("en"));
        Theme::instance().setThemeMode(KVStorePublic::ThemeMode::light);
    }
};

QUILLMERE_TEST(TestLockScreen)
#include "tst_lockscreen.moc"
