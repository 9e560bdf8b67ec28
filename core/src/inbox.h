#pragma once

// The poller: one thread that watches the signed-in account's mailbox in the network directory
// (cheaply, through PRAGMA data_version), turns what arrives into local records and pushes the
// events that follow; it also watches the app-config file and pushes "refreshAppConfig" when it
// changes. The interval is $QUILLMERE_NET_POLL_MS (default 20 ms).
namespace qmcore::inbox {

// Starts the thread (once); it follows whichever account is open.
void start();

// Reads the mailbox now, on the calling thread; answers the number of items taken.
int pollOnce();

} // namespace qmcore::inbox
