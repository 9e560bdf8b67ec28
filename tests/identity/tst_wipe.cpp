// Wiping the account against the local core in a temporary directory: the
// deletion from the account security screen and the duress PIN on the lock
// screen both remove the core's data and the identity entry, and the start-up
// that follows shows registration.

#include "SecurityFixture.h"
#include "LocalCoreClient.h"
#include "TestRegistry.h"
#include "models/Global.h"
#include "common/GlobalEvent.h"
#include "services/AuthService.h"
#include "identity/LockScreenPageState.h"
#include "identity/security/AccountSecurityPageState.h"
#include "libso/NativeHandler.h"
#include "libso/UnixSocketListener.h"

#include <QDir>
#include <QDirIterator>

#include <qcoro/qcorotask.h>

#include <sys/stat.h>
#include "BuildPaths.h"

using namespace PageTest;

// Checks end to end that both wipe paths leave a state where start-up shows registration.
// initTestCase points the app's directory variables into the temporary root and loads the real
// core library from the build. Before each test, init registers a fresh account in that core and
// records its id in wipedUser. Each test then drives one wipe path through the UI, and
// expectRegistrationNext checks the stored identity, the core's account, the current user and the
// account's folder. The fixture owns the window and the fake storage, and core is the handler the
// tests talk to once the window is up.
class TestAccountWipe : public QObject
{
    Q_OBJECT
    QTemporaryDir root;
    SecurityFixture f;
    std::unique_ptr<NativeHandler> core;
    // Numbers the nicknames, so the first test registers Aiko1 and the next Aiko2.
    int registrations = 0;
    // Kept so expectRegistrationNext can check that this account's folder is gone.
    QString wipedUser;

