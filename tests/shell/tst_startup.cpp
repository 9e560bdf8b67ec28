/*
 * Runs the whole app start-up against the real core library and the desktop Secret Service, with
 * every app folder under temporary directories. It covers a stored identity that the core refuses,
 * then registration, then a later sign-in. The test functions run in the order written and build
 * on one another. The first leaves no identity stored, the second registers and keeps the new user
 * id in registeredUserId, and the later ones skip when that id is missing. startApp and closeApp
 * open and close one app window per test, and recordPage collects the name of each page that
 * becomes current. FailingCore sits between the app and the core to make one call fail with a
 * chosen code and message.
 */
#include "PageTestSupport.h"
#include "models/Global.h"
#include "libso/NativeHandler.h"
#include "ui/PageRegistry.h"
#include "shell/RavoloAppState.h"
#include "platform/DeepLinks.h"
#include "shell/HomeRouter.h"
#include "services/AuthService.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"


#include <unistd.h>
#include "TestRegistry.h"
#include "BuildPaths.h"

using namespace PageTest;

// The real local core, with one method made to fail when asked.
class FailingCore : public Handler
{
public:
    // Keeps a reference, so the wrapped core must outlive this object.
    explicit FailingCore(Handler &core) : _core(core) { }
    QString failing;
    // The defaults match the first row of failingCoreCallShowsTheDialog's data.
    int code = 500;
    std::string message = "database is locked";

    // Only a plain synchronous call whose method name equals failing gets an error envelope built
    // from code and message; every other call goes to the real core.
    Json callFunc(const CoreText &method, const CoreText &params) override
    {
        if (method.toString() == failing)
            return Json {{"code", code}, {"message", message}, {"data", nullptr}};
        return _core.callFunc(method, params);
    }
    void callFuncNoResp(const CoreText &m, const CoreText &p) override { _core.callFuncNoResp(m, p); }
    std::string callFuncAsync(const CoreText &m, const CoreText &p) override
    {
        return _core.callFuncAsync(m, p);
    }
    std::string callFuncComplexAsync(const CoreText &m, const CoreText &p, QByteArrayView b) override
    {
        return _core.callFuncComplexAsync(m, p, b);
    }
    // The remaining entry points pass straight through, so none of them can be made to fail.
    Json initPublic() override { return _core.initPublic(); }
    bool initLib(const QString &identity) override { return _core.initLib(identity); }
    RespData<QString> registerAndInit(const std::map<QString, QString> &args) override
    {
        return _core.registerAndInit(args);
    }

private:
    Handler &_core;
};

class TestStartup : public QObject
{
    Q_OBJECT
    QTemporaryDir support;
    QTemporaryDir cache;
    // Each app folder, the runtime folder included, is a fresh temporary directory removed with
    // the test object.
    QTemporaryDir runtime;
    QTemporaryDir network;
    // Owned here; setHandler and SecureStorage::setInstance are only given raw pointers to them.
    std::unique_ptr<NativeHandler> core;
    std::unique_ptr<KeychainSecureStorage> storage;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;
    // Names of the pages that became current since the last startApp, filled by recordPage.
    QStringList pagesShown;
    // The user id made by firstRunRegistersAndReachesHome; the later tests skip when it is empty.
    QString registeredUserId;

