/*
 * Runs the event socket: a Unix stream socket in a fresh 0700 "qm-XXXXXX" directory, to which one
 * client at a time connects, proves itself with a hello carrying a random token, and then receives
 * event frames. A reader thread polls an eventfd, the listening socket, the current client and the
 * connections still owing their hello; a writer thread sends frames from a queue that push() fills
 * and trims. Both threads and the pushers share _client, _queue and _stopping under _mutex.
 * start() must come before frames flow, and stop() joins both threads and removes the socket
 * files, as do signal handlers and an atexit hook.
 */
#include "events/events.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "events/framing.h"
#include "infra/jsonout.h"
#include "infra/log.h"
#include "infra/text.h"

namespace qmcore::events {

namespace {

using Clock = std::chrono::steady_clock;

// The random secret's size; the client must echo the token's hex text, so tokenSize in readerLoop
// is that text's length, not this count.
constexpr std::size_t kTokenBytes = 32;
// The client sends a hello and heartbeats, nothing longer: a larger frame ends its connection.
constexpr std::size_t kMaxClientFrameBody = 1024;
// What one round reads from the client at most, so that a flood cannot hold up the rest.
constexpr std::size_t kClientReadBudget = 64 * 1024;
// A socket directory younger than this may belong to a server that is still starting.
constexpr std::time_t kStaleAfterSeconds = 60;

// Includes the terminating NUL, so a path fits only when path.size() + 1 is at most this.
std::size_t sunPathCapacity()
{
    return sizeof(sockaddr_un::sun_path);
}

// A configured base is the only candidate; otherwise XDG_RUNTIME_DIR and TMPDIR when set and
// non-empty, in that order, and /tmp always last.
std::vector<std::string> socketBaseCandidates(const std::string &configured)
{
    if (!configured.empty())
        return {configured};
    std::vector<std::string> out;
    for (const char *name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const char *value = std::getenv(name);
        if (value && *value)
            out.emplace_back(value);
    }
    out.emplace_back("/tmp");
    return out;
}

std::string errnoText(const char *what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// Whether a process listens on the socket at path (or might: anything but a refusal counts).
bool isListening(const std::string &path)
{
    // When no socket can be made, the answer is "listening", so that the cleanup keeps the
    // directory rather than removing a live one.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Only ECONNREFUSED proves nobody listens; a non-blocking connect that is still in progress
    // counts as listening.
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        && errno == ECONNREFUSED;
    ::close(fd);
    return !refused;
}

// Removes what ended processes of this user left under base: directories "qm-XXXXXX" of ours,
// older than a minute, holding nothing or only an "ev" socket that nobody listens on.
void removeStaleSocketDirs(const std::string &base)
{
    DIR *listing = ::opendir(base.c_str());
    if (!listing)
        return;
    const uid_t me = ::geteuid();
    const std::time_t now = std::time(nullptr);
    std::size_t removed = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        // Nine characters: "qm-" plus the six that mkdtemp puts in place of XXXXXX.
        if (name.size() != 9 || name.substr(0, 3) != "qm-")
            continue;
        const std::string dir = base + "/" + std::string(name);
        struct stat info
        {
        };
        // lstat keeps symlinks from being followed; the entry must be a real directory owned by
        // the effective user and unchanged for at least 60 seconds.
        if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != me
            || now - info.st_mtime < kStaleAfterSeconds)
            continue;
        bool onlySocket = true;
        if (DIR *inside = ::opendir(dir.c_str())) {
            while (const dirent *item = ::readdir(inside)) {
                const std::string_view itemName = item->d_name;
                if (itemName != "." && itemName != ".." && itemName != "ev")
                    onlySocket = false;
            }
            ::closedir(inside);
        } else {
            // A directory that cannot be listed is left alone.
            continue;
        }
        if (!onlySocket)
            continue;
        const std::string socketPath = dir + "/ev";
        // With no "ev" entry the empty directory is simply removed; an "ev" that is not our
        // socket, or that still answers, keeps the directory.
        if (::lstat(socketPath.c_str(), &info) == 0) {
            if (!S_ISSOCK(info.st_mode) || info.st_uid != me || isListening(socketPath))
                continue;
            ::unlink(socketPath.c_str());
        }
        // rmdir fails if something was added since the listing, and the directory then stays.
        if (::rmdir(dir.c_str()) == 0)
            ++removed;
    }
    ::closedir(listing);
    if (removed > 0)
        debugLog("removed %zu stale event socket director%s under %s", removed,
            removed == 1 ? "y" : "ies", base.c_str());
}

// The process-wide socket's files, for removal when a signal ends the process.
char gSignalSocketPath[sizeof(sockaddr_un::sun_path)];
// Fixed buffers because a signal handler cannot allocate; an empty first byte means nothing is to
// be removed.
char gSignalSocketDir[sizeof(sockaddr_un::sun_path)];

// Uses only unlink, rmdir and raise, which are async-signal-safe.
extern "C" void removeSocketOnSignal(int signal)
{
    if (gSignalSocketPath[0])
        ::unlink(gSignalSocketPath);
    if (gSignalSocketDir[0])
        ::rmdir(gSignalSocketDir);
    // The handler was reset on entry: the signal now ends the process as it would have.
    ::raise(signal);
}

// Removes the socket files on SIGTERM, SIGINT and SIGHUP, for each that nobody else handles.
void removeSocketFilesOnSignals(const std::string &path, const std::string &dir)
{
    // Paths too long for the buffers get no handlers at all, rather than truncated ones.
    if (path.size() >= sizeof gSignalSocketPath || dir.size() >= sizeof gSignalSocketDir)
        return;
    std::memcpy(gSignalSocketDir, dir.c_str(), dir.size() + 1);
    std::memcpy(gSignalSocketPath, path.c_str(), path.size() + 1);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction current
        {
        };
        // A signal with any handler already in place, or set to be ignored (not SIG_DFL), is left
        // as it is.
        if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0
            || current.sa_handler != SIG_DFL)
            continue;
        struct sigaction handler
        {
        };
        handler.sa_handler = removeSocketOnSignal;
        // SA_RESETHAND restores the default action on entry, which is what lets raise() in the
        // handler end the process.
        handler.sa_flags = SA_RESETHAND;
        sigemptyset(&handler.sa_mask);
        ::sigaction(signal, &handler, nullptr);
    }
}

} // namespace

