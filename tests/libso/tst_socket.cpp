/*
 * Tests UnixSocketListener, the process-wide client that connects to the core over a local socket
 * or TCP. It sends a hello carrying a token, then heartbeats, and reads length-prefixed frames
 * whose "name:payload" bodies become GlobalEvents, or, for apiResponse, complete a pending
 * HandlerAsync call. The class runs its own QLocalServer at a temporary path and keeps every
 * accepted connection in peers. connectListener can therefore return the server end of the newest
 * connection, so a test can read what the listener sent or write frames to it. The listener is a
 * singleton, so its state and connection carry from test to test, and each new start replaces the
 * previous connection.
 */
#include "FakeHandler.h"
#include "common/GlobalEvent.h"
#include "common/RecordError.h"
#include "libso/HandlerAsync.h"
#include "libso/UnixSocketListener.h"
#include "models/Message.h"

#include <QLocalServer>
#include <QLoggingCategory>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include "TestRegistry.h"

namespace {

// Builds a frame the way the tests send it: bytes 0x02 and 0x00, then the body length as two bytes
// with the high byte first, then the body. For example, "toastGeneral:a" is 14 bytes, giving 02 00
// 00 0E. Only lengths up to 65535 fit.
QByteArray frame(const QByteArray &body)
{
    QByteArray f;
    f.append(char(0x02));
    f.append(char(0x00));
    f.append(char((body.size() >> 8) & 0xFF));
    f.append(char(body.size() & 0xFF));
    return f + body;
}

// Collects the events that reach the stream.
struct Collector
{
    // Filled only after the Collector is constructed; anything published earlier is not in it.
    QList<GlobalEvent> events;
    GlobalEventSubscription sub = listenGlobalEvents([this](const GlobalEvent &e) { events << e; });
};

QString payloadText(const GlobalEvent &e)
{
    // Toast events carry text, so this is the part after the first colon.
    return e.data.toString();
}

} // namespace

class TestSocket : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Plays the core's end of the socket.
    QLocalServer server;
    // Accepted connections in order. Nothing is ever removed, so last() is the newest.
    QList<QLocalSocket *> peers;
    UnixSocketListener &listener = UnixSocketListener::instance();

    QString path() const { return dir.path() + QStringLiteral("/s"); }

    // Defaults to token "tok".
    Json info(const QString &token = QStringLiteral("tok")) const
    {
        return Json {
            {"type", "unix"}, {"address", path().toStdString()}, {"token", token.toStdString()}};
    }

    // Starts the listener and returns the server end of its connection.
    QLocalSocket *connectListener(const Json &socketInfo)
    {
        // Counting first lets the wait detect the one new connection, even though older ones stay
        // in peers.
        const int before = int(peers.size());
        QCoro::waitFor(UnixSocketListener::start(socketInfo));
        // Returns null if no new connection arrives within 2 s. Callers QVERIFY the pointer.
        if (!QTest::qWaitFor([&] { return peers.size() > before; }, 2000))
            return nullptr;
        return peers.last();
    }

    QByteArray readExactly(QLocalSocket *s, int n)
    {
        QByteArray got;
        const bool complete = QTest::qWaitFor(
            [&] {
                // Asks only for the bytes still missing, so anything past n stays in the socket
                // for the next call. For n = 4 after 3 bytes, it asks for 1.
                got += s->read(n - got.size());
                return got.size() >= n;
            },
            2000);
        Q_UNUSED(complete); // the caller compares what arrived
        return got;
    }

