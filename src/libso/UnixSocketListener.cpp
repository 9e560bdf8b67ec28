/*
 * Keeps one client connection to the core's event socket, over a local socket or TCP, and turns
 * its frames into in-app events. openSocket drops any earlier connection and connects under a
 * ConnectWait with a timeout. It checks a local peer's user, then writes a hello frame with the
 * token. Any failure goes to scheduleReconnect, whose single-shot timer calls openSocket again
 * with the last address. Once connected, readyRead feeds onData, which appends to _receiveBuffer;
 * processBuffer cuts the buffer into length-prefixed frames, and dispatch hands each body to a
 * parser chosen by event type. The _attempt counter marks which attempt is current, so a
 * superseded coroutine only cleans up its own socket.
 */
#include "libso/UnixSocketListener.h"

#include "common/JsonParse.h"
#include "common/RecordError.h"
#include "libso/BridgeLog.h"
#include "libso/CoreText.h"
#include "libso/HandlerAsync.h"
#include "models/Message.h"

#include <QLocalSocket>
#include <QTcpSocket>

#include <coroutine>
#include <optional>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads a payload's JSON from its bytes. Bytes that are not UTF-8 are read with the bad ones
// replaced, as in a text event. Throws the parser's error when allowExceptions is set, else
// answers a discarded value.
Json parsePayload(QByteArrayView payload, bool allowExceptions = true)
{
    const char *begin = payload.data();
    // A failed read here shows up as a discarded value, not an exception; the slower paths below
    // run only in that case.
    Json value = jsonparse::parse(std::string_view(begin, size_t(payload.size())));
    if (!value.is_discarded())
        return value;
    // Invalid UTF-8 is sent through QString, which turns each bad sequence into U+FFFD, and the
    // repaired bytes are parsed again.
    if (!isValidUtf8(std::string_view(begin, size_t(payload.size())))) {
        const QByteArray repaired = QString::fromUtf8(payload).toUtf8();
        return Json::parse(repaired.begin(), repaired.end(), nullptr, allowExceptions);
    }
    // Valid UTF-8 that still failed is parsed again by Json::parse, so that with allowExceptions
    // set the caller gets the parser's own error in place of a bare discarded value.
    return Json::parse(begin, begin + payload.size(), nullptr, allowExceptions);
}

Json parseObject(QByteArrayView payload)
{
    Json value = parsePayload(payload);
    // Valid JSON that is not an object, such as an array or a number, is refused here as a
    // RecordError.
    if (!value.is_object())
        throw RecordError("payload is not a JSON object");
    return value;
}

QVariant parseEventObject(QByteArrayView payload)
{
    return QVariant::fromValue(parseObject(payload));
}

// Never throws: a payload that does not parse, or parses to anything but an object, answers an
// empty object, so groupInviteReceived always carries an object.
QVariant parseObjectOrEmpty(QByteArrayView payload)
{
    Json value = parsePayload(payload, false);
    if (value.is_discarded() || !value.is_object())
        value = Json::object();
    return QVariant::fromValue(value);
}

// A list of messages; an element that cannot be read is left out, the rest arrive.
QVariant parseMessages(QByteArrayView payload)
{
    // A payload that does not parse, or is not an array, throws out of this parser and dispatch
    // logs it; only errors inside single elements are swallowed below.
    const Json value = parsePayload(payload);
    if (!value.is_array())
        throw RecordError("payload is not a JSON array");
    QList<Message> messages;
    messages.reserve(qsizetype(value.size()));
    for (const Json &element : value) {
        // Each element has its own try, so one bad element, e.g. the second of three, leaves a
        // list of two.
        try {
            if (!element.is_object())
                throw RecordError("element is not a JSON object");
            messages.append(Message::fromJson(element));
        } catch (const std::exception &e) {
            qCDebug(lcSocket) << "⚠️ chatMessageNew element skipped:" << e.what();
        }
    }
    return QVariant::fromValue(messages);
}

// Is the process at the other end of a Unix socket run by our user?
bool peerIsOwnUser(qintptr fd)
{
    struct ucred cred
    {
    };
    socklen_t length = sizeof(cred);
    // SO_PEERCRED gives the peer's credentials; a failed query counts as another user, so the
    // attempt fails.
    if (getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::getuid();
}

} // namespace

