/*
 * Tests of the connection status state and the pill that shows it. A fake key-value handler
 * answers the status and node queries from statusAnswer and nodeAnswer, so each test sets those
 * before it makes a ConnectionStatusState, whose constructor asks at once. Status events reach the
 * state as JSON text through applyStatusEvent, or through the global event stream in the view
 * test. Malformed events are refused and leave the state as it was. Bringing the window back from
 * minimized makes the state ask the core again.
 */
#include "FakeKvHandler.h"
#include "PageTestSupport.h"
#include "services/AppLifecycle.h"
#include "shell/ConnectionStatusState.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <algorithm>
#include "TestRegistry.h"

class TestConnectionStatus : public QObject
{
    Q_OBJECT
    FakeKvHandler fake;
    // The envelope returned for the connectionStatus query. init resets it to code 0 with status
    // 0.
    Json statusAnswer;
    // The envelope returned for the connectedNode query. init resets it to code 0 with no data.
    Json nodeAnswer;

    // Each refresh makes one synchronous connectionStatus call, so this count is the number of
    // refreshes so far.
    int refreshes() const
    {
        return int(fake.calls.filter(recordedCall("sync", M::System::connectionStatus)).size());
    }

private slots:
    void initTestCase()
    {
        // A call carrying parameters, or any method other than the two queries, gets a code-9
        // envelope. Only the parameterless status and node queries see the test's answers.
        fake.onCall = [this](const QString &method, const QString &params) {
            if (!params.isEmpty())
                return FakeKvHandler::envelope(9);
            if (method == QLatin1String(M::System::connectionStatus.name))
                return statusAnswer;
            if (method == QLatin1String(M::System::connectedNode.name))
                return nodeAnswer;
            return FakeKvHandler::envelope(9);
        };
        setHandler(&fake);
    }
    void cleanupTestCase() { setHandler(nullptr); }
    void init()
    {
        fake.calls.clear();
        statusAnswer = FakeKvHandler::envelope(0, Json(0));
        nodeAnswer = FakeKvHandler::envelope(0);
        // The lifecycle singleton is reset so that a visibility state set by one test does not
        // carry into the next.
        AppLifecycle::instance().reset();
    }

