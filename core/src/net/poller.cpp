// The poller: one thread that follows the open account's mailbox (see inbox.h). It sleeps until
// the network directory changes, timed work falls due or a safety read is due; without change
// notices it reads at a fixed interval.

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "account/session.h"
#include "events/events.h"
#include "infra/log.h"
#include "infra/text.h"
#include "infra/wakeup.h"
#include "infra/wording.h"
#include "net/inbox.h"
#include "net/linkstatus.h"
#include "net/network.h"

namespace qmcore::inbox {

namespace {

// With change notices: a read of the mailbox whatever they say, this often.
constexpr std::int64_t kSafetyReadMs = 5000;
// After a change notice, looks again this much later, one after another: a commit becomes
// visible to readers a moment after the write that gave the notice, later on a busy machine.
// Never more than the fixed interval apart, for a quarter of a second after the last notice.
constexpr std::int64_t kFollowUpMs[] = {1, 2, 4, 8, 15, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20};
// Without change notices: the interval unless $QUILLMERE_NET_POLL_MS sets one.
constexpr std::int64_t kDefaultPollMs = 20;

struct LinkState
{
    std::mutex mutex;
    Link link;
};

LinkState &linkState()
{
    static auto *state = new LinkState;
    return *state;
}

// The poller's wakes while it reads at an interval (a Watch counts its own).
std::atomic<std::uint64_t> &intervalWakes()
{
    static std::atomic<std::uint64_t> count {0};
    return count;
}

// Records the state of the link and pushes "wsConnectStatus" when it changed.
void setLink(int status, const std::string &error, const std::string &node)
{
    LinkState &state = linkState();
    {
        std::lock_guard lock(state.mutex);
        if (state.link.status == status && state.link.error == error && state.link.node == node)
            return;
        state.link = {status, error, node};
    }
    Json payload = Json::object();
    payload["status"] = status;
    payload["errMsg"] = error;
    payload["node"] = node;
    events::push(Event::wsConnectStatus, dumpJson(payload));
}

// The writes that failed, by side, until one there works again.
struct WriteFaults
{
    struct Fault
    {
        bool set = false;
        std::string message;
        StoreFault kind = StoreFault::other;
    };
    std::mutex mutex;
    Fault device;
    Fault network;
    Fault &of(Side side) { return side == Side::device ? device : network; }
};

WriteFaults &writeFaults()
{
    static auto *faults = new WriteFaults;
    return *faults;
}

// How often the poller tries a write while one failed.
constexpr std::chrono::milliseconds kWriteTryEvery {1000};

bool writeFaultPending()
{
    WriteFaults &faults = writeFaults();
    std::lock_guard lock(faults.mutex);
    return faults.device.set || faults.network.set;
}

// The state a read that worked leaves the link in: a fault of the device's own data first, then
// one of the network directory's writes, else Connected.
// Set under the faults' lock, so that a fault reported meanwhile is never written over.
void setLinkAfterRead(const std::string &node)
{
    WriteFaults &faults = writeFaults();
    std::lock_guard lock(faults.mutex);
    if (faults.device.set)
        setLink(kLocalDataFault, faults.device.message, node);
    else if (faults.network.set)
        setLink(Failed, faults.network.message, node);
    else
        setLink(Connected, "", node);
}

// The state with no account followed: Closed, unless the device's store was found damaged (and
// the account closed for it), which stays the reason until an account is followed again.
void setLinkClosed()
{
    WriteFaults &faults = writeFaults();
    std::lock_guard lock(faults.mutex);
    if (faults.device.set && faults.device.kind == StoreFault::damaged)
        setLink(kLocalDataFault, faults.device.message, "");
    else
        setLink(Closed, "", "");
}

// A write that changes nothing (the schema's version, written again as it is), in the store's
// own transaction: whether the store takes writes again. Without waitForLocks a store that
// another connection holds is tried without waiting for it, so the poller's reads go on.
bool takesWrites(Database &db, bool waitForLocks)
{
    const auto lock = db.lock();
    bool works = false;
    try {
        if (!waitForLocks)
            db.exec("PRAGMA busy_timeout = 0");
        db.transaction([&] {
            std::int64_t version = 0;
            {
                Statement query = db.prepare("PRAGMA user_version");
                if (query.step())
                    version = query.integer(0);
            }
            db.exec(("PRAGMA user_version=" + std::to_string(version)).c_str());
        });
        works = true;
    } catch (const std::exception &e) {
        debugLog("write try on %s: %s", db.path().c_str(), e.what());
    }
    if (!waitForLocks) {
        try {
            db.exec("PRAGMA busy_timeout = 5000");
        } catch (const std::exception &e) {
            debugLog("write try on %s: %s", db.path().c_str(), e.what());
        }
    }
    return works;
}

// Tries a write on each side whose writes failed: a damaged store stays damaged until it is
// opened again, anything else is over once a write works.
void tryWrites(const session::Account &account)
{
    bool device = false;
    bool network = false;
    bool networkBusy = false;
    {
        WriteFaults &faults = writeFaults();
        std::lock_guard lock(faults.mutex);
        device = faults.device.set && faults.device.kind != StoreFault::damaged;
        network = faults.network.set;
        networkBusy = faults.network.kind == StoreFault::busy;
    }
    if (device && takesWrites(*account.db, true))
        reportWriteWorks(Side::device);
    if (network && takesWrites(*account.netPoll, !networkBusy))
        reportWriteWorks(Side::network);
}

// The interval $QUILLMERE_NET_POLL_MS sets, when it sets one.
std::optional<std::int64_t> pollInterval()
{
    const char *env = std::getenv("QUILLMERE_NET_POLL_MS");
    if (env && *env) {
        const long value = std::strtol(env, nullptr, 10);
        if (value >= 1 && value <= 60000)
            return value;
    }
    return std::nullopt;
}

bool noticesTurnedOff()
{
    const char *env = std::getenv("QUILLMERE_NET_WATCH");
    return env && std::strcmp(env, "off") == 0;
}

// The app-config file's identity: modification time and size.
std::pair<std::int64_t, std::int64_t> configStamp(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0)
        return {-1, -1};
    return {std::int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
        std::int64_t(info.st_size)};
}

// Whether the account is still the open one (a rotated pre-key replaces the object, not its
// stores), and not being deleted.
bool isCurrent(const std::shared_ptr<const session::Account> &account)
{
    const std::shared_ptr<const session::Account> current = session::accountOrNull();
    return current && current->db == account->db && !account->holders->closing();
}

class Poller
{
public:
    void run();

private:
    // Starts following the network directory: change notices on it, or a fixed interval.
    void follow(const std::string &networkDir);
    // How long the next sleep may last, in ms.
    std::int64_t nextTimeout() const;
    // One turn with the account open.
    void turn(const std::shared_ptr<const session::Account> &account, bool fullRead);
    void checkAppConfig();