private slots:
    void initTestCase()
    {
        // The server must listen before any start, or the listener finds nobody at the path.
        QVERIFY(server.listen(path()));
        connect(&server, &QLocalServer::newConnection, this, [this] {
            // Drains every pending connection, since one signal can stand for several.
            while (QLocalSocket *s = server.nextPendingConnection())
                peers << s;
        });
        // Short timings keep heartbeat, retry and connect waits inside the default QTRY timeout.
        listener.heartbeatIntervalMs = 40;
        listener.reconnectDelayMs = 20;
        listener.connectTimeoutMs = 500;
    }

    // The listener is the program's own; what a test leaves connecting ends here.
    void cleanupTestCase() { listener.stop(); }

    void helloCarriesTheToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QByteArray>("header");
        // The hello is 0x01, 0x00, then the token's UTF-8 length as two bytes with the high byte
        // first, then the token: "abc" gives 00 03, and 300 bytes give 01 2C (300 = 256 + 44).
        QTest::newRow("empty token") << QString() << QByteArray("\x01\x00\x00\x00", 4);
        QTest::newRow("short") << QStringLiteral("abc") << QByteArray("\x01\x00\x00\x03", 4);
        QTest::newRow("300 bytes")
            << QString(300, QLatin1Char('t')) << QByteArray("\x01\x00\x01\x2C", 4);
        // "é" is one QChar but two UTF-8 bytes, so the length is 2.
        QTest::newRow("non-ASCII counts bytes")
            << QStringLiteral("é") << QByteArray("\x01\x00\x00\x02", 4);
    }
    void helloCarriesTheToken()
    {
        QFETCH(QString, token);
        QFETCH(QByteArray, header);
        QLocalSocket *peer = connectListener(info(token));
        QVERIFY(peer);
        const QByteArray expected = header + token.toUtf8();
        QCOMPARE(readExactly(peer, int(expected.size())), expected);
    }

    void heartbeatsFollowTheHello()
    {
        QLocalSocket *peer = connectListener(info(QString()));
        QVERIFY(peer);
        // After the empty hello come heartbeats of 0x03 with zero length; reading two shows they
        // repeat.
        QCOMPARE(readExactly(peer, 4), QByteArray("\x01\x00\x00\x00", 4));
        QCOMPARE(readExactly(peer, 4), QByteArray("\x03\x00\x00\x00", 4));
        QCOMPARE(readExactly(peer, 4), QByteArray("\x03\x00\x00\x00", 4));
    }

    void framesAreReassembled_data()
    {
        QTest::addColumn<QList<int>>("cuts");
        QTest::newRow("all at once") << QList<int> {};
        // The cut falls after byte 25. Each "toastGeneral:x" frame is 4 + 14 = 18 bytes, so the
        // first frame arrives whole, then the second frame's header and 3 body bytes.
        QTest::newRow("two frames and a half, then the rest") << QList<int> {2 * 9 + 4 + 3};
        // -1 is a marker that the test expands into a cut after every byte.
        QTest::newRow("one byte at a time") << QList<int> {-1};
        // Cuts at 2 and 5 split the first header, then the start of the first body.
        QTest::newRow("header split") << QList<int> {2, 5};
    }
    void framesAreReassembled()
    {
        QFETCH(QList<int>, cuts);
        QLocalSocket *peer = connectListener(info());
        QVERIFY(peer);
        Collector c;
        // The empty body has no colon and publishes nothing; "toastGeneral:" publishes an empty
        // text. So five frames give four events.
        const QByteArray stream = frame("toastGeneral:a") + frame("toastGeneral:b")
            + frame("toastGeneral:c") + frame("") + frame("toastGeneral:");
        QList<int> points;
        if (cuts == QList<int> {-1}) {
            for (int i = 1; i < stream.size(); ++i)
                points << i;
        } else {
            points = cuts;
        }
        int from = 0;
        // The stream's end is added as the last cut, so the remainder is always written.
        points << int(stream.size());
        for (const int to : points) {
            peer->write(stream.mid(from, to - from));
            peer->flush();
            QTest::qWait(2); // each piece is read on its own
            from = to;
        }
        QTRY_COMPARE(c.events.size(), 4);
        QStringList got;
        for (const auto &e : c.events)
            got << payloadText(e);
        QCOMPARE(got, (QStringList {"a", "b", "c", ""}));
    }

    void dispatchRules_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("type"); // "" when nothing is published
        QTest::addColumn<QString>("payload"); // text form of what is published
        QTest::newRow("colons inside the payload stay")
            << QByteArray("toastGeneral:a:b:c") << "toastGeneral"
            << "a:b:c";
        QTest::newRow("empty payload") << QByteArray("conversationUpdate:") << "conversationUpdate"
                                       << "";
        // A body with no colon has no name and is dropped.
        QTest::newRow("no colon is malformed") << QByteArray("stop") << ""
                                               << "";
        // stop is a known name that the listener never publishes.
        QTest::newRow("stop is ignored") << QByteArray("stop:now") << ""
                                         << "";
        QTest::newRow("unknown name") << QByteArray("nope:x") << ""
                                      << "";
        // Name matching is case-sensitive.
        QTest::newRow("names compare exactly") << QByteArray("ToastGeneral:x") << ""
                                               << "";
        // Events with a map payload are parsed as JSON and compared by their dump.
        QTest::newRow("map event with JSON object")
            << QByteArray(R"(forceUpgrade:{"latest_version":"2"})") << "forceUpgrade"
            << R"({"latest_version":"2"})";
        QTest::newRow("map event with bad JSON is dropped")
            << QByteArray("groupInvite:notjson") << ""
            << "";
        QTest::newRow("map event with an array is dropped") << QByteArray("callICE:[1]") << ""
                                                            << "";
        // groupInviteReceived differs from other map events: unparsable JSON becomes an empty map
        // instead of dropping the event.
        QTest::newRow("invite received with bad JSON is an empty map")
            << QByteArray("groupInviteReceived:notjson") << "groupInviteReceived"
            << "{}";
        // wsConnectStatus is published as its raw text, even though it looks like JSON.
        QTest::newRow("wsConnectStatus keeps its text")
            << QByteArray(R"(wsConnectStatus:{"status":1})") << "wsConnectStatus"
            << R"({"status":1})";
        QTest::newRow("client-only events are refused") << QByteArray("pushRightPanel:x") << ""
                                                        << "";
        QTest::newRow("appResumed from the socket is refused") << QByteArray("appResumed:") << ""
                                                               << "";
        // chatMessageNew needs a JSON array; an object drops the event.
        QTest::newRow("messages must be a list") << QByteArray("chatMessageNew:{}") << ""
                                                 << "";
        // Byte 0xFF becomes U+FFFD, whose UTF-8 form is EF BF BD.
        QTest::newRow("invalid UTF-8 is replaced") << QByteArray("toastGeneral:a\xFF"
                                                                 "b")
                                                   << "toastGeneral"
                                                   << QString::fromUtf8("a\xEF\xBF\xBD"
                                                                        "b");
        QTest::newRow("invalid UTF-8 in a map event is replaced")
            << QByteArray("forceUpgrade:{\"latest_version\":\"2\xFF\"}") << "forceUpgrade"
            << QString::fromUtf8("{\"latest_version\":\"2\xEF\xBF\xBD\"}");
        // apiResponse frames go only to HandlerAsync, and here no request matches, so nothing is
        // published.
        QTest::newRow("an answer to a call is not published")
            << QByteArray(R"(apiResponse:{"request_id":"nobody","result":{"code":0}})") << ""
            << "";
    }
    void dispatchRules()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, type);
        QFETCH(QString, payload);
        Collector c;
        // Calls dispatch directly, without any socket.
        listener.dispatch(body);
        QCoreApplication::sendPostedEvents(); // every queued event has been delivered
        if (type.isEmpty()) {
            QCOMPARE(c.events.size(), 0);
            return;
        }
        QCOMPARE(c.events.size(), 1);
        QCOMPARE(globalEventTypeName(c.events[0].type), type);
        const QVariant &d = c.events[0].data;
        // Map events hold Json in the QVariant and are compared by dump(); everything else is
        // compared by toString(). Both canConvert and the exact userType must match for the Json
        // branch.
        const QString text = d.canConvert<Json>() && d.userType() == qMetaTypeId<Json>()
            ? QString::fromStdString(d.value<Json>().dump())
            : d.toString();
        QCOMPARE(text, payload);
    }

    // A name outside the event table (a core of another version) is told under the
    // listener's category and published as nothing.
    void unknownNamesAreWarned_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name");
        QTest::newRow("unknown") << QByteArray("nope:x") << "nope";
        QTest::newRow("another case") << QByteArray("ChatMessageNew:[]") << "ChatMessageNew";
        // An empty name is unknown too, so the warning ends right after "code: ".
        QTest::newRow("empty name") << QByteArray(":x") << "";
    }
    void unknownNamesAreWarned()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        Collector c;
        // The pattern is anchored at the end and escapes the name, so the warning must end with
        // exactly this name.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("Unknown event code: ")
                + QRegularExpression::escape(name) + u'$'));
        listener.dispatch(body);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(c.events.size(), 0);
    }

    // The answer of an asynchronous call reaches the call from the socket, whoever listens
    // on the in-app stream.
    void answerFrameCompletesItsCall_data()
    {
        QTest::addColumn<bool>("streamListened");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("nobody on the stream")
            << false << QByteArray(R"({"code":0,"message":"","data":7})")
            << QByteArray(R"({"code":0,"message":"","data":7})");
        QTest::newRow("a listener on the stream sees nothing")
            << true << QByteArray(R"({"code":409,"message":"not yet","data":null})")
            << QByteArray(R"({"code":409,"message":"not yet","data":null})");
        QTest::newRow("invalid UTF-8 in the answer is replaced")
            << false << QByteArray("{\"code\":0,\"message\":\"a\xFF\"}")
            << QByteArray("{\"code\":0,\"message\":\"a\xEF\xBF\xBD\"}");
        // A result that is not an object does not reach the caller. The call completes with code
        // 100000 and a message naming the service from service_name.
        QTest::newRow("a result that is no object is a bridge failure")
            << false << QByteArray("[1]")
            << QByteArray(R"({"code":100000,"message":"Invalid response format: svc","data":null})");
    }
    void answerFrameCompletesItsCall()
    {
        QFETCH(bool, streamListened);
        QFETCH(QByteArray, result);
        QFETCH(QByteArray, expected);
        FakeHandler fake;
        // The frame below answers "req-1", the id this test expects the fake to give the call.
        setHandler(&fake);
        QLocalSocket *peer = connectListener(info());
        QVERIFY(peer);
        std::optional<Collector> stream;
        if (streamListened)
            stream.emplace();
        auto call = HandlerAsync::callAsync(nameOf(M::Kv::get), QStringLiteral("{}"));
        // The call is pending before the answer is written, so the frame finds a waiting request.
        QCOMPARE(HandlerAsync::pendingCount(), 1);
        peer->write(frame(R"(apiResponse:{"request_id":"req-1","service_name":"svc","result":)"
            + result + "}"));
        peer->flush();
        // waitFor runs the event loop, which lets the listener read the frame and complete the
        // call.
        const Json answer = QCoro::waitFor(std::move(call));
        // Removed before the comparisons, because a failing QCOMPARE returns early and would leave
        // this stack object installed.
        setHandler(nullptr);
        QCOMPARE(QByteArray::fromStdString(answer.dump()), expected);
        QCOMPARE(HandlerAsync::pendingCount(), 0);
        if (stream) {
            QCoreApplication::sendPostedEvents(); // every queued event has been delivered
            QCOMPARE(stream->events.size(), 0);
        }
    }

    // An answer that no call waits for is dropped with a diagnostic line; the calls that do
    // wait go on waiting.
    void answerForNoCallIsDropped()
    {
        FakeHandler fake;
        setHandler(&fake);
        // Turns on the listener's debug category so the stray-answer line is logged and
        // ignoreMessage can match it. It is reset before the comparisons.
        QLoggingCategory::setFilterRules(QStringLiteral("quillmere.bridge.debug=true"));
        QLocalSocket *peer = connectListener(info());
        QVERIFY(peer);
        Collector stream;
        auto call = HandlerAsync::callAsync(nameOf(M::Kv::get), QStringLiteral("{}"));
        // Must be set up before the write, since the line is logged while the frame is read.
        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression(QStringLiteral("No pending request for: req-unknown$")));
        peer->write(frame(R"(apiResponse:{"request_id":"req-unknown","result":{"code":0}})"));
        peer->flush();
        QTest::qWait(20); // the stray answer is read, and changes nothing
        // The real call is still pending; the stray answer neither completed nor removed it.
        QCOMPARE(HandlerAsync::pendingCount(), 1);
        QCOMPARE(stream.events.size(), 0);
        peer->write(frame(R"(apiResponse:{"request_id":"req-1","result":{"code":0,"data":1}})"));
        peer->flush();
        const Json answer = QCoro::waitFor(std::move(call));
        // Restored before the final compare, which would return early on failure.
        QLoggingCategory::setFilterRules(QString());
        setHandler(nullptr);
        QCOMPARE(answer.value("data", 0), 1);
    }

    void messageListKeepsTheReadableMessages()
    {
        Collector c;
        const QByteArray good
            = R"({"sender_id":"u1","chat_id":"c1","chat_type":"P","client_message_id":"m1","content":"hi","content_type":"text","timestamp":1700000000000})";
        // The array holds one readable message, one with a float timestamp and a bare number. Only
        // the first survives, and the event is still published.
        listener.dispatch("chatMessageNew:[" + good + ",{\"timestamp\":1.5},7]");
        QTRY_COMPARE(c.events.size(), 1);
        const auto messages = c.events[0].data.value<QList<Message>>();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].clientMessageId, QStringLiteral("m1"));
    }

    void reconnectsAfterTheCoreCloses()
    {
        QLocalSocket *peer = connectListener(info());
        QVERIFY(peer);
        // Both counts are taken before the hang-up so exactly one new connection can be detected.
        const int count = listener.connectionCount();
        const int before = int(peers.size());
        // A half frame left over from the old connection must not be glued to the new stream.
        peer->write(frame("toastGeneral:lost").left(6));
        peer->flush();
        QTest::qWait(5); // the half frame reaches the listener before the hang-up
        peer->disconnectFromServer();
        QTRY_VERIFY(peers.size() > before);
        // connectionCount grows by one for each established connection.
        QTRY_COMPARE(listener.connectionCount(), count + 1);
        Collector c;
        // If the partial frame were still buffered, these bytes would be read as its rest, and
        // "fresh" would not arrive as its own event.
        peers.last()->write(frame("toastGeneral:fresh"));
        QTRY_COMPARE(c.events.size(), 1);
        QCOMPARE(payloadText(c.events[0]), QStringLiteral("fresh"));
    }

    void reconnectsWhenTheServerComesBack()
    {
        QLocalSocket *peer = connectListener(info());
        QVERIFY(peer);
        QSignalSpy retries(&listener, &UnixSocketListener::reconnectScheduled);
        // Closing the server first leaves nobody at the path, so attempts keep failing and a retry
        // is scheduled every 20 ms.
        server.close();
        peer->abort();
        QTRY_VERIFY(retries.size() >= 2); // it keeps trying while nobody listens
        const int before = int(peers.size());
        // Listening again on the same path lets the next retry succeed.
        QVERIFY(server.listen(path()));
        QTRY_VERIFY(peers.size() > before);
        QTRY_VERIFY(listener.isConnected());
    }

    void secondStartLeavesOneConnection()
    {
        QLocalSocket *first = connectListener(info());
        QVERIFY(first);
        // A second start while the first connection is still up.
        QLocalSocket *second = connectListener(info());
        QVERIFY(second);
        QTRY_COMPARE(first->state(), QLocalSocket::UnconnectedState);
        QCOMPARE(second->state(), QLocalSocket::ConnectedState);
        QTest::qWait(50); // no reconnection is scheduled afterwards either
        QVERIFY(!listener.isReconnectPending());
        QCOMPARE(second->state(), QLocalSocket::ConnectedState);
    }

    void badTcpAddressesRetry_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("no port") << "localhost";
        QTest::newRow("port not a number") << "localhost:http";
        QTest::newRow("nobody listening") << "127.0.0.1:1";
    }
    void badTcpAddressesRetry()
    {
        QFETCH(QString, address);
        QSignalSpy retries(&listener, &UnixSocketListener::reconnectScheduled);
        QCoro::waitFor(
            UnixSocketListener::start(Json {{"type", "tcp"}, {"address", address.toStdString()}}));
        QTRY_VERIFY(retries.size() >= 3);
        // For every kind of bad address, the first retry's reason starts with "Connect failed: ".
        QVERIFY(retries.first().first().toString().startsWith(QStringLiteral("Connect failed: ")));
    }

    void tcpSplitsAtTheLastColon_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("IPv4") << "127.0.0.1";
        QTest::newRow("IPv6 in brackets") << "[::1]";
    }
    void tcpSplitsAtTheLastColon()
    {
        QFETCH(QString, host);
        QTcpServer tcp;
        // An IPv6 host binds to ::1, anything else to 127.0.0.1. The bracketed host stays in the
        // address, so host and port come out only if the split is at the last colon.
        const QHostAddress bind(host.startsWith(QLatin1Char('[')) ? QHostAddress::LocalHostIPv6
                                                                  : QHostAddress::LocalHost);
        // Skips rather than fails when this loopback family is not available.
        if (!tcp.listen(bind))
            QSKIP("loopback address not available");
        QCoro::waitFor(UnixSocketListener::start(Json {{"type", "tcp"},
            {"address", QStringLiteral("%1:%2").arg(host).arg(tcp.serverPort()).toStdString()},
            {"token", "k"}}));
        QTRY_VERIFY(tcp.hasPendingConnections());
        QTcpSocket *peer = tcp.nextPendingConnection();
        QTRY_VERIFY(peer->bytesAvailable() >= 5);
        // The hello for token "k" is 01 00, then length 00 01, then "k".
        QCOMPARE(peer->read(5), QByteArray("\x01\x00\x00\x01k", 5));
        QVERIFY(listener.isConnected());
    }

    void stopEndsTheLoop_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::newRow("an attempt still connecting") << "connecting";
        QTest::newRow("connected") << "connected";
        QTest::newRow("waiting to retry") << "retrying";
    }
    void stopEndsTheLoop()
    {
        QFETCH(QString, phase);
        // Holds the start task without awaiting it.
        std::optional<QCoro::Task<>> attempt;
        QLocalSocket *peer = nullptr;
        if (phase == QLatin1String("connecting")) {
            // Not waited for: the attempt is still suspended when stop() comes.
            attempt = UnixSocketListener::start(info());
            // Not ready means the attempt is still suspended in its connect.
            QVERIFY(!attempt->isReady());
        } else if (phase == QLatin1String("connected")) {
            peer = connectListener(info());
            QVERIFY(peer);
            QVERIFY(listener.isConnected());
        } else {
            QSignalSpy retries(&listener, &UnixSocketListener::reconnectScheduled);
            Json nobody = info();
            // Nothing listens at this path, so the attempt fails and a retry is scheduled.
            nobody["address"] = (dir.path() + QStringLiteral("/nobody")).toStdString();
            QCoro::waitFor(UnixSocketListener::start(nobody));
            QTRY_VERIFY(retries.size() >= 1);
            QVERIFY(listener.isReconnectPending());
        }
        const int count = listener.connectionCount();
        // The spies are made after setup, so they count only what happens after stop().
        QSignalSpy retries(&listener, &UnixSocketListener::reconnectScheduled);
        QSignalSpy connections(&listener, &UnixSocketListener::connected);

        listener.stop();
        if (attempt)
            QVERIFY(attempt->isReady()); // returned at once, nothing left suspended
        QVERIFY(!listener.isConnected());
        QVERIFY(!listener.isReconnectPending());
        if (peer)
            QTRY_COMPARE(peer->state(), QLocalSocket::UnconnectedState);
        QTest::qWait(100); // five retry delays: none is scheduled meanwhile
        QCOMPARE(retries.size(), 0);
        QCOMPARE(connections.size(), 0);
        // The count is unchanged, so no connection was made after stop.
        QCOMPARE(listener.connectionCount(), count);

        // A later start begins again.
        QVERIFY(connectListener(info()));
        QTRY_VERIFY(listener.isConnected());
    }

    void socketInformationIsChecked_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("no address") << R"({"type":"unix","token":"x"})";
        QTest::newRow("address not text") << R"({"address":5})";
        QTest::newRow("token not text") << R"({"address":"/x","token":1})";
        QTest::newRow("type not text") << R"({"address":"/x","type":true})";
    }
    void socketInformationIsChecked()
    {
        QFETCH(QString, json);
        // The exception must come from the start() call itself, without awaiting the returned
        // task.
        QVERIFY_THROWS_EXCEPTION(
            RecordError, UnixSocketListener::start(Json::parse(json.toStdString())));
    }
};

QUILLMERE_TEST(TestSocket)
#include "tst_socket.moc"
