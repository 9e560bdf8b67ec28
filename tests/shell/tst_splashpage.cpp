/*
 * Drives the splash page through its start-up sequence against a fake handler and an in-memory
 * secure storage, and checks what the user sees at each stop. The first test keeps one window
 * open. It steers the sequence by rewriting Global::socketInfo and storage.reachable between
 * clicks on the retry button: no address, then three refusals from the core, then a reachable
 * socket with unreachable storage, then no stored identity. The count of recorded setClientMeta
 * calls marks each run, since each run here adds one. The second test loads another window with an
 * identity stored and answers the configuration request by hand, which raises a forced-upgrade
 * dialog.
 */
#include "PageTestSupport.h"
#include "gen_l10n/L10n.h"
#include "models/Global.h"
#include "libso/HandlerAsync.h"
#include "shell/RavoloAppState.h"
#include "shell/SplashPageState.h"
#include "services/AuthService.h"
#include "ui/Navigation.h"

#include <QLocalServer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include "TestRegistry.h"

namespace {

// Searches the whole object tree under root, not only its direct children, for the first item with
// that objectName; null when none matches.
QQuickItem *findItem(QObject *root, const char *name)
{
    return root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

int metaCalls(const FakeHandler &fake)
{
    // Counts recorded setClientMeta calls of the "noresp" kind; the tests read this count to tell
    // how many times the sequence has run.
    return int(fake.calls.filter(recordedCall("noresp", M::System::setClientMeta)).size());
}

} // namespace

class TestSplashPage : public QObject
{
    Q_OBJECT
    FakeHandler fake;
    // Stands in for the platform secure storage; its reachable flag and items map steer the later
    // steps of the sequence.
    PageTest::MemorySecureStorage storage;
    // Holds the app support directory and the local socket files; it is removed together with the
    // test object.
    QTemporaryDir dir;
    QQmlApplicationEngine engine;
    // The window made by initTestCase; the first test works on it throughout.
    QQuickWindow *window = nullptr;

private slots:
    void initTestCase()
    {
        // Points the app's support directory at the temporary folder before any QML runs, so the
        // test writes nothing outside it.
        qputenv("QUILLMERE_APP_SUPPORT_DIR", dir.path().toUtf8());
        PageTest::prepareQml();
        // Handler and storage are installed before the page loads, because the sequence starts on
        // its own once the splash page exists.
        setHandler(&fake);
        SecureStorage::setInstance(&storage);
        Global::socketInfo = Json::object(); // no address: the start-up fails
        engine.addImportPath(QStringLiteral("qrc:/"));
        // A clean start prints nothing about the views.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Binding loop|qrc:/Quillmere/")));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 480; height: 720
                StackView { objectName: "rootStack"; anchors.fill: parent; initialItem: Navigation.pageUrl("SplashPage") }
            })");
        // Exactly one root object, because the first test reaches the window through
        // rootObjects().first().
        QCOMPARE(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    void cleanupTestCase()
    {
        SecureStorage::setInstance(nullptr);
        setHandler(nullptr);
    }

    void failureShowsTheDialogAndRetryRunsAgain()
    {
        // Made when the sequence fails.
        QObject *dialog = nullptr;
        // The dialog is looked up again on each try because it exists only after the first
        // failure; the assignment inside the condition keeps the pointer that was found.
        QTRY_VERIFY((dialog = engine.rootObjects().first()->findChild<QObject *>("initErrorDialog"))
            && dialog->property("visible").toBool());
        // One run so far: the one started when the page loaded.
        QCOMPARE(metaCalls(fake), 1);
        // The spinner turns on a timer of its own pace, never faster than the display could
        // show; it stops under the dialog.
        QQuickItem *spinner = findItem(window, "splashSpinner");
        QVERIFY(spinner);
        QObject *pace = spinner->findChild<QObject *>(QStringLiteral("spinnerTimer"));
        QVERIFY(pace);
        QVERIFY(pace->property("interval").toInt() >= 16);
        QTRY_VERIFY(!pace->property("running").toBool());
        QVERIFY(!spinner->isVisible());
        QQuickItem *retry = findItem(window, "retryButton");
        QVERIFY(retry);
        QTRY_VERIFY(retry->isVisible() && retry->width() > 0);

        // Still failing: the dialog comes back, the metadata was sent again.
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *state = window->findChild<SplashPageState *>(QStringLiteral("splashState"));
        QVERIFY(state);
        QList<SplashPageState::Status> statuses;
        // Records every status from here on, so the order set by the retry can be read back;
        // QList::value yields a default status when fewer were recorded, so a missing step fails
        // the comparison instead of crashing.
        connect(state, &SplashPageState::statusChanged, this, [&] { statuses << state->status(); });
        click(window, retry);
        QTRY_COMPARE(metaCalls(fake), 2);
        // The retry shows "Retrying..." before the sequence starts over.
        QCOMPARE(statuses.value(0), SplashPageState::Status::Retrying);
        QCOMPARE(statuses.value(1), SplashPageState::Status::LoadingConfiguration);
        QTRY_VERIFY(dialog->property("opened").toBool());

        // A core that could not start: its reason, in the user's language, and a hint only
        // where one fits.
        const AppLocalizations &tr = L10n::instance().tr();
        QQuickItem *reason = findItem(window, "initErrorText");
        QVERIFY(reason);
        // Each row pairs what the core reports with the dialog text. An unsafe_folder kind
        // replaces the raw error with the localized message for its path. A damaged_store kind
        // keeps the raw error and adds the localized hint after a blank line. With no kind, the
        // raw error is shown alone.
        const std::pair<Json, QString> refusals[] = {
            {Json {{"error", "cannot initialise: the application-data directory /x is writable"},
                 {"error_kind", "unsafe_folder"}, {"path", "/x"}},
                QStringLiteral("Cannot initialize app: ") + tr.unsafeFolder(QStringLiteral("/x"))},
            {Json {{"error", "cannot initialise: the settings are damaged"},
                 {"error_kind", "damaged_store"}},
                QStringLiteral("Cannot initialize app: cannot initialise: the settings are damaged\n\n")
                    + tr.localDataDamaged()},
            {Json {{"error", "cannot initialise: no room left"}},
                QStringLiteral("Cannot initialize app: cannot initialise: no room left")},
        };
        for (const auto &[info, shown] : refusals) {
            Global::socketInfo = info;
            const int before = metaCalls(fake);
            click(window, retry);
            // Each refusal is a full run, so the count climbs by one per row: 3, 4 and 5 after the
            // three rows.
            QTRY_COMPARE(metaCalls(fake), before + 1);
            QTRY_VERIFY(dialog->property("opened").toBool());
            QTRY_COMPARE(reason->property("text").toString(), shown);
            // Only the unsafe-folder row carries a path, so it alone is photographed.
            if (info.contains("path"))
                PageTest::screenshotThemesAndJapanese(window, QStringLiteral("splash-unsafe-folder"));
        }

        // With a socket to connect to, the sequence gets past the socket and
        // then fails on unreachable secure storage, saying so.
        QLocalServer server;
        // The socket file is kept inside the temporary folder.
        QVERIFY(server.listen(dir.path() + QStringLiteral("/core.sock")));
        Global::socketInfo = Json {{"address", server.fullServerName().toStdString()}};
        storage.reachable = false;
        click(window, retry);
        // Six runs: the first, the plain retry, the three refusals and this one.
        QTRY_COMPARE(metaCalls(fake), 6);
        // CheckingUserInfo is the last status reached, so the sequence got past the socket and
        // stopped at the storage step.
        QTRY_COMPARE(
            statuses.value(statuses.size() - 1), SplashPageState::Status::CheckingUserInfo);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QQuickItem *text = findItem(window, "initErrorText");
        QCOMPARE(text->property("text").toString(),
            QStringLiteral("Cannot initialize app: no secure storage is reachable"));
        // The page really connected: the connection is either already queued or arrives within a
        // second.
        QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(1000));

        // No identity stored: the registration screen replaces the splash screen.
        storage.reachable = true;
        // The QPointer turns null once the SplashPageState is destroyed, which here means the
        // splash page has left the stack.
        QPointer<SplashPageState> guard(state);
        click(window, retry);
        QTRY_VERIFY(!guard);
        QQuickItem *stack = findItem(window, "rootStack");
        QTRY_COMPARE(qvariant_cast<QQuickItem *>(stack->property("currentItem"))->objectName(),
            QStringLiteral("registerPage"));
        // With no identity stored, the sequence never asks the core for the current user.
        QVERIFY(fake.calls.filter(nameOf(M::Account::currentUser)).isEmpty());
    }