    const std::optional<std::int64_t> _fixedInterval = pollInterval();
    wakeup::Watch _watch;
    std::string _networkDir;
    // Reading at a fixed interval: set from the start by $QUILLMERE_NET_POLL_MS, else when the
    // directory gives no change notices.
    bool _polling = _fixedInterval.has_value();
    std::int64_t _every = _fixedInterval.value_or(kDefaultPollMs);
    std::size_t _followUp = std::size(kFollowUpMs);
    // The account followed last, never kept open here: the thread holds an account only while
    // it holds the poll lock (see pause()), so the one that replaces or closes it is its last
    // owner.
    std::weak_ptr<const session::Account> _watched;
    bool _following = false;
    std::int64_t _dataVersion = -1;
    std::pair<std::int64_t, std::int64_t> _stamp {-1, -1};
    std::optional<Json> _lastForced;
    std::uint64_t _tick = 0;
    std::chrono::steady_clock::time_point _lastWriteTry {};
};

void Poller::follow(const std::string &networkDir)
{
    _networkDir = networkDir;
    _followUp = std::size(kFollowUpMs);
    std::string why;
    if (_fixedInterval) {
        debugLog("mailbox: reading every %lld ms ($QUILLMERE_NET_POLL_MS)",
            static_cast<long long>(_every));
        return;
    }
    if (noticesTurnedOff()) {
        why = "change notices are turned off ($QUILLMERE_NET_WATCH)";
    } else {
        const std::string db = net::databasePath(networkDir);
        if (_watch.watch({db, db + "-wal", net::appConfigPath(networkDir)}, why)) {
            _polling = false;
            debugLog("mailbox: woken by changes to the network directory");
            return;
        }
    }
    _polling = true;
    debugLog("mailbox: no change notices (%s); reading every %lld ms", why.c_str(),
        static_cast<long long>(_every));
}

std::int64_t Poller::nextTimeout() const
{
    if (_polling)
        return _every;
    if (!_following)
        return kSafetyReadMs;
    std::int64_t timeout = kSafetyReadMs;
    if (writeFaultPending())
        timeout = kWriteTryEvery.count();
    if (_followUp < std::size(kFollowUpMs))
        timeout = kFollowUpMs[_followUp];
    const std::int64_t due = inbox::nextDue();
    if (due != std::numeric_limits<std::int64_t>::max())
        timeout = std::clamp<std::int64_t>(due - nowMs(), 0, timeout);
    return timeout;
}

void Poller::checkAppConfig()
{
    const auto now = configStamp(net::appConfigPath(_networkDir));
    if (now == _stamp)
        return;
    _stamp = now;
    events::push(Event::refreshAppConfig, "");
    // Each forceUpgrade opens a dialog: the same demand is told once.
    std::optional<Json> forced;
    try {
        forced = inbox::forcedUpgrade(_networkDir);
    } catch (const std::exception &e) {
        debugLog("app-config: %s", e.what());
    }
    if (forced && forced != _lastForced)
        events::push(Event::forceUpgrade, dumpJson(*forced));
    _lastForced = forced;
}

void Poller::turn(const std::shared_ptr<const session::Account> &account, bool fullRead)
{
    const bool same
        = _following && !_watched.owner_before(account) && !account.owner_before(_watched);
    // A new directory, or notices that stopped coming (the folder was replaced), are followed
    // afresh.
    if (account->networkDir != _networkDir || (!_polling && !_watch.watching()))
        follow(account->networkDir);
    if (!same) {
        _watched = account;
        _following = true;
        _dataVersion = -1;
        _stamp = configStamp(net::appConfigPath(_networkDir));
        _lastForced.reset();
        {
            // What failed belonged to the account before.
            WriteFaults &faults = writeFaults();
            std::lock_guard lock(faults.mutex);
            faults.device = {};
            faults.network = {};
        }
        resumeAccount(*account);
    }
    std::int64_t version = 0;
    {
        Database &net = *account->netPoll;
        const auto lock = net.lock();
        Statement query = net.prepare("PRAGMA data_version");
        if (query.step())
            version = query.integer(0);
    }
    // data_version does not move for this connection's own commits (its deletes), so a full
    // read also runs now and then. A closing or replaced account waits for one batch at most.
    if (version != _dataVersion || fullRead) {
        _dataVersion = version;
        while (readBatch(*account) == kBatch && isCurrent(account)) { }
    }
    runDue(*account);
    net::checkpointLog(*account->netPoll, account->networkDir);
}

void Poller::run()
{
    for (;;) {
        const std::int64_t timeout = nextTimeout();
        wakeup::Watch::Woken woken = wakeup::Watch::Woken::TimedOut;
        if (_polling) {
            std::this_thread::sleep_for(std::chrono::milliseconds(_every));
            intervalWakes().fetch_add(1, std::memory_order_relaxed);
        } else {
            woken = _watch.wait(timeout);
        }
        ++_tick;
        if (!_polling) {
            if (woken == wakeup::Watch::Woken::Changed)
                _followUp = 0;
            else if (woken == wakeup::Watch::Woken::TimedOut && _followUp < std::size(kFollowUpMs))
                ++_followUp;
        }
        bool fullRead = false;
        if (_polling)
            fullRead = _tick % 50 == 0;
        else
            fullRead = woken == wakeup::Watch::Woken::TimedOut && timeout == kSafetyReadMs;
        {
            const auto serial = pause();
            const std::shared_ptr<const session::Account> account = session::accountOrNull();
            if (!account) {
                if (_following) {
                    _watched.reset();
                    _following = false;
                    setLinkClosed();
                }
                continue;
            }
            const std::string node = "local:" + account->networkDir;
            try {
                turn(account, fullRead);
                const auto now = std::chrono::steady_clock::now();
                if (writeFaultPending() && now - _lastWriteTry >= kWriteTryEvery) {
                    _lastWriteTry = now;
                    tryWrites(*account);
                }
                setLinkAfterRead(node);
            } catch (const StoreError &e) {
                debugLog("mailbox poll failed: %s", e.what());
                // The account's own store failing is no fault of the network.
                if (sideOf(e, *account) == Side::device && e.fault() != StoreFault::busy)
                    reportWriteFault(Side::device, deviceFaultText(e.fault()), e.fault());
                else
                    setLink(Failed, e.what(), node);
            } catch (const std::exception &e) {
                debugLog("mailbox poll failed: %s", e.what());
                setLink(Failed, e.what(), node);
            }
        }
        // Polling, the file is looked at every fifth turn; woken by its folder, at every wake.
        if (_polling && _tick % 5 != 0)
            continue;
        if (!_networkDir.empty())
            checkAppConfig();
    }
}

} // namespace

