/*
 * Runs a QTcpServer on its own thread. listen() starts the thread and blocks on _ready until
 * serve() has either bound a port or failed. serve then answers each connection from inside exec()
 * until the thread quits. Request heads are appended under _mutex, so requests() can copy them
 * from the test's thread at any time.
 */
#include "CannedHttpServer.h"

#include <QTcpServer>
#include <QTcpSocket>

CannedHttpServer::~CannedHttpServer()
{
    // quit() ends exec() in serve, and wait() joins the thread before the members it uses are
    // destroyed.
    quit();
    wait();
    // What the thread made is let go here after it: the wait is Qt's, which the thread
    // sanitizer cannot see.
    (void)_served.load(std::memory_order_acquire);
}

quint16 CannedHttpServer::listen()
{
    start();
    // serve releases _ready whether or not the bind succeeds, so a failed bind returns 0 here.
    _ready.acquire();
    return _port;
}

QByteArray CannedHttpServer::base() const
{
    return "http://127.0.0.1:" + QByteArray::number(_port.load());
}

std::vector<QByteArray> CannedHttpServer::requests() const
{
    std::lock_guard lock(_mutex);
    return _requests;
}

QByteArray CannedHttpServer::response(
    const QByteArray &status, const QByteArray &headers, const QByteArray &body)
{
    // For example, ("200 OK", "Content-Type: text/plain\r\n", "hi") gives "HTTP/1.1 200
    // OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nhi". Each header must end with
    // "\r\n".
    return "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\n\r\n" + body;
}

void CannedHttpServer::run()
{
    serve();
    // The release pairs with the destructor's acquire load.
    _served.store(true, std::memory_order_release);
}

void CannedHttpServer::serve()
{
    // The server and its sockets live on this thread's stack, so they belong to the server thread.
    QTcpServer server;
    if (server.listen(QHostAddress::LocalHost, 0))
        _port = server.serverPort();
    _ready.release();
    if (!_port)
        return;
    // Bytes from partial reads build up per socket until the blank line that ends the head
    // arrives.
    std::map<QTcpSocket *, QByteArray> buffers;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [&buffers, socket] {
                buffers.erase(socket);
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, &buffers, socket] {
                QByteArray &buffer = buffers[socket];
                buffer += socket->readAll();
                // Only the head is kept. Any bytes after it, such as a body, are dropped by the
                // clear below.
                const qsizetype end = buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer.left(end);
                buffer.clear();
                {
                    std::lock_guard lock(_mutex);
                    _requests.push_back(head);
                }
                // "GET /a?x=1 HTTP/1.1" gives the path "/a?x=1", which must match a key exactly.
                const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
                const QByteArray path = line.size() > 1 ? line[1] : QByteArray();
                const auto it = _responses.find(path);
                // An empty canned response writes nothing and leaves the connection open.
                if (it != _responses.end() && it->second.isEmpty())
                    return;
                socket->write(it != _responses.end()
                        ? it->second
                        : response("404 Not Found", "Content-Type: text/plain\r\n", "none"));
                socket->disconnectFromHost();
            });
        }
    });
    // The lambdas capture locals by reference, which stays valid because exec() returns only after
    // quit().
    exec();
}