// Shared by the reader thread, the writer thread and _client; the descriptor is closed only by the
// destructor, so another thread never sends on a number that has been closed and reused.
struct EventServer::Connection
{
    explicit Connection(int descriptor) : fd(descriptor) { }
    ~Connection() { ::close(fd); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Ends both directions at once; the descriptor is closed when the last holder lets go.
    void hangUp() const { ::shutdown(fd, SHUT_RDWR); }

    // Reads what is available, at most maxBytes of it; false when the peer closed or the
    // connection failed.
    bool readAvailable(std::size_t maxBytes)
    {
        std::array<char, 4096> chunk;
        while (maxBytes > 0) {
            const ssize_t n
                = ::recv(fd, chunk.data(), std::min(chunk.size(), maxBytes), MSG_DONTWAIT);
            if (n > 0) {
                input.append(chunk.data(), std::size_t(n));
                maxBytes -= std::size_t(n);
                continue;
            }
            if (n == 0)
                return false;
            if (errno == EINTR)
                continue;
            // EAGAIN means the socket is drained for now but still open; any other error ends the
            // connection.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        return true;
    }

    int fd;
    std::string input;
    Clock::time_point deadline;
};

EventServer::EventServer(Options options) : _options(std::move(options)) { }

EventServer::~EventServer()
{
    stop();
}

bool EventServer::started() const
{
    std::lock_guard lock(_mutex);
    return _started;
}

SocketInfo EventServer::info() const
{
    std::lock_guard lock(_mutex);
    return {"unix", _path, _token};
}

std::size_t EventServer::queuedFrames() const
{
    std::lock_guard lock(_mutex);
    return _queue.size();
}

// Tries the candidate bases in order and keeps the first where mkdtemp succeeds, clearing stale
// directories under each base it visits; lastError reports the last failure when none works.
void EventServer::makeSocket()
{
    _dir.clear();
    _path.clear();
    std::string lastError = "no directory for the event socket";
    for (const std::string &base : socketBaseCandidates(_options.baseDir)) {
        std::string pattern = base;
        while (pattern.size() > 1 && pattern.back() == '/')
            pattern.pop_back();
        removeStaleSocketDirs(pattern);
        pattern += "/qm-XXXXXX";
        // The socket path is the pattern plus "/ev" and a NUL; with Linux's 108-byte sun_path the
        // pattern may be at most 104 characters.
        if (pattern.size() + 3 >= sunPathCapacity()) {
            lastError = "socket path under " + base + " is too long";
            continue;
        }
        // mkdtemp needs a writable, NUL-terminated buffer and rewrites the Xs in place.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) {
            lastError = errnoText(("cannot create a directory under " + base).c_str());
            continue;
        }
        _dir = buffer.data();
        _path = _dir + "/ev";
        break;
    }
    if (_path.empty())
        throw std::runtime_error(lastError);

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        const std::string error = errnoText("socket");
        // The directory made above is removed, so a failed start leaves nothing behind.
        removeSocketFiles();
        throw std::runtime_error(error);
    }
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, _path.c_str(), _path.size() + 1);
    // The socket is limited to its owner on top of the 0700 directory; a failure in any of the
    // three steps undoes all.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::chmod(_path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
        const std::string error = errnoText("cannot listen on the event socket");
        ::close(fd);
        removeSocketFiles();
        throw std::runtime_error(error);
    }
    _listenFd = fd;
}