void start()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            Poller poller;
            poller.run();
        }).detach();
    });
    wakeup::poke();
}

void wake()
{
    wakeup::poke();
}

std::uint64_t wakes()
{
    return intervalWakes().load(std::memory_order_relaxed) + wakeup::wakes();
}

std::optional<Side> sideOf(const StoreError &error, const session::Account &account)
{
    if (error.isUnder(account.networkDir))
        return Side::network;
    if (error.isUnder(account.userDir))
        return Side::device;
    return std::nullopt;
}

std::string deviceFaultText(StoreFault fault)
{
    const wording::Refusal refusal = fault == StoreFault::diskFull ? wording::Refusal::DiskFull
        : fault == StoreFault::damaged                             ? wording::Refusal::LocalDataFaulty
                                                                   : wording::Refusal::InternalFailure;
    return wording::refusal(wording::clientLanguage(), refusal);
}

void reportWriteFault(Side side, const std::string &message, StoreFault fault)
{
    {
        WriteFaults &faults = writeFaults();
        std::lock_guard lock(faults.mutex);
        WriteFaults::Fault &at = faults.of(side);
        // A damaged store stays the reason until it is opened again.
        if (at.set && at.kind == StoreFault::damaged)
            return;
        at = {true, message, fault};
    }
    setLinkAfterRead(link().node);
    // The poller tries a write soon, not at its next safety read.
    wakeup::poke();
}

void reportStoreError(const StoreError &error, const session::Account &account)
{
    const std::optional<Side> side = sideOf(error, account);
    // Busy: the write waited the store's whole busy time (5 s) for another connection's lock.
    // The network directory held so long fails the writes of sends; the account's own store is
    // the device's business.
    if (error.fault() == StoreFault::busy && side != Side::network)
        return;
    if (side == Side::device && error.fault() != StoreFault::other)
        reportWriteFault(Side::device, deviceFaultText(error.fault()), error.fault());
    else if (side == Side::network)
        reportWriteFault(Side::network, error.what(), error.fault());
}

void reportWriteWorks(Side side)
{
    {
        WriteFaults &faults = writeFaults();
        std::lock_guard lock(faults.mutex);
        WriteFaults::Fault &at = faults.of(side);
        if (!at.set || (side == Side::device && at.kind == StoreFault::damaged))
            return;
        at = {};
    }
    setLinkAfterRead(link().node);
}

Link link()
{
    LinkState &state = linkState();
    std::lock_guard lock(state.mutex);
    return state.link;
}

} // namespace qmcore::inbox
