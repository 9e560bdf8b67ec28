#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "infra/reply.h"
#include "quillmere_events.h"

namespace qmcore {
// An event of the socket: Event::<name>, a row of the event table (quillmere_events.inc).
using quillmere::Event;
} // namespace qmcore

namespace qmcore::events {

struct SocketInfo
{
    std::string type;
    std::string address;
    std::string token;
};

// The event socket: a Unix-domain stream socket in a private 0700 directory, serving one client
// at a time. A connection counts once it came from a process of our uid and sent the hello frame
// (0x01, 0x00, length, token) with our token; it then replaces the previous client. Anything else
// is closed, as is a connection whose hello does not arrive in time; when too many wait for
// their hello, the one that waited longest goes. The client's heartbeats and any other frames it
// sends are read and ignored; a frame longer than any the client sends ends its connection.
//
// Directories that ended processes of this user left (nobody listens on their socket) are
// removed when a server starts; the process-wide server's own go at exit and on SIGTERM,
// SIGINT and SIGHUP (where no one else handles the signal).
//
// One writer thread owns the client connection and delivers the queued frames in order. Frames
// queued while no client is connected wait for the next one; beyond the bounds, the oldest go.
// push() never waits for the writer.
class EventServer
{
public:
    struct Options
    {
        std::chrono::milliseconds helloTimeout {2000};
        std::size_t maxQueuedFrames = 10000;
        std::size_t maxQueuedBytes = std::size_t(64) << 20;
        std::size_t maxPendingConnections = 16;
        // Where the private socket directory is made; empty: $XDG_RUNTIME_DIR, $TMPDIR, /tmp,
        // the first whose socket path fits in sun_path.
        std::string baseDir;
    };

    EventServer() : EventServer(Options()) { }
    explicit EventServer(Options options);
    ~EventServer();
    EventServer(const EventServer &) = delete;
    EventServer &operator=(const EventServer &) = delete;

    // Creates the socket and starts the threads; later calls do nothing. Throws
    // std::runtime_error when the socket cannot be made.
    void start();
    bool started() const;
    SocketInfo info() const;

    // Queues the event (split or replaced to fit a frame, see framing::eventBodies).
    void push(Event event, std::string_view payload);

    // Stops the threads, closes every connection and removes the socket and its directory.
    void stop();

    // Removes the socket file and its directory without stopping anything (at process exit).
    void removeSocketFiles() noexcept;

    std::size_t queuedFrames() const;

private:
    struct Connection;
    struct Queued
    {
        std::uint64_t seq;
        std::shared_ptr<const std::string> frame;
    };

    void readerLoop();
    void writerLoop();
    bool writeAll(const std::shared_ptr<Connection> &conn, const std::string &frame);
    void dropClient(const std::shared_ptr<Connection> &conn);
    void makeSocket();

    Options _options;
    mutable std::mutex _mutex;
    std::condition_variable _writerWake;
    std::deque<Queued> _queue;
    std::size_t _queuedBytes = 0;
    std::uint64_t _nextSeq = 1;
    std::shared_ptr<Connection> _client;
    bool _started = false;
    bool _stopping = false;
    int _listenFd = -1;
    int _wakeFd = -1;
    std::string _dir;
    std::string _path;
    std::string _token;
    std::thread _reader;
    std::thread _writer;
};

// The process-wide server of the entry points. It exists from the first use, so events pushed
// before InitPublicC wait in its queue.
EventServer &server();

// Starts the process-wide server (once) and answers its socket information.
SocketInfo start();

// Queues an event on the process-wide server. Safe from any thread; never blocks on the socket.
void push(Event event, std::string_view payload);
void pushJson(Event event, const Json &payload);

// Answers an asynchronous call: apiResponse:{"request_id","service_name","result"}, the result
// being the reply's envelope.
void pushApiResponse(
    const std::string &requestId, const std::string &serviceName, const Reply &reply);

} // namespace qmcore::events