// What a connection attempt waits for: its socket connected (true) or failed, its time
// ran out, or a newer attempt or stop() cancelled it (false). The socket's signals arrive
// queued, so the attempt never resumes inside the socket's own code; a cancel resumes it
// at once.
struct UnixSocketListener::ConnectWait
{
    explicit ConnectWait(int timeoutMs)
    {
        timer.setSingleShot(true);
        // The timer is only started in Settled::await_suspend, so the timeout counts from the
        // moment the coroutine suspends.
        timer.setInterval(timeoutMs);
        // The timer is the context object, so this and the socket connections below end when the
        // ConnectWait is destroyed with openSocket's frame.
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { settle(false); });
    }
    ConnectWait(const ConnectWait &) = delete;
    ConnectWait &operator=(const ConnectWait &) = delete;

    template<typename Socket> void follow(Socket *socket)
    {
        // Queued, so settle, and the resumed coroutine with it, runs from the event loop after
        // connectToHost or connectToServer has returned, even when the socket reports at once.
        QObject::connect(
            socket, &Socket::connected, &timer, [this] { settle(true); }, Qt::QueuedConnection);
        QObject::connect(
            socket, &Socket::errorOccurred, &timer, [this] { settle(false); },
            Qt::QueuedConnection);
    }

    void settle(bool connected)
    {
        // Only the first outcome counts: a late error after a timeout, or a cancel after a
        // connection, is ignored.
        if (result)
            return;
        result = connected;
        timer.stop();
        // The handle is cleared before resuming, so a second settle cannot resume the same
        // coroutine twice; if nothing is suspended yet, await_ready sees the result instead.
        if (std::coroutine_handle<> waiting = std::exchange(handle, {}))
            waiting.resume();
    }

    // What co_await takes: GCC copies an awaited lvalue, so the state stays here and the
    // awaiter only points at it.
    struct Settled
    {
        ConnectWait *wait;
        bool await_ready() const noexcept { return wait->result.has_value(); }
        void await_suspend(std::coroutine_handle<> waiting)
        {
            wait->handle = waiting;
            wait->timer.start();
        }
        // Reached only once result is set, either through await_ready or after settle resumed the
        // coroutine.
        bool await_resume() const noexcept { return *wait->result; }
    };

    QTimer timer;
    std::coroutine_handle<> handle;
    std::optional<bool> result;
};

UnixSocketListener &UnixSocketListener::instance()
{
    static UnixSocketListener listener;
    return listener;
}

UnixSocketListener::UnixSocketListener()
{
    _reconnectTimer.setSingleShot(true);
    // Each retry reconnects to the last address openSocket was given.
    connect(&_reconnectTimer, &QTimer::timeout, this, [this] { openSocket(_address); });
    // The heartbeat timer is not single-shot, so it fires every heartbeatIntervalMs while it runs.
    connect(&_heartbeatTimer, &QTimer::timeout, this, [this] { sendHeartbeat(); });

    // Types without an entry reach the stream as the payload's text; apiResponse is handled in
    // dispatch before this table is looked at.
    _parsers.insert(GlobalEventType::chatMessageNew, parseMessages);
    for (const auto type : {GlobalEventType::groupInvite,
             GlobalEventType::groupJoinRequest, GlobalEventType::groupJoinApproved,
             GlobalEventType::groupJoinRejected, GlobalEventType::groupJoinedViaLink,
             GlobalEventType::groupJoinRequestProcessed, GlobalEventType::notificationPush,
             GlobalEventType::callIncoming, GlobalEventType::callAccepted,
             GlobalEventType::callRejected, GlobalEventType::callHangup, GlobalEventType::callICE,
             GlobalEventType::forceUpgrade})
        _parsers.insert(type, parseEventObject);
    _parsers.insert(GlobalEventType::groupInviteReceived, parseObjectOrEmpty);
}