    // Codes outside the known set, such as 7 and -1, fall back to Unknown. Only Connecting spins,
    // and its icon is empty because the spinner stands where the icon would be.
    void words_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("spinning");
        QTest::addColumn<QString>("icon");
        QTest::newRow("0") << 0 << "Ready" << false << "cloud_outline.svg";
        QTest::newRow("1") << 1 << "Connecting" << true << "";
        QTest::newRow("2") << 2 << "Connected" << false << "cloud_done.svg";
        QTest::newRow("3") << 3 << "Failed" << false << "cloud_off.svg";
        QTest::newRow("4") << 4 << "Closed" << false << "cloud_outline.svg";
        QTest::newRow("5") << 5 << "Storage" << false << "storage_fault.svg";
        QTest::newRow("7") << 7 << "Unknown" << false << "help_outline.svg";
        QTest::newRow("-1") << -1 << "Unknown" << false << "help_outline.svg";
    }
    // Each row makes a fresh state, and its constructor takes the status from statusAnswer.
    void words()
    {
        QFETCH(int, status);
        QFETCH(QString, label);
        QFETCH(bool, spinning);
        QFETCH(QString, icon);
        statusAnswer = FakeKvHandler::envelope(0, Json(status));
        ConnectionStatusState state;
        QCOMPARE(state.status(), status);
        QCOMPARE(state.label(), label);
        QCOMPARE(state.spinning(), spinning);
        // Only the last path segment is compared, so the prefix of the resource path does not
        // matter here.
        QCOMPARE(state.iconSource().section(QLatin1Char('/'), -1), icon);
        if (!icon.isEmpty())
            QVERIFY(QFile::exists(state.iconSource().mid(3))); // ":/Quillmere/..." in the resources
    }
    // Connected has its own green. Ready, Closed and unknown codes share one grey. Connecting and
    // Failed each differ from the grey and from each other.
    void colours()
    {
        QCOMPARE(ConnectionStatusState::colorFor(2), QColor::fromRgba(0xFF10B981));
        const QColor grey = ConnectionStatusState::colorFor(0);
        QCOMPARE(ConnectionStatusState::colorFor(4), grey);
        QCOMPARE(ConnectionStatusState::colorFor(7), grey);
        QVERIFY(ConnectionStatusState::colorFor(1) != grey);
        QVERIFY(ConnectionStatusState::colorFor(3) != grey);
        QVERIFY(ConnectionStatusState::colorFor(3) != ConnectionStatusState::colorFor(1));
        // A fault of the device's own data is a fault, told apart by its word and icon.
        QCOMPARE(ConnectionStatusState::colorFor(5), ConnectionStatusState::colorFor(3));
    }

    // The tooltip is the label, a space, the error text and, when a node is known, a newline and
    // the node. The error text is a colon, a space and the message, or empty. For example, status
    // 3 with "boom" and node n1 gives "Failed : boom\nn1".
    void statusEvents_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("tooltip");
        // Before each event: Connected, node "n1", error ": old".
        QTest::newRow("failure keeps the node")
            << R"({"status":3,"errMsg":"boom"})" << true << 3 << "Failed : boom\nn1";
        QTest::newRow("new node, error cleared")
            << R"({"status":2,"node":"n2"})" << true << 2 << "Connected \nn2";
        QTest::newRow("null node keeps it")
            << R"({"status":1,"errMsg":null,"node":null})" << true << 1 << "Connecting \nn1";
        QTest::newRow("empty error clears it")
            << R"({"status":2,"errMsg":""})" << true << 2 << "Connected \nn1";
        QTest::newRow("missing status is 0") << R"({})" << true << 0 << "Ready \nn1";
        QTest::newRow("empty node hides the line")
            << R"({"status":4,"node":""})" << true << 4 << "Closed ";
        QTest::newRow("unknown status") << R"({"status":7})" << true << 7 << "Unknown \nn1";
        QTest::newRow("device's own data")
            << R"({"status":5,"errMsg":"disk full"})" << true << 5 << "Storage : disk full\nn1";
        // Refused events: text that is not JSON, JSON that is not an object, a status that is not
        // an integer, or an errMsg that is neither text nor null. Each one leaves Connected with
        // ": old" in place.
        QTest::newRow("not JSON") << "connected" << false << 2 << "Connected : old\nn1";
        QTest::newRow("not an object") << R"([2])" << false << 2 << "Connected : old\nn1";
        QTest::newRow("status as text")
            << R"({"status":"3"})" << false << 2 << "Connected : old\nn1";
        QTest::newRow("status as fraction")
            << R"({"status":2.5})" << false << 2 << "Connected : old\nn1";
        QTest::newRow("error of the wrong kind")
            << R"({"status":3,"errMsg":5})" << false << 2 << "Connected : old\nn1";
    }
    // The constructor reads status 2 and node n1. The first event then sets the error to ": old",
    // which is the starting point every row assumes.
    void statusEvents()
    {
        QFETCH(QString, text);
        QFETCH(bool, applied);
        QFETCH(int, status);
        QFETCH(QString, tooltip);
        statusAnswer = FakeKvHandler::envelope(0, Json(2));
        nodeAnswer = FakeKvHandler::envelope(0, Json("n1"));
        ConnectionStatusState state;
        QVERIFY(state.applyStatusEvent(QStringLiteral(R"({"status":2,"errMsg":"old"})")));

        QCOMPARE(state.applyStatusEvent(text), applied);
        QCOMPARE(state.status(), status);
        QCOMPARE(state.tooltip(), tooltip);
    }

    // A refresh asks for status and node separately. A failed or wrongly typed answer to one
    // leaves that field as it was, while the other answer still applies. The error text set by the
    // event survives each of these refreshes.
    void refreshKeepsTheErrorAndIgnoresFailedAnswers()
    {
        statusAnswer = FakeKvHandler::envelope(0, Json(2));
        nodeAnswer = FakeKvHandler::envelope(0, Json("n1"));
        ConnectionStatusState state;
        QVERIFY(state.applyStatusEvent(QStringLiteral(R"({"status":3,"errMsg":"down"})")));

        // Code 5 is an error envelope, so its status 4 is ignored and status stays 3. The node
        // answer still applies and sets n9.
        statusAnswer = FakeKvHandler::envelope(5, Json(4)); // an error answer changes nothing
        nodeAnswer = FakeKvHandler::envelope(0, Json("n9"));
        state.refresh();
        QCOMPARE(state.status(), 3);
        QCOMPARE(state.node(), QStringLiteral("n9")); // asked even after the first failed
        QCOMPARE(state.errorText(), QStringLiteral(": down"));

        // The status arrives as text "2", not a number, and is dropped. The node answer has code
        // 3, so n9 stays.
        statusAnswer = FakeKvHandler::envelope(0, Json("2")); // data of the wrong kind
        nodeAnswer = FakeKvHandler::envelope(3, Json("n7"));
        state.refresh();
        QCOMPARE(state.status(), 3);
        QCOMPARE(state.node(), QStringLiteral("n9"));

        // A code-0 answer with no data sets status to 0 and the node to empty. The error text is
        // still unchanged.
        statusAnswer = FakeKvHandler::envelope(0); // no data: 0
        nodeAnswer = FakeKvHandler::envelope(0); // no data: ""
        state.refresh();
        QCOMPARE(state.status(), 0);
        QCOMPARE(state.node(), QString());
        QCOMPARE(state.errorText(), QStringLiteral(": down"));
    }

    // The constructor's refresh is the first one. Minimizing asks nothing. Returning to a windowed
    // state asks for both status and node once more and takes the new status 2.
    void resumingAsksAgain()
    {
        ConnectionStatusState state;
        QCOMPARE(refreshes(), 1);
        statusAnswer = FakeKvHandler::envelope(0, Json(2));
        AppLifecycle::instance().windowVisibilityChanged(QWindow::Minimized);
        QCOMPARE(refreshes(), 1);
        AppLifecycle::instance().windowVisibilityChanged(QWindow::Windowed);
        QCOMPARE(refreshes(), 2);
        QCOMPARE(state.status(), 2);
        QCOMPARE(fake.calls.filter(recordedCall("sync", M::System::connectedNode, QString())).size(), 2);
    }

    // Loads the pill inside a real window and drives it with wsConnectStatus events sent through
    // the global stream, not through direct calls.
    void viewShowsEventsFromTheStream()
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Quillmere
            ApplicationWindow {
                visible: true; width: 300; height: 100
                ConnectionStatus { anchors.centerIn: parent }
            })");
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        auto *pill = window->findChild<QQuickItem *>(QStringLiteral("connectionPill"));
        QVERIFY(pill);
        // The spinner of the pill, shown or not (made when the pill first connects).
        const auto spinnerOf = [](QQuickItem *item) {
            return PageTest::findItem(item, QStringLiteral("connectionSpinner"));
        };
        auto *label = pill->findChild<QQuickItem *>(QStringLiteral("connectionLabel"));
        auto *icon = pill->findChild<QQuickItem *>(QStringLiteral("connectionIcon"));
        QVERIFY(label && icon);
        QCOMPARE(label->property("text").toString(), QStringLiteral("Ready"));
        QVERIFY(icon->isVisible());
        QVERIFY(!spinnerOf(pill) || !spinnerOf(pill)->isVisible());
        // Counts the siblings that have a tint property. The pill starts alone, and each change
        // adds a second one while the old one fades out.
        const auto pillsBeside = [](QQuickItem *pill) {
            const QList<QQuickItem *> beside = pill->parentItem()->childItems();
            return int(std::count_if(beside.begin(), beside.end(),
                [](QQuickItem *c) { return c->property("tint").isValid(); }));
        };
        QCOMPARE(pillsBeside(pill), 1);

        emitGlobalEvent(GlobalEventType::wsConnectStatus, QStringLiteral(R"({"status":1})"));
        QTRY_COMPARE(label->property("text").toString(), QStringLiteral("Connecting"));
        QQuickItem *spinner = spinnerOf(pill);
        QVERIFY(spinner);
        QVERIFY(spinner->isVisible() && !icon->isVisible());
        // The label's colour follows colorFor for the current status code, here the Connecting
        // colour.
        QCOMPARE(label->property("color").value<QColor>(), ConnectionStatusState::colorFor(1));
        // The old pill fades out over the new one's place: two pills from the first change on.
        QCOMPARE(pillsBeside(pill), 2);

        emitGlobalEvent(GlobalEventType::wsConnectStatus,
            QStringLiteral(R"({"status":2,"node":"<b>node-1</b>"})"));
        QTRY_COMPARE(label->property("text").toString(), QStringLiteral("Connected"));
        QTRY_VERIFY(!spinner->isVisible() && icon->isVisible());
        QTRY_COMPARE(pill->opacity(), 1.0); // the new pill has grown in

        // The tip, at the pointer's rest on the pill.
        QVERIFY(!window->findChild<QObject *>(QStringLiteral("connectionToolTip")));
        // The pointer first moves to a corner, so the following move enters the pill from outside.
        QTest::mouseMove(window, QPoint(1, 1));
        QTest::mouseMove(window, pill->mapToScene(QPointF(pill->width() / 2, pill->height() / 2)).toPoint());
        QObject *tip = nullptr;
        QTRY_VERIFY((tip = window->findChild<QObject *>(QStringLiteral("connectionToolTip"))));
        QTRY_VERIFY(tip->property("visible").toBool());
        QObject *tipText = tip->property("contentItem").value<QObject *>();
        QVERIFY(tipText);
        // The node text holds markup, but the tip uses plain text, so the tags show literally and
        // are not rendered.
        QCOMPARE(tipText->property("text").toString(), QStringLiteral("Connected \n<b>node-1</b>"));
        QCOMPARE(tipText->property("textFormat").toInt(), int(Qt::PlainText));
    }
};

QUILLMERE_TEST(TestConnectionStatus)
#include "tst_connectionstatus.moc"