// Idempotent under _mutex; each start makes a new token, and the raw secret is wiped once its hex
// text exists.
void EventServer::start()
{
    std::lock_guard lock(_mutex);
    if (_started)
        return;
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    std::array<unsigned char, kTokenBytes> secret;
    randombytes_buf(secret.data(), secret.size());
    _token = toHex(secret);
    sodium_memzero(secret.data(), secret.size());

    makeSocket();
    // The eventfd is how stop() wakes the reader out of poll().
    _wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (_wakeFd < 0) {
        const std::string error = errnoText("eventfd");
        ::close(_listenFd);
        _listenFd = -1;
        removeSocketFiles();
        throw std::runtime_error(error);
    }
    // stop() leaves _stopping true, so it is reset before the threads start; they block on _mutex
    // until this method returns.
    _stopping = false;
    _reader = std::thread([this] { readerLoop(); });
    _writer = std::thread([this] { writerLoop(); });
    _started = true;
    debugLog("event socket listening at %s", _path.c_str());
}

// Hanging up the client makes a blocked writeAll fail, the condition variable wakes the writer and
// the eventfd wakes the reader; only after both are joined are the descriptors closed and the
// files removed.
void EventServer::stop()
{
    {
        std::lock_guard lock(_mutex);
        if (!_started)
            return;
        _stopping = true;
        if (_client)
            _client->hangUp();
    }
    _writerWake.notify_all();
    const std::uint64_t one = 1;
    // Adding 1 to the eventfd counter makes it readable for the reader's poll.
    [[maybe_unused]] const ssize_t ignored = ::write(_wakeFd, &one, sizeof one);
    if (_reader.joinable())
        _reader.join();
    if (_writer.joinable())
        _writer.join();
    std::lock_guard lock(_mutex);
    _client.reset();
    ::close(_listenFd);
    ::close(_wakeFd);
    _listenFd = _wakeFd = -1;
    removeSocketFiles();
    _started = false;
}

// noexcept because the atexit hook calls it.
void EventServer::removeSocketFiles() noexcept
{
    if (!_path.empty())
        ::unlink(_path.c_str());
    if (!_dir.empty())
        ::rmdir(_dir.c_str());
}