QCoro::Task<> UnixSocketListener::start(const Json &socketInfo)
{
    // start is not a coroutine: it checks the information synchronously, so the throws below
    // happen before any state changes, and then returns connectTo's task.
    auto &self = instance();
    auto text = [&](const char *key, const QString &fallback, bool required) {
        const auto it = socketInfo.find(key);
        // A missing key and a JSON null are treated alike: a required key throws, any other takes
        // its fallback, e.g. no type means unix.
        if (it == socketInfo.end() || it->is_null()) {
            if (required)
                throw RecordError(std::string("socket information has no ") + key);
            return fallback;
        }
        if (!it->is_string())
            throw RecordError(std::string("socket information: ") + key + " is not a text");
        return QString::fromStdString(it->get<std::string>());
    };
    if (!socketInfo.is_object())
        throw RecordError("socket information is not an object");
    // A core that could not start says why, in place of an address.
    if (const auto why = socketInfo.find("error"); why != socketInfo.end() && why->is_string())
        throw RecordError(why->get<std::string>());
    const QString mode = text("type", QStringLiteral("unix"), false);
    const QString token = text("token", QString(), false);
    const QString address = text("address", QString(), true);
    // openSocket reads the mode and token from these members, also on every later reconnect.
    self._mode = mode;
    self._token = token;
    return self.connectTo(address);
}

QCoro::Task<> UnixSocketListener::connectTo(QString address)
{
    // A direct connect cancels a pending retry, so the timer cannot start a second attempt over
    // this one.
    _reconnectTimer.stop();
    co_await openSocket(std::move(address));
}

bool UnixSocketListener::isConnected() const
{
    // _socket is a QPointer, so it reads null once the device has been deleted.
    return _socket && _socket->isOpen();
}

void UnixSocketListener::closeSocket()
{
    if (!_socket)
        return;
    QIODevice *old = _socket;
    _socket = nullptr;
    // Connections to this listener are cut before abort, so the close raises no onDone or onError
    // here.
    old->disconnect(this);
    // QIODevice has no abort, so the concrete socket type is found first.
    if (auto *local = qobject_cast<QLocalSocket *>(old))
        local->abort();
    else if (auto *tcp = qobject_cast<QTcpSocket *>(old))
        tcp->abort();
    // A socket still awaited by a superseded attempt is deleted by that attempt.
    if (!old->property("awaited").toBool())
        old->deleteLater();
}

void UnixSocketListener::cancelPendingConnect()
{
    // The pointer is cleared before settle resumes the waiting attempt, so nothing can reach that
    // wait through _pendingConnect afterwards.
    if (ConnectWait *wait = std::exchange(_pendingConnect, nullptr))
        wait->settle(false);
}

quint64 UnixSocketListener::dropConnection()
{
    const quint64 attempt = ++_attempt; // an attempt in flight is superseded and deletes its socket
    closeSocket();
    cancelPendingConnect(); // the superseded attempt returns now
    _heartbeatTimer.stop();
    // Bytes left from the old connection must not be joined to frames of the next one.
    _receiveBuffer.clear();
    return attempt;
}

void UnixSocketListener::stop()
{
    // The retry timer is stopped first, so no reconnect fires after stop().
    _reconnectTimer.stop();
    dropConnection();
}

