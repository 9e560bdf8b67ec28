/*
 * Lets a thread sleep in Watch::wait until a watched file changes, another thread calls poke(), or
 * its time runs out. wait() polls up to three descriptors: a process-wide eventfd written by
 * poke(), a second eventfd written by timeMoved() when the core's clock moves, and the inotify
 * descriptor that watch() sets up on the watched files' folders. Without a successful watch() only
 * pokes and time wake it. The deadline is checked both in real time and on the core's clock.
 * seenTime and wakeCount are shared atomics that tests read.
 */
#include "infra/wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "infra/clock.h"

namespace qmcore::wakeup {

namespace {

// The process's one poke, never closed (threads may poke while the process ends).
int pokeFd()
{
    // The static local is made once, even across threads. Because it is nonblocking, clearFd stops
    // at EAGAIN; if eventfd fails, fd is -1 and poke() skips the write.
    static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

void clearFd(int fd)
{
    std::uint64_t count = 0;
    // One read of an eventfd returns and resets its whole counter, so the loop usually runs once
    // and then ends on EAGAIN.
    while (::read(fd, &count, sizeof count) == sizeof count) { }
}

void clearPokes()
{
    clearFd(pokeFd());
}

std::string folderOf(const std::string &path)
{
    // "/a/b" gives "/a", "/b" gives "/", and "b" gives ".".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Written when the core's clock moves: a sleeper then checks its due time on that clock.
int timeFd()
{
    static const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd;
}

std::atomic<std::int64_t> &seenTime()
{
    // Milliseconds on the core's clock. wait() stores it with release and lastSeenTime() reads it
    // with acquire.
    static std::atomic<std::int64_t> ms {0};
    return ms;
}

std::atomic<std::uint64_t> &wakeCount()
{
    static std::atomic<std::uint64_t> count {0};
    return count;
}

} // namespace

std::uint64_t wakes()
{
    return wakeCount().load(std::memory_order_relaxed);
}

void timeMoved()
{
    const std::uint64_t one = 1;
    if (timeFd() >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(timeFd(), &one, sizeof one);
    }
}

std::int64_t lastSeenTime()
{
    return seenTime().load(std::memory_order_acquire);
}

void poke()
{
    const std::uint64_t one = 1;
    if (pokeFd() >= 0) {
        // A full counter still wakes the waiter: the write may fail then.
        [[maybe_unused]] const ssize_t written = ::write(pokeFd(), &one, sizeof one);
    }
}

Watch::Watch() = default;

Watch::~Watch()
{
    if (_notices >= 0)
        ::close(_notices);
}

bool Watch::watch(const std::vector<std::string> &paths, std::string &why)
{
    // Closing the old inotify descriptor drops all its watches. State is reset before anything can
    // fail, so a failure leaves nothing watched.
    if (_notices >= 0)
        ::close(_notices);
    _notices = -1;
    _lost = false;
    _names.clear();
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        why = std::string("inotify: ") + std::strerror(errno);
        return false;
    }
    // Two files in one folder share one watch, but each path's name is kept for matching.
    std::vector<std::string> folders;
    for (const std::string &path : paths) {
        const std::string folder = folderOf(path);
        _names.push_back(nameOf(path));
        if (std::find(folders.begin(), folders.end(), folder) != folders.end())
            continue;
        folders.push_back(folder);
        const std::uint32_t mask = IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO
            | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        if (::inotify_add_watch(fd, folder.c_str(), mask) < 0) {
            why = "inotify on " + folder + ": " + std::strerror(errno);
            ::close(fd);
            // On failure _notices stays -1, so watching() answers false.
            _names.clear();
            return false;
        }
    }
    _notices = fd;
    return true;
}

bool Watch::drainNotices()
{
    bool named = false;
    // The buffer is aligned so it can be read as inotify_event records. Reads go on until the
    // nonblocking read returns 0 or -1.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(_notices, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // Each record is a header followed by len bytes of name padded with NULs, which
            // strnlen strips.
            at += ssize_t(sizeof(inotify_event) + event->len);
            // Lost notices, or the folder itself gone: anything may have changed.
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                named = true;
                // An overflow only means notices were dropped and the watches remain. IN_IGNORED
                // or the folder removed or moved means its watch is gone, so watching() turns
                // false.
                if (!(event->mask & IN_Q_OVERFLOW))
                    _lost = true;
                continue;
            }
            if (event->len == 0)
                continue;
            const std::string name(event->name, ::strnlen(event->name, event->len));
            if (std::find(_names.begin(), _names.end(), name) != _names.end())
                named = true;
        }
    }
    return named;
}

Watch::Woken Watch::wait(std::int64_t timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    // A negative timeout gives an immediate deadline here, but left stays -1 below, so poll waits
    // without a limit.
    const auto deadline
        = Clock::now() + std::chrono::milliseconds(std::max<std::int64_t>(timeoutMs, 0));
    // The same due time on the core's clock, which a test may move faster than real time.
    const std::int64_t dueOnClock = nowMs() + std::max<std::int64_t>(timeoutMs, 0);
    for (;;) {
        // This is stored on every pass, including after a clock move, so a test can see that the
        // sleeper took the new time in.
        seenTime().store(nowMs(), std::memory_order_release);
        int left = -1;
        if (timeoutMs >= 0) {
            // The remaining time is rounded up so poll does not return just short of the deadline.
            // The clamp keeps the value within an int.
            const auto remaining
                = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            left = int(std::clamp<std::int64_t>(remaining, 0, 24LL * 60 * 60 * 1000));
        }
        pollfd fds[3] = {{pokeFd(), POLLIN, 0}, {timeFd(), POLLIN, 0}, {_notices, POLLIN, 0}};
        // When nothing is watched, only the first two entries are polled.
        const int ready = ::poll(fds, _notices >= 0 ? 3 : 2, left);
        // An interrupted poll starts again with the remaining time computed afresh.
        if (ready < 0 && errno == EINTR)
            continue;
        const bool timeMovedOnly = ready > 0 && (fds[1].revents & POLLIN)
            && !(fds[0].revents & POLLIN) && !(_notices >= 0 && (fds[2].revents & POLLIN));
        if (fds[1].revents & POLLIN)
            clearFd(timeFd());
        // Only when a test has set the clock. For example, timeoutMs 5000 at clock 1000 gives
        // dueOnClock 6000; if a test moves the clock to 6000, poll returns with only timeFd ready,
        // dueByClock is true, and the wait ends TimedOut.
        const bool dueByClock = timeoutMs >= 0 && clock::isSet() && nowMs() >= dueOnClock;
        // A clock move short of the due time sleeps on and is not counted as a wake.
        if (timeMovedOnly && !dueByClock)
            continue;
        wakeCount().fetch_add(1, std::memory_order_relaxed);
        // ready 0 means the real-time deadline passed; a failed poll also ends as a timeout.
        if (ready <= 0 || (dueByClock && timeMovedOnly))
            return Woken::TimedOut;
        const bool poked = fds[0].revents & POLLIN;
        // Clearing the counter stops the next wait from returning at once for this same poke.
        if (poked)
            clearPokes();
        // When a watched file changed and a poke came at the same time, Changed wins.
        const bool changed = _notices >= 0 && (fds[2].revents & POLLIN) && drainNotices();
        if (changed)
            return Woken::Changed;
        if (poked)
            return Woken::Poked;
        if (dueByClock)
            return Woken::TimedOut;
        // Notices of other files of the folder: sleep on.
    }
}

} // namespace qmcore::wakeup