    void forcedUpgradeKeepsTheSplashUnderItsDialog()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("Binding loop|qrc:/Quillmere/")));
        QLocalServer server;
        QVERIFY(server.listen(dir.path() + QStringLiteral("/core2.sock")));
        Global::socketInfo = Json {{"address", server.fullServerName().toStdString()}};
        // A stored identity sends the sequence down the signed-in path, where it asks for the
        // current user and then for the app configuration.
        storage.items.insert(QString::fromLatin1(AuthService::identityKey), QStringLiteral("{}"));
        // Synchronous calls: currentUser answers with user u-9, and every other method gets an
        // empty object.
        fake.onCall = [](const QString &method, const QString &) -> Json {
            if (method == QLatin1String(M::Account::currentUser.name))
                return Json {{"code", 0}, {"message", ""}, {"data", {{"user_id", "u-9"}}}};
            return Json::object();
        };
        // Async calls return a request id; appConfig gets cfg-1 so that the response fed in below
        // is matched to it.
        fake.onAsync = [](const QString &method, const QString &) {
            return method == QLatin1String(M::System::appConfig.name) ? QStringLiteral("cfg-1")
                                                             : QStringLiteral("other");
        };
        QList<int> exits;
        // Records exit codes instead of leaving the process; it is reset at the end of the test.
        RavoloAppState::setExitHandler([&](int code) { exits << code; });

        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            AppWindow {
                visible: true; width: 480; height: 720
                StackView { objectName: "rootStack2"; anchors.fill: parent
                            initialItem: Navigation.pageUrl("SplashPage") }
            })");
        // The window just loaded is the last root object, since the first test's window is still
        // there.
        auto *second = qobject_cast<QQuickWindow *>(engine.rootObjects().last());
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QTRY_VERIFY(fake.calls.contains(recordedCall("async", M::System::appConfig, QString())));
        // By the time the configuration is requested, the current user id is already set from the
        // currentUser answer.
        QCOMPARE(Global::currentUserId, QStringLiteral("u-9"));
        // Answers the appConfig request by hand with a forced upgrade to 99.0.0, the version that
        // shows up in the dialog title below.
        HandlerAsync::handleApiResponse(Json {{"request_id", "cfg-1"},
            {"result",
                {{"code", 0},
                    {"data",
                        {{"macos_latest_version", "99.0.0"}, {"macos_force_upgrade", true},
                            {"macos_download_url", "https://example.org/dl"}}}}}});
        QObject *dialog = nullptr;
        QTRY_VERIFY((dialog = second->findChild<QObject *>(QStringLiteral("startupUpgradeDialog")))
            && dialog->property("opened").toBool());
        QCOMPARE(
            dialog->property("title").toString(), QStringLiteral("New version available: 99.0.0"));
        QVERIFY(PageTest::findItem(second, QStringLiteral("upgradeUpdateButton"))->isVisible());
        PageTest::screenshotThemesAndJapanese(second, QStringLiteral("splash-upgrade"));
        QQuickItem *stack = PageTest::findItem(second, QStringLiteral("rootStack2"));
        // The splash page stays current under the dialog instead of moving on.
        QCOMPARE(Navigation::currentPage(stack)->objectName(), QStringLiteral("splashPage"));
        click(second, PageTest::findItem(second, QStringLiteral("upgradeExitButton")));
        // The exit button asks for exit code 0.
        QTRY_COMPARE(exits, QList<int> {0});
        QTest::qWait(50); // the exit leaves the screen as it is afterwards too
        QCOMPARE(Navigation::currentPage(stack)->objectName(), QStringLiteral("splashPage"));
        RavoloAppState::setExitHandler(nullptr);
        // Closes the second window; the engine is shared with the first test.
        delete second;
    }
};

QUILLMERE_TEST(TestSplashPage)
#include "tst_splashpage.moc"