QCoro::Task<> UnixSocketListener::openSocket(QString address)
{
    // _address is kept even when this attempt fails, so the reconnect timer retries the same
    // address.
    _address = address;
    const quint64 attempt = dropConnection();

    QString failure;
    QTcpSocket *tcp = nullptr;
    QLocalSocket *local = nullptr;
    QString host;
    uint port = 0;
    // Any mode other than "tcp", including the default "unix", uses a local socket.
    if (_mode == QLatin1String("tcp")) {
        // Host and port split at the last colon, so that IPv6 hosts work.
        const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
        bool portOk = false;
        // E.g. "[::1]:8080" splits at index 5 into host "[::1]" and port 8080, and the brackets
        // are then stripped to "::1"; "localhost" with no colon, a port such as "x", or 70000
        // gives a failure and no socket is made.
        port = colon < 0 ? 0 : address.mid(colon + 1).toUInt(&portOk, 10);
        host = colon < 0 ? QString() : address.left(colon);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        if (colon < 0 || !portOk || port > 65535 || host.isEmpty())
            failure = QStringLiteral("invalid TCP address ") + address;
        else
            tcp = new QTcpSocket(this);
    } else {
        local = new QLocalSocket(this);
    }

    if (tcp || local) {
        QIODevice *socket = tcp ? static_cast<QIODevice *>(tcp) : local;
        _socket = socket;
        // "awaited" tells closeSocket not to delete this socket, since this frame still uses it
        // after resuming.
        socket->setProperty("awaited", true);
        ConnectWait wait(connectTimeoutMs);
        // The wait lives in this coroutine's frame; _pendingConnect lets dropConnection settle it
        // early, which ends the suspension at once.
        _pendingConnect = &wait;
        if (tcp) {
            wait.follow(tcp);
            tcp->connectToHost(host, quint16(port));
        } else {
            wait.follow(local);
            local->connectToServer(address);
        }
        ConnectWait::Settled settled {&wait};
        const bool ok = co_await settled;
        // A newer attempt may already have cleared or replaced the pointer, so only this attempt's
        // own wait is cleared.
        if (_pendingConnect == &wait)
            _pendingConnect = nullptr;
        socket->setProperty("awaited", false);
        // A newer openSocket or stop() raised _attempt; _socket now belongs to that attempt or is
        // null, so this attempt only deletes its own socket.
        if (attempt != _attempt) {
            socket->deleteLater(); // superseded by a newer attempt
            co_return;
        }
        if (!ok)
            failure = socket->errorString();
        else if (local && !peerIsOwnUser(local->socketDescriptor()))
            failure = QStringLiteral("the socket is not served by this user");
    }

    if (failure.isEmpty()) {
        const QByteArray token = _token.toUtf8();
        // The length field has two bytes, so 65535 is the largest token it can state.
        if (token.size() > 0xFFFF) {
            failure = QStringLiteral("token longer than 65535 bytes");
        } else {
            // Hello frame: type 0x01, a zero byte, then the token length big-endian; a 300-byte
            // token gives 01 00 01 2C followed by the token bytes, and an empty token sends the
            // header alone.
            const char header[4]
                = {0x01, 0x00, char((token.size() >> 8) & 0xFF), char(token.size() & 0xFF)};
            if (_socket->write(header, 4) != 4
                || (!token.isEmpty() && _socket->write(token) != token.size()))
                failure = _socket->errorString();
        }
    }
    if (!failure.isEmpty()) {
        scheduleReconnect(QStringLiteral("Connect failed: ") + failure);
        co_return;
    }

    qCDebug(lcSocket).noquote() << "🔌 Unix socket connected:" << address;
    // These handlers are connected only after the hello, so signals raised while connecting go to
    // the ConnectWait alone.
    connect(_socket, &QIODevice::readyRead, this, &UnixSocketListener::onData);
    if (auto *local = qobject_cast<QLocalSocket *>(_socket.data())) {
        connect(local, &QLocalSocket::errorOccurred, this,
            [this, local](QLocalSocket::LocalSocketError error) {
                // A close by the peer is a normal end and anything else an error; both lead to
                // scheduleReconnect.
                if (error == QLocalSocket::PeerClosedError)
                    onDone();
                else
                    onError(local->errorString());
            });
        connect(local, &QLocalSocket::disconnected, this, &UnixSocketListener::onDone);
    } else if (auto *tcp = qobject_cast<QTcpSocket *>(_socket.data())) {
        connect(
            tcp, &QTcpSocket::errorOccurred, this, [this, tcp](QAbstractSocket::SocketError error) {
                if (error == QAbstractSocket::RemoteHostClosedError)
                    onDone();
                else
                    onError(tcp->errorString());
            });
        connect(tcp, &QTcpSocket::disconnected, this, &UnixSocketListener::onDone);
    }
    ++_connectionCount;
    startHeartbeat();
    emit connected();
    // Bytes that came with the connection.
    if (_socket->bytesAvailable() > 0)
        onData();
}

void UnixSocketListener::startHeartbeat()
{
    // Stopping first restarts the interval, so the first heartbeat comes a full interval after
    // each connection.
    _heartbeatTimer.stop();
    _heartbeatTimer.start(heartbeatIntervalMs);
}

void UnixSocketListener::sendHeartbeat()
{
    if (!_socket)
        return;
    // Heartbeat frame: type 0x03 with length zero, so no body follows.
    static const char heartbeat[4] = {0x03, 0x00, 0x00, 0x00};
    // A short or failed write ends this connection and schedules a retry.
    if (_socket->write(heartbeat, 4) != 4) {
        const QString error = _socket->errorString();
        qCDebug(lcSocket).noquote() << "🔌 Heartbeat write failed:" << error;
        _heartbeatTimer.stop();
        scheduleReconnect(QStringLiteral("Heartbeat failed: ") + error);
    }
}