    QString dir(const QString &name) const { return root.filePath(name); }
    // Empty when the fake storage holds nothing under AuthService::identityKey.
    QString storedIdentity() const
    {
        return f.storage.items.value(QString::fromLatin1(AuthService::identityKey));
    }
    // True only when the core's currentUser answer carries data, so a wiped core gives false.
    bool coreHasAccount() const
    {
        return handler().callFuncResp<User>(nameOf(M::Account::currentUser), QString(), User::fromJson)
            .hasData();
    }
    // What registration leaves: the account in the core, its identity stored.
    void registerUser()
    {
        // The support and cache folders lie in the temporary root, and the server URL is left
        // empty.
        const RespData<QString> registered = handler().registerAndInit(
            {{QStringLiteral("nickname"), QStringLiteral("Aiko%1").arg(++registrations)},
                {QStringLiteral("appSupportDir"), dir("support")},
                {QStringLiteral("appCacheDir"), dir("cache")},
                {QStringLiteral("customServerURL"), QString()}});
        QVERIFY2(registered.hasData(), qPrintable(registered.message));
        QVERIFY(QCoro::waitFor(AuthService::saveIdentity(*registered.data)).isOk());
        const RespData<User> current = handler().callFuncResp<User>(
            nameOf(M::Account::currentUser), QString(), User::fromJson);
        QVERIFY(current.hasData());
        // Setting the current user is what fills Global::currentUserId, which is read on the next
        // line.
        Global::setCurrentUser(*current.data);
        wipedUser = Global::currentUserId;
        // The core is expected to make a folder named after the user id under a users directory.
        QVERIFY(userFolders().contains(wipedUser));
    }
    // The folders of the account's data in the core, one per user.
    QStringList userFolders() const
    {
        QStringList out;
        // Finds every directory named users at any depth under support and gathers its subfolders;
        // the list is empty when there are none.
        QDirIterator it(dir("support"), {QStringLiteral("users")}, QDir::Dirs,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(it.next()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return out;
    }
    void expectRegistrationNext()
    {
        // Start-up runs again and finds no identity.
        QTRY_COMPARE_WITH_TIMEOUT(f.currentPageName(), QStringLiteral("registerPage"), 10000);
        // A depth of 1 means registration is the only page on the stack, with nothing left beneath
        // it.
        QCOMPARE(Navigation::depth(f.rootStack), 1);
        QVERIFY(storedIdentity().isEmpty());
        QVERIFY(!coreHasAccount());
        QVERIFY(!Global::currentUser);
        QVERIFY(!userFolders().contains(wipedUser));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        for (const char *d : {"support", "cache", "network", "runtime"})
            QVERIFY(QDir().mkpath(dir(QString::fromLatin1(d))));
        ::chmod(dir("runtime").toUtf8().constData(), 0700);
        // These variables are set before the fixture and the core start.
        qputenv("QUILLMERE_APP_SUPPORT_DIR", dir("support").toUtf8());
        qputenv("QUILLMERE_APP_CACHE_DIR", dir("cache").toUtf8());
        qputenv("QUILLMERE_NETWORK_DIR", dir("network").toUtf8());
        qputenv("XDG_RUNTIME_DIR", dir("runtime").toUtf8());
        f.setUp();
        const QString failed
            = startLocalCore(core, buildFile(QUILLMERE_CORE_LIBRARY), dir("support"));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }
    void cleanupTestCase()
    {
        // The current user is cleared before the fixture is torn down.
        Global::setCurrentUser(std::nullopt);
        f.tearDown();
    }
    void init()
    {
        f.openWindow();
        // The window's set-up speaks to the fake; the rest of the test to the core.
        setHandler(core.get());
        // init runs before each test, so clearing here means each test registers its own account.
        f.storage.items.clear();
        registerUser();
        QVERIFY(coreHasAccount());
    }
    void cleanup() { f.closeWindow(); }

    void deletionWipesAndTheNextStartShowsRegistration()
    {
        auto *state = f.open<AccountSecurityPageState>(QStringLiteral("AccountSecurityPage"),
            QStringLiteral("accountSecurityPage"), QStringLiteral("accountSecurityState"));
        QVERIFY(state);
        QSignalSpy finished(state, &AccountSecurityPageState::deletionFinished);
        click(f.item(QStringLiteral("deleteAccountTile")));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = f.anywhere(QStringLiteral("zeroField"))));
        // The spaces around the word are deliberate; the next step needs the reset button to
        // become enabled with them in place.
        field->setProperty("text", QStringLiteral(" ZERO "));
        QQuickItem *reset = f.anywhere(QStringLiteral("resetNowButton"));
        QTRY_VERIFY(reset->isEnabled());
        click(reset);
        QVERIFY(finished.wait(10000));
        // The signal's first argument reports whether the deletion succeeded.
        QCOMPARE(finished.first().first().toBool(), true);
        QTRY_COMPARE(f.toastText(), QStringLiteral("💥 App data zeroed out"));
        expectRegistrationNext();
    }

    void duressPinWipesAndTheNextStartShowsRegistration()
    {
        QVERIFY(QCoro::waitFor(AuthService::setPin(QStringLiteral("135790"))));
        // The duress PIN differs from the normal PIN, so entering it cannot be mistaken for a
        // normal unlock.
        QVERIFY(QCoro::waitFor(AuthService::setDuressPin(QStringLiteral("246802"))));
        f.result = follow(Navigation::pushOnStack(f.rootStack,
            PageSpec {QStringLiteral("LockScreenPage"), {{QStringLiteral("allowCancel"), false}}}));
        QTRY_COMPARE(f.currentPageName(), QStringLiteral("lockScreenPage"));
        LockScreenPageState *lock = nullptr;
        QTRY_VERIFY((lock = Navigation::currentPage(f.rootStack)
                             ->findChild<LockScreenPageState *>(QStringLiteral("lockState"))));
        // No submit step follows, so the last appended digit must be enough to start the check.
        for (QChar c : QStringLiteral("246802"))
            lock->appendDigit(c.digitValue());
        expectRegistrationNext();
    }
};

QUILLMERE_TEST(TestAccountWipe)

#include "tst_wipe.moc"
