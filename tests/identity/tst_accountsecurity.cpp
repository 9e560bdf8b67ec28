/*
 * Drives the account security page through the fixture's fake core and in-memory secure storage,
 * mostly to check deleting the account from this device. Each test calls open(), which keeps a
 * guarded pointer to the page's state object, and may script the fake core's answer to the
 * local-data wipe with answerNukeWith. It then goes through typeAndReset, which types the
 * confirmation word and presses the reset button. init reseeds the stored identity and clears
 * refused removals before each test, so every case starts signed in. The assertions read the
 * wipe's call count, the current page name, the toast and the stored identity.
 */
#include "SecurityFixture.h"

#include <QScopeGuard>
#include "TestRegistry.h"
#include "services/AuthService.h"
#include "identity/security/AccountSecurityPageState.h"

using namespace PageTest;

namespace {


// Reads the identity entry straight from the fake storage map; an empty QString comes back once
// the key has been removed, which is what the wipe tests look for.
QString storedIdentity(const MemorySecureStorage &storage)
{
    return storage.items.value(QString::fromLatin1(AuthService::identityKey));
}

} // namespace

// Deleting the account from this device: the confirmation word, the PIN, and
// a wipe that counts only once the core and the secure storage have both done
// their part.
class TestAccountSecurity : public QObject
{
    Q_OBJECT
    SecurityFixture f;
    // A QPointer, because a successful or failed wipe restarts the app at the splash page, and the
    // page and this state can be destroyed while a test still holds the pointer.
    QPointer<AccountSecurityPageState> state;

    void open()
    {
        // The page is loaded by its QML name, and the page item and its state are then found by
        // the two object names that follow.
        state = f.open<AccountSecurityPageState>(QStringLiteral("AccountSecurityPage"),
            QStringLiteral("accountSecurityPage"), QStringLiteral("accountSecurityState"));
        QVERIFY(state);
    }
    void answerNukeWith(const Json &answer)
    {
        // Every async call the fake core receives goes through this hook: the wipe method gets the
        // given answer, and anything else gets the envelope built from 0, the code the success
        // tests use.
        f.fake.onAsyncAnswer = [answer](const QString &method, const QString &) {
            if (method == QLatin1String(M::System::nukeLocalData.name))
                return std::optional<Json>(answer);
            return std::optional<Json>(FakeKvHandler::envelope(0));
        };
    }
    // Types the word into the dialog and presses RESET NOW when it is enabled.
    bool typeAndReset(const QString &typed)
    {
        // Returns false when the field does not appear within qWaitFor's default timeout or when
        // the reset button is disabled right after the text is set. A rejected word therefore
        // yields false, which confirmationWord compares against its row.
        click(f.item(QStringLiteral("deleteAccountTile")));
        QQuickItem *field = nullptr;
        if (!QTest::qWaitFor([&] { return (field = f.anywhere(QStringLiteral("zeroField"))); }))
            return false;
        field->setProperty("text", typed);
        QQuickItem *reset = f.anywhere(QStringLiteral("resetNowButton"));
        if (!reset || !reset->isEnabled())
            return false;
        clickWhenSettled(reset);
        return true;
    }

private slots:
    void initTestCase() { f.setUp(); }
    void cleanupTestCase() { f.tearDown(); }
    // Runs before each test: the window is reopened, the storage holds only the storedMe identity,
    // and removalsToRefuse is reset so that a count set by an earlier test does not carry over.
    void init()
    {
        f.openWindow();
        f.storage.items.clear();
        f.storage.items.insert(QString::fromLatin1(AuthService::identityKey), storedMe);
        f.storage.removalsToRefuse = 0;
    }
    void cleanup() { f.closeWindow(); }

