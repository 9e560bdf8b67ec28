#pragma once

#include "common/GlobalEvent.h"
#include "common/Json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>

class QIODevice;

// The client end of the core's event socket: hello with the token, heartbeats,
// frame reassembly, dispatch onto the in-app event stream, and reconnection
// after every failure until stop(). Frames are read as UTF-8 bytes; an
// apiResponse goes straight to its waiting call (HandlerAsync), never onto the stream.
class UnixSocketListener : public QObject
{
    Q_OBJECT
public:
    static UnixSocketListener &instance();

    // Reads type/address/token from the socket information and makes the first
    // attempt; completes when that attempt has connected or scheduled a retry.
    // Throws RecordError, before anything else happens, when address is missing
    // or a field is not a text.
    static QCoro::Task<> start(const Json &socketInfo);

    // Ends the connection and the reconnection loop: no timer stays, and an attempt still
    // connecting ends at once (its coroutine returns), so nothing is left suspended when
    // the program ends. The owner calls it at shutdown; a later start() begins again.
    void stop();

    // The frame reader and the dispatch, public for tests.
    void processBuffer();
    void dispatch(QByteArrayView body);

    // Timing, settable by tests (milliseconds).
    int heartbeatIntervalMs = 5000;
    int reconnectDelayMs = 1000;
    int connectTimeoutMs = 5000;

    bool isConnected() const;
    bool isReconnectPending() const { return _reconnectTimer.isActive(); }
    int connectionCount() const { return _connectionCount; }

    using Parser = std::function<QVariant(QByteArrayView)>;

signals:
    // For tests and diagnostics: a connection was made (hello written).
    void connected();
    // A reconnection was scheduled, with its reason.
    void reconnectScheduled(const QString &reason);

private:
    struct ConnectWait;

    UnixSocketListener();

    QCoro::Task<> connectTo(QString address);
    QCoro::Task<> openSocket(QString address);
    void closeSocket();
    void cancelPendingConnect();
    // Closes the socket and ends the attempt in flight; answers the new attempt's number.
    quint64 dropConnection();
    void startHeartbeat();
    void sendHeartbeat();
    void scheduleReconnect(const QString &reason);
    void onData();
    void onError(const QString &error);
    void onDone();

    QString _mode;
    QString _token;
    QString _address;
    QPointer<QIODevice> _socket;
    QTimer _heartbeatTimer;
    QTimer _reconnectTimer;
    QByteArray _receiveBuffer;
    QHash<GlobalEventType, Parser> _parsers;
    quint64 _attempt = 0;
    // What the attempt in flight waits on, if one does.
    ConnectWait *_pendingConnect = nullptr;
    int _connectionCount = 0;
};