// framing::eventBodies may split the payload into several bodies or drop it, explaining why in
// dropped; each body becomes one Event frame with its own sequence number.
void EventServer::push(Event event, std::string_view payload)
{
    std::string dropped;
    std::vector<std::string> bodies = framing::eventBodies(event, payload, &dropped);
    if (!dropped.empty()) {
        debugLog("event %s (%zu bytes): %s", quillmere::eventtable::nameOf(event), payload.size(),
            dropped.c_str());
    }
    if (bodies.empty())
        return;
    std::size_t trimmed = 0;
    {
        std::lock_guard lock(_mutex);
        for (const std::string &body : bodies) {
            // Frames are shared and immutable so the writer can send one without holding _mutex or
            // copying it.
            auto frame = std::make_shared<const std::string>(framing::encode(framing::Event, body));
            _queuedBytes += frame->size();
            _queue.push_back({_nextSeq++, std::move(frame)});
        }
        // Trims oldest-first until both limits hold; with maxQueuedFrames 3, three queued and one
        // pushed, the oldest goes. A single frame larger than maxQueuedBytes is itself dropped,
        // leaving the queue empty.
        while (!_queue.empty()
            && (_queue.size() > _options.maxQueuedFrames
                || _queuedBytes > _options.maxQueuedBytes)) {
            _queuedBytes -= _queue.front().frame->size();
            _queue.pop_front();
            ++trimmed;
        }
    }
    if (trimmed > 0)
        debugLog("event queue full: %zu oldest frame(s) dropped", trimmed);
    _writerWake.notify_one();
}

// Clears _client only if it is still this connection, so a newer client installed meanwhile stays.
void EventServer::dropClient(const std::shared_ptr<Connection> &conn)
{
    {
        std::lock_guard lock(_mutex);
        if (_client == conn)
            _client.reset();
    }
    conn->hangUp();
}

// Non-blocking sends; on a full socket it rechecks, under _mutex, that it should keep going, then
// waits up to 250 ms for room, so stop() or a client change is noticed within that time.
bool EventServer::writeAll(const std::shared_ptr<Connection> &conn, const std::string &frame)
{
    std::size_t offset = 0;
    while (offset < frame.size()) {
        const ssize_t n = ::send(
            conn->fd, frame.data() + offset, frame.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            offset += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            {
                std::lock_guard lock(_mutex);
                if (_stopping || _client != conn)
                    return false;
            }
            pollfd waitFor {conn->fd, POLLOUT, 0};
            ::poll(&waitFor, 1, 250);
            continue;
        }
        return false;
    }
    return true;
}

// Copies the client and the head frame, then sends without the lock so push() and the reader are
// never held up by a slow client.
void EventServer::writerLoop()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        _writerWake.wait(lock, [this] { return _stopping || (_client && !_queue.empty()); });
        if (_stopping)
            return;
        const std::shared_ptr<Connection> conn = _client;
        const Queued head = _queue.front();
        lock.unlock();
        const bool written = writeAll(conn, *head.frame);
        lock.lock();
        if (written) {
            // push() may have trimmed the head during the send; the sequence check pops only the
            // frame that was written. Example: seq 7 sent while trimming made 9 the front, so
            // nothing is popped.
            if (!_queue.empty() && _queue.front().seq == head.seq) {
                _queuedBytes -= head.frame->size();
                _queue.pop_front();
            }
        } else {
            // The frame stays at the head for the next client.
            if (_client == conn)
                _client.reset();
            // The hangup also wakes the reader's poll on this client, which then drops it there
            // too.
            conn->hangUp();
        }
    }
}

