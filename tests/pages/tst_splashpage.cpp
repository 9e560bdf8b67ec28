/*
 * Runs the real SplashPage in a window against a FakeHandler. The first start-up fails because
 * Global::socketInfo has no address, and that failure is what the error dialog is checked against.
 * Each run of the start-up sequence is counted by the client-meta requests the fake records. The
 * single test then clicks retry twice. The first retry still fails, and the second succeeds once a
 * local server is listening, so it reaches the user-info check. The test depends on the window,
 * engine and handler that initTestCase sets up, and on the order of its steps.
 */
#include "FakeHandler.h"
#include "common/Global.h"
#include "pages/SplashPageState.h"

#include <QLocalServer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

// Links the statically built QML module in, so that `import Quillmere` in the loaded source
// resolves.
Q_IMPORT_QML_PLUGIN(QuillmerePlugin)

namespace {

// findChild searches the whole tree by objectName. The result is null when nothing matches, which
// the callers check.
QQuickItem *findItem(QObject *root, const char *name)
{
    return root->findChild<QQuickItem *>(QString::fromLatin1(name));
}

// QTest::mouseClick takes window coordinates, so the item's centre is mapped into the scene first.
void click(QQuickWindow *window, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Each run of the start-up sequence sends the client metadata once. The expected counts of 1, 2
// and 3 rely on this.
int metaCalls(const FakeHandler &fake)
{
    return int(fake.calls.filter(QStringLiteral("noresp public.setClientMeta")).size());
}

} // namespace

class TestSplashPage : public QObject
{
    Q_OBJECT
    FakeHandler fake;
    // Serves as the app support directory and holds the socket file, and is removed along with the
    // test object.
    QTemporaryDir dir;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;

private slots:
    // The page starts its sequence as soon as it loads, which is why a meta call is already
    // counted before any click. For that reason the environment, handler and socket info must all
    // be set before loadData.
    void initTestCase()
    {
        qputenv("QUILLMERE_APP_SUPPORT_DIR", dir.path().toUtf8());
        setHandler(&fake);
        Global::socketInfo = Json::object(); // no address: the start-up fails
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 480; height: 720
                StackView { anchors.fill: parent; initialItem: SplashPage {} }
            })");
        QCOMPARE(engine.rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    // Detaches the fake so nothing reaches it once the test object is gone.
    void cleanupTestCase() { setHandler(nullptr); }

    void failureShowsTheDialogAndRetryRunsAgain()
    {
        QObject *dialog = engine.rootObjects().first()->findChild<QObject *>("initErrorDialog");
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("visible").toBool());
        QCOMPARE(metaCalls(fake), 1);
        QQuickItem *retry = findItem(window, "retryButton");
        QVERIFY(retry);
        // Waits until the button is laid out, so the click at its centre lands on it.
        QTRY_VERIFY(retry->isVisible() && retry->width() > 0);

        // Still failing: the dialog comes back, the metadata was sent again.
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *state = window->findChild<SplashPageState *>(QStringLiteral("splashState"));
        QVERIFY(state);
        QList<SplashPageState::Status> statuses;
        connect(state, &SplashPageState::statusChanged, this,
                [&] { statuses << state->status(); });
        click(window, retry);
        QTRY_COMPARE(metaCalls(fake), 2);
        // The retry shows "Retrying..." before the sequence starts over.
        QCOMPARE(statuses.value(0), SplashPageState::Status::Retrying);
        // Right after Retrying, the sequence restarts at its first step.
        QCOMPARE(statuses.value(1), SplashPageState::Status::LoadingConfiguration);
        QTRY_VERIFY(dialog->property("opened").toBool());

        // With a socket to connect to, the sequence gets past the socket.
        QLocalServer server;
        // The socket lives in the temporary directory, so each run gets a fresh path.
        QVERIFY(server.listen(dir.path() + QStringLiteral("/core.sock")));
        Global::socketInfo = Json{{"address", server.fullServerName().toStdString()}};
        click(window, retry);
        QTRY_COMPARE(metaCalls(fake), 3);
        // Once the socket connects, the dialog stays closed and the status text moves on to the
        // user-info step.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QTRY_COMPARE(findItem(window, "splashStatus")->property("text").toString(),
                     QStringLiteral("Checking user info..."));
        QCOMPARE(state->status(), SplashPageState::Status::CheckingUserInfo);
        // Confirms that the page really connected to the server rather than merely skipping the
        // step.
        QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(1000));
    }
};

QTEST_MAIN(TestSplashPage)
#include "tst_splashpage.moc"
