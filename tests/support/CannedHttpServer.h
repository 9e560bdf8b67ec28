#pragma once

#include <atomic>
#include <map>
#include <mutex>

#include <QByteArray>
#include <QSemaphore>
#include <QThread>

// A tiny HTTP server on 127.0.0.1, on a thread of its own: it answers each request with the
// canned response (status line, headers and body, as raw bytes) of its path, or a 404, and
// then closes the connection. An empty response means no answer at all.
class CannedHttpServer : public QThread
{
public:
    explicit CannedHttpServer(std::map<QByteArray, QByteArray> responses)
        : _responses(std::move(responses))
    { }
    ~CannedHttpServer() override;

    // Starts the thread and waits until it listens; the port, or 0 when it cannot listen.
    quint16 listen();
    QByteArray base() const;
    // The request heads received so far, in order.
    std::vector<QByteArray> requests() const;

    static QByteArray response(
        const QByteArray &status, const QByteArray &headers, const QByteArray &body);

protected:
    void run() override;

private:
    void serve();

    const std::map<QByteArray, QByteArray> _responses;
    QSemaphore _ready;
    // Written by the server thread before _ready is released (atomic: the semaphore is Qt's,
    // which the thread sanitizer cannot see).
    std::atomic<quint16> _port {0};
    // Set when the thread has served, for the destructor to order itself after.
    std::atomic<bool> _served {false};
    mutable std::mutex _mutex;
    std::vector<QByteArray> _requests;
};