// pending and client are owned by this thread alone; _client is the shared copy the writer reads.
void EventServer::readerLoop()
{
    std::vector<std::shared_ptr<Connection>> pending;
    std::shared_ptr<Connection> client;
    const std::size_t tokenSize = _token.size();

    // Skips the whole frames the client sent (heartbeats and anything else), keeping a partial
    // one; false when a frame is larger than any the client sends.
    const auto consumeClientInput = [](Connection &conn) {
        std::size_t at = 0;
        bool fits = true;
        // A frame is a 4-byte header with a big-endian 16-bit body length in bytes 2 and 3: bytes
        // 0x01 0x00 there mean a 256-byte body.
        while (conn.input.size() - at >= 4) {
            const std::size_t length
                = (std::size_t(static_cast<unsigned char>(conn.input[at + 2])) << 8)
                | static_cast<unsigned char>(conn.input[at + 3]);
            if (length > kMaxClientFrameBody) {
                fits = false;
                break;
            }
            if (conn.input.size() - at < 4 + length)
                break;
            at += 4 + length;
        }
        conn.input.erase(0, at);
        return fits;
    };

    // Reads and skips the client's frames, in chunks, so that its input stays within one
    // frame and one chunk; false when the client is to go.
    const auto serveClient = [&](Connection &conn) {
        // At most 64 KiB per round in 4 KiB reads, consuming after each read so input never holds
        // more than one partial frame and one chunk.
        for (std::size_t budget = kClientReadBudget; budget > 0;) {
            const std::size_t want = std::min<std::size_t>(4096, budget);
            const std::size_t before = conn.input.size();
            const bool open = conn.readAvailable(want);
            const std::size_t got = conn.input.size() - before;
            if (!consumeClientInput(conn)) {
                debugLog("event client sent a frame larger than %zu bytes", kMaxClientFrameBody);
                return false;
            }
            if (!open)
                return false;
            // A short read means the socket is drained for now.
            if (got < want)
                break; // nothing more for now
            budget -= got;
        }
        return true;
    };

    enum class Hello { Waiting, Accepted, Refused };
    const auto checkHello = [&](Connection &conn) {
        if (conn.input.size() < 4)
            return Hello::Waiting;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(conn.input[i]); };
        // The first frame must be of Hello type with a zero second byte and a length equal to the
        // token's, else it is refused before the body arrives.
        if (byte(0) != framing::Hello || byte(1) != 0)
            return Hello::Refused;
        const std::size_t length = (std::size_t(byte(2)) << 8) | byte(3);
        if (length != tokenSize)
            return Hello::Refused;
        if (conn.input.size() < 4 + length)
            return Hello::Waiting;
        // sodium_memcmp compares in constant time.
        const bool same = sodium_memcmp(conn.input.data() + 4, _token.data(), tokenSize) == 0;
        // Bytes after the hello remain in input, to be consumed by promote().
        conn.input.erase(0, 4 + length);
        return same ? Hello::Accepted : Hello::Refused;
    };

    // Installs the new client under _mutex, wakes the writer for frames already queued, and hangs
    // up the previous client outside the lock.
    const auto promote = [&](const std::shared_ptr<Connection> &conn) {
        std::shared_ptr<Connection> previous;
        {
            std::lock_guard lock(_mutex);
            previous = std::move(_client);
            _client = conn;
        }
        _writerWake.notify_one();
        if (previous)
            previous->hangUp();
        client = conn;
        if (!consumeClientInput(*client)) {
            debugLog("event client sent a frame larger than %zu bytes", kMaxClientFrameBody);
            dropClient(client);
            client.reset();
            return;
        }
        debugLog("event client connected");
    };

    const auto acceptAll = [&] {
        for (;;) {
            // Accepts until the queue of incoming connections is empty (EAGAIN) or accept fails.
            const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            auto conn = std::make_shared<Connection>(fd);
            ucred peer {};
            socklen_t size = sizeof peer;
            // A connection from another user is dropped here; its Connection destructor closes the
            // descriptor.
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0
                || peer.uid != ::geteuid()) {
                debugLog("event socket: connection from another user refused");
                continue;
            }
            // The oldest waiter is hung up and erased, and its descriptor closes with the last
            // reference.
            if (pending.size() >= _options.maxPendingConnections) {
                // A client says hello at once: the connection that waited longest makes room,
                // so that silent ones cannot keep the client out.
                debugLog("event socket: too many connections waiting for their hello");
                pending.front()->hangUp();
                pending.erase(pending.begin());
            }
            conn->deadline = Clock::now() + _options.helloTimeout;
            pending.push_back(std::move(conn));
        }
    };

    std::vector<pollfd> fds;
    for (;;) {
        {
            std::lock_guard lock(_mutex);
            if (_stopping)
                return;
        }
        fds.clear();
        fds.push_back({_wakeFd, POLLIN, 0});
        fds.push_back({_listenFd, POLLIN, 0});
        if (client)
            fds.push_back({client->fd, POLLIN, 0});
        const std::size_t firstPending = fds.size();
        for (const auto &conn : pending)
            fds.push_back({conn->fd, POLLIN, 0});

        // With no pending connections poll waits without limit; otherwise until the nearest
        // deadline, rounded up and never negative: deadlines 120 ms and 40 ms away give 40.
        int timeout = -1;
        const auto now = Clock::now();
        for (const auto &conn : pending) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(conn->deadline - now);
            const int ms = int(std::max<std::int64_t>(0, left.count()));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        // Any poll failure other than an interrupt ends the reader thread.
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return;

        // Reading resets the eventfd counter, so it does not stay readable and spin the loop.
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] const ssize_t ignored = ::read(_wakeFd, &count, sizeof count);
        }
        // fds[2] is the client's slot only when a client existed as fds was built; promote() runs
        // later, so the slot and client agree within the round.
        if (client && (fds[2].revents != 0)) {
            if (!serveClient(*client) || (fds[2].revents & (POLLERR | POLLNVAL))) {
                dropClient(client);
                client.reset();
                debugLog("event client disconnected");
            }
        }

        std::vector<std::shared_ptr<Connection>> stillPending;
        std::shared_ptr<Connection> accepted;
        const auto checked = Clock::now();
        // pending is unchanged since fds was built, so slot firstPending + i belongs to
        // pending[i].
        for (std::size_t i = 0; i < pending.size(); ++i) {
            const auto &conn = pending[i];
            const short events = fds[firstPending + i].revents;
            bool open = true;
            // No more than the hello: the rest waits in the socket until it counts as a client.
            const std::size_t helloSize = 4 + tokenSize;
            // Reads only up to the hello's size, so anything beyond it stays in the socket until
            // the connection is promoted.
            if (events != 0 && conn->input.size() < helloSize)
                open = conn->readAvailable(helloSize - conn->input.size());
            const Hello hello = checkHello(*conn);
            if (hello == Hello::Accepted) {
                // The newest good hello wins; an earlier one in the same round is let go.
                if (accepted)
                    accepted->hangUp();
                accepted = conn;
            } else if (hello == Hello::Refused) {
                debugLog("event socket: hello refused");
            } else if (!open || (events & (POLLHUP | POLLERR | POLLNVAL))) {
                // Closed before its hello was complete.
            } else if (checked >= conn->deadline) {
                debugLog("event socket: no hello in time");
            } else {
                stillPending.push_back(conn);
            }
        }
        // Connections not kept are released here, and their descriptors close unless held as
        // accepted.
        pending = std::move(stillPending);
        if (accepted)
            promote(accepted);

        // Accepting comes last, so new connections join the poll set and get their deadlines from
        // the next round.
        if (fds[1].revents & POLLIN)
            acceptAll();
    }
}