    QQuickItem *item(const char *name) { return findItem(window, QString::fromLatin1(name)); }
    QQuickItem *rootStack() { return item("rootStack"); }
    QString currentPageName()
    {
        // Returns an empty name when the stack has no current page.
        QQuickItem *page = Navigation::currentPage(rootStack());
        return page ? page->objectName() : QString();
    }
    QString storedIdentity()
    {
        // Reads the identity from secure storage and spins the event loop in slices of up to 50 ms
        // until the read completes, then returns the text read.
        auto outcome = follow(AuthService::readIdentity());
        while (!outcome->done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return outcome->value.value;
    }
    void store(const QString &identity)
    {
        // An empty identity deletes the stored entry, and anything else is saved as given; it then
        // waits for the storage and reports its error text on failure.
        auto outcome = follow(identity.isEmpty() ? AuthService::deleteIdentity()
                                                 : AuthService::saveIdentity(identity));
        QTRY_VERIFY(outcome->done);
        QVERIFY2(outcome->value.isOk(), qPrintable(outcome->value.errorText));
    }

    void startApp()
    {
        pagesShown.clear();
        // Loads the app's main QML through the page registry, so the start-up sequence runs as in
        // the real app.
        engine->load(PageRegistry::url(QStringLiteral("RavoloApp")));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().last());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The string-based connect needs recordPage to be a declared slot, which is why it sits
        // under public slots.
        connect(rootStack(), SIGNAL(currentItemChanged()), this, SLOT(recordPage()));
    }
    void closeApp()
    {
        delete window;
        window = nullptr;
        // Runs pending deleteLater deletions now, so nothing of the closed window is still alive
        // when the next test starts its app.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

public slots:
    void recordPage() { pagesShown << currentPageName(); }

private slots:
    void initTestCase()
    {
        // Without a session bus the Secret Service cannot be reached, so the whole class is
        // skipped.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the private D-Bus session with a keyring that tools/test.sh starts");
        qputenv("QUILLMERE_APP_SUPPORT_DIR", support.path().toUtf8());
        qputenv("QUILLMERE_APP_CACHE_DIR", cache.path().toUtf8());
        qputenv("QUILLMERE_NETWORK_DIR", network.path().toUtf8());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // Owner-only permissions, as the XDG base directory specification requires of a runtime
        // directory.
        QFile::setPermissions(runtime.path(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        prepareQml();
        core = std::make_unique<NativeHandler>(buildFile(QUILLMERE_CORE_LIBRARY));
        setHandler(core.get());
        // The core's public start-up returns the socket information that the splash sequence
        // connects to.
        Global::socketInfo = handler().initPublic();
        // The real Secret Service, under a service name of this run alone.
        storage = std::make_unique<KeychainSecureStorage>(
            QStringLiteral("quillmere-test-startup-%1").arg(::getpid()));
        SecureStorage::setInstance(storage.get());
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
    }
    void cleanupTestCase()
    {
        closeApp();
        // storage is null when initTestCase skipped before creating it; otherwise the identity
        // left by the tests is removed from the keyring.
        if (storage)
            store(QString());
        engine.reset();
        SecureStorage::setInstance(nullptr);
        setHandler(nullptr);
    }

    void refusedIdentityShowsTheDialogAndRetryGoesOn()
    {
        // Valid JSON that is no identity, which the core refuses, so start-up fails.
        store(QStringLiteral("{\"not\":\"an identity\"}"));
        startApp();
        QObject *dialog = nullptr;
        // The real core may take a while, hence the 10 s limit instead of the default.
        QTRY_VERIFY_WITH_TIMEOUT(
            (dialog = window->findChild<QObject *>(QStringLiteral("initErrorDialog")))
                && dialog->property("opened").toBool(),
            10000);
        screenshotThemesAndJapanese(window, QStringLiteral("splash-error"));
        const QString text = item("initErrorText")->property("text").toString();
        QVERIFY2(text.startsWith(QStringLiteral("Cannot initialize app: ")), qPrintable(text));
        // No home page has been shown while the refused identity was stored.
        QVERIFY(!pagesShown.contains(QStringLiteral("homePage")));

        // Without the refused entry the retry leads to registration.
        store(QString());
        click(item("retryButton"));
        QTRY_COMPARE_WITH_TIMEOUT(currentPageName(), QStringLiteral("registerPage"), 10000);
        closeApp();
    }

    void firstRunRegistersAndReachesHome()
    {
        // Starts from no stored identity, which the previous test leaves behind.
        QVERIFY(storedIdentity().isEmpty());
        startApp();
        QTRY_COMPARE_WITH_TIMEOUT(currentPageName(), QStringLiteral("registerPage"), 10000);
        // Waits for the stack's transition to end before typing, so the field and button found are
        // the settled ones.
        QTRY_VERIFY(!rootStack()->property("busy").toBool());

        auto *field = item("nicknameField");
        // One character is below the allowed length, so registration is refused and nothing is
        // stored.
        field->setProperty("text", QStringLiteral("A"));
        click(item("getStartedButton"));
        QTRY_COMPARE(item("registerErrorText")->property("text").toString(),
            QStringLiteral("Nickname must be 2-20 characters"));
        screenshot(window, QStringLiteral("register-error"));
        QVERIFY(storedIdentity().isEmpty());

        // The spaces around the name are trimmed, so the user is registered as Al.
        field->setProperty("text", QStringLiteral("  Al  "));
        click(item("getStartedButton"));
        QTRY_COMPARE_WITH_TIMEOUT(currentPageName(), QStringLiteral("homePage"), 15000);
        screenshot(window, QStringLiteral("home-after-registration"));
        const QString identity = storedIdentity();
        QVERIFY(!identity.isEmpty());
        // parse is called without exceptions, so text that is not JSON yields a discarded value
        // that fails is_object.
        QVERIFY(Json::parse(identity.toStdString(), nullptr, false).is_object());
        QVERIFY(Global::currentUser);
        QCOMPARE(Global::currentUser->nickname, QStringLiteral("Al"));
        QVERIFY(!Global::currentUserId.isEmpty());
        // Kept for the later tests, which sign in as this user.
        registeredUserId = Global::currentUserId;
        QVERIFY(currentCapsule());
        // The success toast greets the user by the trimmed nickname.
        QCOMPARE(
            currentCapsule()->property("message").toString(), QStringLiteral("注册成功！欢迎，Al"));
        closeApp();
    }

    void secondRunSignsInWithoutRegistering()
    {
        if (registeredUserId.isEmpty())
            QSKIP("needs the registration of the test before");
        // Clears the user left by the previous test, so the id compared below must come from this
        // sign-in.
        Global::setCurrentUser(std::nullopt);
        // A join link from the command line waits for the start-up to finish.
        DeepLinks::instance().setInitialLink(QStringLiteral("QuillMere://join?p=e30"));
        startApp();
        auto *appState = window->findChild<RavoloAppState *>(QStringLiteral("appState"));
        QVERIFY(appState);
        // A link given before start-up is held as pending rather than opened at once.
        QCOMPARE(appState->pendingLink(), QStringLiteral("QuillMere://join?p=e30"));
        // Waits for any sign of progress: the home page, the preview page, or the pending link
        // taken.
        QTRY_COMPARE_WITH_TIMEOUT(currentPageName() == QLatin1String("homePage")
                || currentPageName() == QLatin1String("joinGroupPreviewPage")
                || appState->pendingLink().isEmpty(),
            true, 15000);
        QTRY_VERIFY(HomeGate::instance().homeReady());
        QVERIFY(!pagesShown.contains(QStringLiteral("registerPage")));
        QCOMPARE(Global::currentUserId, registeredUserId);
        // Taken once start-up has finished: the preview opens.
        QTRY_VERIFY(appState->pendingLink().isEmpty());
        // Two pages deep: the home page with the join preview pushed on top of it.
        QCOMPARE(Navigation::depth(rootStack()), 2);
        // Another scheme or another host is ignored.
        appState->handleDeepLink(QStringLiteral("https://join?p=e30"));
        appState->handleDeepLink(QStringLiteral("quillmere://group?p=e30"));
        QVERIFY(appState->pendingLink().isEmpty());
        closeApp();
    }

    void failingCoreCallShowsTheDialog_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("advice");
        const AppLocalizations &tr = L10n::instance().tr();
        // The network hint only for a network fault.
        QTest::newRow("store busy") << 500 << QStringLiteral("database is locked") << QString();
        // Code 503 is the only row whose advice is the network hint.
        QTest::newRow("network directory unusable")
            << 503 << QStringLiteral("cannot open /net/network.db: disk I/O error")
            << tr.pleaseCheckYourNetworkConnection();
        // The 423 message is already the localized unsafe-folder text, and no advice follows it.
        QTest::newRow("network directory of another user")
            << 423 << tr.unsafeFolder(QStringLiteral("/net")) << QString();
        // A damaged account gets two advice lines joined by a newline.
        QTest::newRow("local data damaged")
            << 507
            << QStringLiteral("the account could not be opened: the local data of this account "
                              "is damaged (empty); it was kept as /x/account.db.damaged-1")
            << tr.localDataDamaged() + QStringLiteral("\n") + tr.localDataHistoryNotBack();
    }
    void failingCoreCallShowsTheDialog()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, advice);
        if (registeredUserId.isEmpty())
            QSKIP("needs the registration of the test before");
        FailingCore failing(*core);
        // Makes currentUser fail with this row's code and message; the identity stored by the
        // registration test makes start-up call it.
        failing.failing = nameOf(M::Account::currentUser);
        failing.code = code;
        failing.message = message.toStdString();
        // Installed before startApp, so the app goes through the wrapper from its first call.
        setHandler(&failing);
        startApp();
        // For the 503 row, the expected text is "Cannot initialize app: cannot open
        // /net/network.db: disk I/O error", a blank line, then the network hint; rows with no
        // advice end after the message.
        QObject *dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (dialog = window->findChild<QObject *>(QStringLiteral("initErrorDialog")))
                && dialog->property("opened").toBool(),
            10000);
        // What happened, and the advice that fits it.
        QCOMPARE(item("initErrorText")->property("text").toString(),
            QStringLiteral("Cannot initialize app: ") + message
                + (advice.isEmpty() ? QString() : QStringLiteral("\n\n") + advice));
        // Only the damaged-account row is photographed.
        if (code == 507)
            screenshotThemesAndJapanese(window, QStringLiteral("splash-damaged-account"));
        // The core works again: the retry signs in.
        failing.failing.clear();
        click(item("retryButton"));
        QTRY_COMPARE_WITH_TIMEOUT(currentPageName(), QStringLiteral("homePage"), 15000);
        closeApp();
        // Puts the real core back for the rows and tests that follow.
        setHandler(core.get());
    }
};

QUILLMERE_TEST(TestStartup)
#include "tst_startup.moc"