    // The rows show the matching rule: whitespace around the word is ignored ("  ZERO " passes),
    // but case and look-alike characters are not ("zero" and "ZER0" fail), and an empty text fails
    // too.
    void confirmationWord_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("exact") << QStringLiteral("ZERO") << true;
        QTest::newRow("surrounding spaces") << QStringLiteral("  ZERO ") << true;
        QTest::newRow("lower case") << QStringLiteral("zero") << false;
        QTest::newRow("digit zero for O") << QStringLiteral("ZER0") << false;
        QTest::newRow("empty") << QString() << false;
    }
    void confirmationWord()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        // The static check and the dialog must agree, so each row is checked first on
        // isConfirmation and then through the UI, where a rejected word leaves the button
        // disabled.
        QCOMPARE(AccountSecurityPageState::isConfirmation(typed), accepted);
        open();
        answerNukeWith(FakeKvHandler::envelope(1));
        QCOMPARE(typeAndReset(typed), accepted);
        // For rejected words the wipe must not have been called at all; for accepted words the
        // call count is not checked here.
        if (!accepted)
            QCOMPARE(f.callCount(M::System::nukeLocalData), 0);
    }

    // Enter in the question does what its button does: nothing until the word is typed,
    // then the reset.
    void enterResetsOnceTheWordIsTyped()
    {
        open();
        answerNukeWith(FakeKvHandler::envelope(1));
        click(f.item(QStringLiteral("deleteAccountTile")));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = f.anywhere(QStringLiteral("zeroField"))));
        QTRY_VERIFY(field->hasActiveFocus());
        // Z, E and R alone leave the word incomplete, so the Return that follows must not start
        // the wipe and the field has to stay visible.
        for (const char c : {'Z', 'E', 'R'})
            QTest::keyClick(f.window, c);
        QTest::keyClick(f.window, Qt::Key_Return);
        QTest::qWait(20); // the half-typed word starts nothing afterwards
        QCOMPARE(f.callCount(M::System::nukeLocalData), 0);
        QVERIFY(field->isVisible());
        QTest::keyClick(f.window, 'O');
        QCOMPARE(field->property("text").toString(), QStringLiteral("ZERO"));
        QTest::keyClick(f.window, Qt::Key_Return);
        // Only "at least one" call is required here, because a failed first attempt is asked once
        // more, as the failure test shows.
        QTRY_VERIFY(f.callCount(M::System::nukeLocalData) >= 1);
    }

    // A wipe the core refuses, or never answers, is asked once more; the identity then goes
    // whatever the core answered (one rule with the duress wipe: an identity left behind would
    // sign in again to what remains), so the app starts over, and the failure is said.
    void failedWipeIsReportedAndTheIdentityStillGoes_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("refused") << true;
        QTest::newRow("no answer") << false;
    }
    void failedWipeIsReportedAndTheIdentityStillGoes()
    {
        QFETCH(bool, answers);
        open();
        // The refusal envelope is built from code 3 plus a message, and that message is expected
        // verbatim after the toast's prefix.
        Json refused = FakeKvHandler::envelope(3);
        refused["message"] = "cannot delete the account's folder";
        if (answers) {
            answerNukeWith(refused);
        } else {
            // An empty optional leaves the wipe call unanswered, so the state's own wipe timeout
            // has to end each attempt.
            f.fake.onAsyncAnswer = [](const QString &method, const QString &) {
                return method == QLatin1String(M::System::nukeLocalData.name)
                    ? std::optional<Json>()
                    : std::optional<Json>(FakeKvHandler::envelope(0));
            };
            // The wipe timeout and the async timeout scale are set low so that two unanswered
            // attempts end within the waits below.
            state->setWipeTimeoutSeconds(20);
            HandlerAsync::setTimeoutScale(0.05);
        }
        // Puts the scale back to 1.0 when the test leaves, including on an early return from a
        // failed check, so later tests run with full timeouts.
        const auto restoreScale = qScopeGuard([] { HandlerAsync::setTimeoutScale(1.0); });
        QSignalSpy finished(state.data(), &AccountSecurityPageState::deletionFinished);
        QVERIFY(typeAndReset(QStringLiteral("ZERO")));
        QTRY_VERIFY(state->wiping());
        // Waits for either the finished signal or the state object being gone, since the restart
        // to the splash page can destroy the page before the spy is read.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0 || !state, 5000);
        QTRY_COMPARE(f.currentPageName(), QStringLiteral("splashPage"));
        // Exactly two calls: the first attempt and the single retry.
        QCOMPARE(f.callCount(M::System::nukeLocalData), 2);
        QVERIFY(storedIdentity(f.storage).isEmpty());
        QVERIFY(f.toastText().startsWith(QStringLiteral("Account deletion failed: ")));
        // Only the answered row carries the core's message; the unanswered row is checked for the
        // prefix alone.
        if (answers)
            QCOMPARE(f.toastText(),
                QStringLiteral("Account deletion failed: cannot delete the account's folder"));
        QCOMPARE(f.toastVariant(), int(ToastVariant::error));
    }

    void keyringThatKeepsTheIdentityIsReported()
    {
        open();
        answerNukeWith(FakeKvHandler::envelope(0));
        // Two refused removals are more than the single retry can absorb. The identity stays,
        // deletionFinished reports false with the storage's refusal in the toast, and the page
        // stays where it is.
        f.storage.removalsToRefuse = 2;
        QSignalSpy finished(state.data(), &AccountSecurityPageState::deletionFinished);
        QVERIFY(typeAndReset(QStringLiteral("ZERO")));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0, 3000);
        // The first argument of deletionFinished is the success flag.
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(f.toastText(), QStringLiteral("Account deletion failed: the collection is locked"));
        QVERIFY(!state->wiping());
        QCOMPARE(f.currentPageName(), QStringLiteral("accountSecurityPage"));
    }

    void successfulWipeStartsOverAtTheSplashScreen()
    {
        open();
        answerNukeWith(FakeKvHandler::envelope(0));
        // One refused removal is tried again.
        f.storage.removalsToRefuse = 1;
        // Spaces around the word are accepted here as well, matching the confirmationWord row with
        // surrounding spaces.
        QVERIFY(typeAndReset(QStringLiteral("  ZERO  ")));
        QTRY_COMPARE(f.currentPageName(), QStringLiteral("splashPage"));
        // Depth 1 shows that the splash page replaced the whole stack instead of being pushed over
        // it.
        QCOMPARE(Navigation::depth(f.rootStack), 1);
        QCOMPARE(f.callCount(M::System::nukeLocalData), 1);
        QVERIFY(storedIdentity(f.storage).isEmpty());
        QCOMPARE(f.toastText(), QStringLiteral("💥 App data zeroed out"));
        // The start-up that follows is run against the local core in TestAccountWipe.
    }

    void withAPinTheLockScreenComesFirstAndClosingItCancels()
    {
        // Storing this PIN's hash in the fake account makes the flow put the lock screen in front
        // of the wipe.
        f.fake.account.insert(
            QStringLiteral("pinHash"), Json(AuthService::hashPin(QStringLiteral("135790")).toStdString()));
        open();
        answerNukeWith(FakeKvHandler::envelope(0));
        QSignalSpy finished(state.data(), &AccountSecurityPageState::deletionFinished);
        QVERIFY(typeAndReset(QStringLiteral("ZERO")));
        QTRY_COMPARE(f.currentPageName(), QStringLiteral("lockScreenPage"));
        QTRY_VERIFY(!f.rootStack->property("busy").toBool());
        auto *lock = Navigation::currentPage(f.rootStack);
        QObject *lockState = lock->findChild<QObject *>(QStringLiteral("lockState"));
        QVERIFY(lockState);
        // Cancelling the lock screen must report failure, return to this page, leave the wipe
        // uncalled and leave the stored identity as it was.
        QVERIFY(QMetaObject::invokeMethod(lockState, "cancel"));
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() > 0, 3000);
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(f.currentPageName(), QStringLiteral("accountSecurityPage"));
        QCOMPARE(f.callCount(M::System::nukeLocalData), 0);
        QCOMPARE(storedIdentity(f.storage), storedMe);
    }

    void menuOpensItsScreens_data()
    {
        // Each row pairs a tile's object name with the object name of the page a click on it must
        // open.
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("page");
        QTest::newRow("PIN") << QStringLiteral("pinBiometricTile") << QStringLiteral("pinBiometricPage");
        QTest::newRow("blocked users")
            << QStringLiteral("blockedUsersTile") << QStringLiteral("blockedUsersPage");
    }
    void menuOpensItsScreens()
    {
        QFETCH(QString, tile);
        QFETCH(QString, page);
        open();
        click(f.item(tile));
        QTRY_COMPARE(f.currentPageName(), page);
    }
};

QUILLMERE_TEST(TestAccountSecurity)
#include "tst_accountsecurity.moc"