void UnixSocketListener::scheduleReconnect(const QString &reason)
{
    qCDebug(lcSocket).noquote() << "🔌" << reason + QStringLiteral(". Reconnecting in 1s...");
    _heartbeatTimer.stop();
    closeSocket();
    _receiveBuffer.clear();
    // Restarting replaces any retry already pending, so failures in a row leave only one reconnect
    // waiting.
    _reconnectTimer.stop();
    _reconnectTimer.start(reconnectDelayMs);
    emit reconnectScheduled(reason);
}

void UnixSocketListener::onData()
{
    // Guards a call made after the socket was closed, such as the direct call at the end of
    // openSocket.
    if (!_socket)
        return;
    const QByteArray bytes = _socket->readAll();
    qCDebug(lcSocket) << "🔌 socket.listen received" << bytes.size() << "bytes";
    _receiveBuffer.append(bytes);
    processBuffer();
}

void UnixSocketListener::onError(const QString &error)
{
    scheduleReconnect(QStringLiteral("Socket error: ") + error);
}

void UnixSocketListener::onDone()
{
    if (!_socket)
        return; // a close of our own
    scheduleReconnect(QStringLiteral("Connection closed by remote"));
}

void UnixSocketListener::processBuffer()
{
    qsizetype offset = 0;
    // Read as unsigned, so length bytes above 127 do not turn negative.
    const auto *bytes = reinterpret_cast<const unsigned char *>(_receiveBuffer.constData());
    while (_receiveBuffer.size() - offset >= 4) {
        // Each frame has a four-byte header with the body length big-endian in bytes 2 and 3;
        // bytes 0 and 1 are not read here. E.g. header 01 00 00 05 plus five body bytes gives
        // total 9.
        const qsizetype length = (qsizetype(bytes[offset + 2]) << 8) | bytes[offset + 3];
        const qsizetype total = length + 4;
        // An incomplete frame stays in the buffer until a later onData brings the rest.
        if (_receiveBuffer.size() - offset < total)
            break;
        try {
            dispatch(QByteArrayView(_receiveBuffer.constData() + offset + 4, length));
        } catch (const std::exception &e) {
            qCDebug(lcSocket) << "❌ Failed to decode frame body:" << e.what();
        }
        offset += total;
    }
    // Consumed frames are removed in one step after the loop, so the bytes pointer stays valid
    // while the loop runs.
    if (offset > 0)
        _receiveBuffer.remove(0, offset);
}

void UnixSocketListener::dispatch(QByteArrayView body)
{
    // A zero-length frame carries nothing and is dropped.
    if (body.isEmpty())
        return;
    // The event name runs up to the first colon and the payload is the rest, e.g.
    // "callHangup:{...}", so the payload may itself hold colons.
    const qsizetype colon = body.indexOf(':');
    if (colon < 0) {
        qCDebug(lcSocket) << "⚠️ Received malformed message without a colon," << body.size()
                          << "bytes";
        return;
    }
    const QByteArrayView payload = body.sliced(colon + 1);
    const QString name = QString::fromUtf8(body.first(colon));
    // A "stop" frame is ignored here and never reaches the event stream.
    if (name == QLatin1String("stop"))
        return;
    const auto type = globalEventTypeFromName(name);
    if (!type) {
        // Not an event of the table this client was built with: a core of another version.
        qCWarning(lcSocket).noquote() << "⚠️ Unknown event code:" << name.left(64);
        return;
    }
    // Events that only the client makes are never taken from the socket.
    if (isClientOnlyEvent(*type)) {
        qCDebug(lcSocket).noquote() << "⚠️ Client event refused from the socket:" << name;
        return;
    }
    try {
        // The answer of an asynchronous call goes to the call that waits for it.
        if (*type == GlobalEventType::apiResponse) {
            HandlerAsync::handleApiResponse(parseObject(payload));
            return;
        }
        const auto parser = _parsers.constFind(*type);
        // A type with no parser gets the payload as text; a parser that throws is caught below,
        // and the event is logged and dropped.
        QVariant data = parser != _parsers.constEnd() ? (*parser)(payload)
                                                      : QVariant(QString::fromUtf8(payload));
        emitGlobalEvent(*type, std::move(data));
    } catch (const std::exception &e) {
        qCDebug(lcSocket).noquote() << "❌ Dispatch error for" << name << ":" << e.what();
    }
}