// Created once and never destroyed; the atexit hook still removes the socket files at exit.
EventServer &server()
{
    // Never destroyed: worker threads may still push while the process exits.
    static EventServer *instance = [] {
        auto *created = new EventServer();
        std::atexit([] { server().removeSocketFiles(); });
        return created;
    }();
    return *instance;
}

SocketInfo start()
{
    EventServer &events = server();
    // Signal handlers are installed only by the first start; the directory is the address up to
    // its last '/'.
    const bool first = !events.started();
    events.start();
    const SocketInfo info = events.info();
    if (first)
        removeSocketFilesOnSignals(info.address, info.address.substr(0, info.address.rfind('/')));
    return info;
}

void push(Event event, std::string_view payload)
{
    server().push(event, payload);
}

void pushJson(Event event, const Json &payload)
{
    server().push(event, dumpJson(payload));
}

void pushApiResponse(
    const std::string &requestId, const std::string &serviceName, const Reply &reply)
{
    // The reply's envelope text goes in unquoted as the "result" value, so it must already be
    // JSON; the 48 reserved bytes cover the fixed keys and punctuation.
    const std::string result = reply.envelopeText();
    std::string payload;
    payload.reserve(result.size() + requestId.size() + serviceName.size() + 48);
    payload += "{\"request_id\":";
    appendJsonString(payload, requestId);
    payload += ",\"service_name\":";
    appendJsonString(payload, serviceName);
    payload += ",\"result\":";
    payload += result;
    payload += '}';
    server().push(Event::apiResponse, payload);
}

} // namespace qmcore::events
