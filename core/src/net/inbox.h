#pragma once

// The inbox: the signed-in account's mailbox in the network directory, read by one thread (the
// poller, poller.cpp), which turns what arrives into local records and pushes the events that
// follow, then fetches the files of received messages (see assets.h), including those a
// previous run left unfetched. The poller also watches the app-config file and pushes
// "refreshAppConfig" when it changes, followed by "forceUpgrade" when the new configuration
// forces the client's version to upgrade, runs the families' timed work when it falls due, and
// reports the state of its link to the network directory as "wsConnectStatus" whenever that
// changes.
//
// The poller sleeps until the directory's database or the app-config file changes (change
// notices on their folder), until timed work falls due, or for a slow safety read now and
// then. Where the filesystem gives no change notices, and whenever $QUILLMERE_NET_POLL_MS is
// set, it reads every that many ms instead (default 20 ms); $QUILLMERE_NET_WATCH=off turns
// the notices off.
//
// Items are read in bounded batches, whatever their row ids, and deleted once handled. Each is
// checked (kind in the receive table, signature, seal, time window, not seen before, size, and
// JSON depth before parsing) and handled by its family's handler for its kind in a savepoint of
// its own: an item that fails is dropped and logged without its body, and never holds up the
// ones behind it. What a handler answers its sender with (a receipt) is posted once the batch's
// writes are committed. Items being handled are marked durably first, so that one that stopped the
// core is skipped at the next start. On start it also ends the sends a stopped core left
// "sending" as failed (see outbox.h).

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "infra/reply.h"

namespace qmcore::session {
struct Account;
}
namespace qmcore::net {
struct StoredItem;
}

namespace qmcore::inbox {

struct Context;
// Handles one item of a kind (see received.h); throws to drop it.
using KindHandler = void (*)(Context &);

struct Kind
{
    const char *name;
    KindHandler handler;
};

// What the method families give the inbox: the handlers of their mailbox kinds, and the work
// the poller runs for them.
struct Families
{
    // The receive table: each kind once, with its family's handler.
    std::span<const Kind> kinds;
    // Timed work (burn-after-reading's sweep): when it is next due, in ms since the epoch, and
    // its run on the poller's thread, which does nothing when it is not due.
    std::int64_t (*nextDue)() = nullptr;
    void (*runDue)(const session::Account &account) = nullptr;
    // An account was opened: its timed work is looked at at once.
    void (*accountOpened)() = nullptr;
    // The "forceUpgrade" payload the app-config file of a network directory demands, if any.
    std::optional<Json> (*forcedUpgrade)(const std::string &networkDir) = nullptr;
};

// Installs the families (once, before any account opens).
void install(const Families &families);

// Adds work that an account needs when the poller first follows it, after what resumeAccount
// does itself (a family's own side of changes that a stopped core left unfinished). Added as the
// library loads, before any account opens.
void addResumeWork(void (*work)(const session::Account &account));

// Link states, as the client numbers them.
enum LinkStatus : int { Connecting = 1, Connected = 2, Failed = 3, Closed = 4 };

struct Link
{
    int status = Connecting;
    std::string error;
    std::string node;
};

// The current state of the link (Connecting until the first account's mailbox was read).
Link link();

// Starts the thread (once); it follows whichever account is open.
void start();

// Tells the poller that the open account or a due time changed: it looks at once.
void wake();

// How often the poller woke since the process started (for tests and diagnostics).
std::uint64_t wakes();

// Reads the mailbox now, on the calling thread; answers the number of items taken.
int pollOnce();

// Waits for a read of the mailbox under way to end, and keeps the next from starting while the
// lock is held. A read holds its account only while it runs, so after a swap or a close of the
// account followed by this, no read holds the one before: its owner closes its stores.
std::unique_lock<std::mutex> pause();

// Stores messages of a group's past, read from the server's history (items sealed to this user,
// checked as mailbox items are, and as messages of that group), without unread counts or
// notifications; their files are fetched after. Answers how many were not stored before.
int storePast(const session::Account &account, const std::string &groupId,
    const std::vector<net::StoredItem> &items);

// --- the poller's side (the caller holds pause()) ---

// Items one read takes at most.
inline constexpr int kBatch = 32;

// Reads one batch of the account's mailbox; answers the number of items taken.
int readBatch(const session::Account &account);

// What an account needs when the poller first follows it: files a stopped core left unfetched
// are fetched, sends it left "sending" end as failed, its timed work is looked at.
void resumeAccount(const session::Account &account);

// The families' timed work: when it is next due (never without families), and its run.
std::int64_t nextDue();
void runDue(const session::Account &account);

// The "forceUpgrade" payload of the directory's app-config file, if any.
std::optional<Json> forcedUpgrade(const std::string &networkDir);

} // namespace qmcore::inbox
