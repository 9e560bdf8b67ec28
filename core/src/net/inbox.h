#pragma once

// The poller: one thread that watches the signed-in account's mailbox in the network directory
// (cheaply, through PRAGMA data_version), turns what arrives into local records and pushes the
// events that follow, then fetches the files of received messages (see assets.h), including
// those a previous run left unfetched; it also watches the app-config file and pushes "refreshAppConfig" when it
// changes, followed by "forceUpgrade" when the new configuration forces the client's version to
// upgrade. It reports the state of its link to the network directory as "wsConnectStatus"
// whenever that changes. The interval is $QUILLMERE_NET_POLL_MS (default 20 ms).
//
// Items are read in bounded batches, whatever their row ids, and deleted once handled. Each is
// checked (kind in the receive table, signature, seal, time window, not seen before, size, and
// JSON depth before parsing) and handled by the table's handler for its kind in a savepoint of
// its own: an item that fails is dropped and logged without its body, and never holds up the
// ones behind it. Items being handled are marked durably first, so that one that stopped the
// core is skipped at the next start. On start it also ends the sends a stopped core left
// "sending" as failed (see outbox.h).

#include <mutex>
#include <string>
#include <vector>

namespace qmcore::session {
struct Account;
}
namespace qmcore::net {
struct StoredItem;
}

namespace qmcore::inbox {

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

} // namespace qmcore::inbox
