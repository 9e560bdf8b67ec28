#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "infra/store.h"

// The network directory that several local cores share: one SQLite database (WAL) holding the
// directory of users, friend requests, groups and their members, and the mailboxes. A core
// writes what its user sends into the recipients' mailboxes, signed with its identity key; each
// core's poller reads its own mailbox (see inbox.cpp).
//
//   users          user_id PK, the public profile (the User record's keys)
//   friend_requests from_user, to_user PK; message, status, create_time, update_time
//   groups         group_id PK; name, description, avatar, owner_user_id, status, times
//   group_members  group_id, user_id PK; role, join_time
//   mailbox        seq PK (the store's own row id); recipient, sender, kind, item_id, sent_at,
//                  body (sealed, base64, stored as a BLOB so that its size is read without
//                  the value), signature, create_time
//   assets         asset_id PK; owner, size (bytes before sealing), chunk_count, create_time
//   asset_chunks   asset_id, idx PK; data (one sealed chunk, see assets.h)
//   asset_deliveries asset_id, recipient PK: who is still to fetch an asset; the asset and its
//                  chunks go when nobody is
//   group_history  group_id, recipient, server_message_id PK; server_ts, client_message_id,
//                  sender, kind, item_id, sent_at, body (as the mailbox's), signature: the
//                  server's copy of each group message, one item per member of the time (the
//                  sender too)
//   group_bodies   seq PK; group_id, sender, client_message_id, sender_prekey, the mailbox's and
//                  the history's item identifiers and signatures, body (sealed once),
//                  create_time: the body of a group message that the members' copies share
//
// How items are sealed and signed: sealing.h; the shared bodies: shared_body.h.
namespace qmcore::net {

// $QUILLMERE_NETWORK_DIR when set and not empty, else "network" beside the application-support
// directory.
std::string directoryFor(const std::string &appSupportDir);

// Creates the directory (0700) and opens its database. Throws std::runtime_error, naming the
// directory, when it or a directory above it is another user's or writable by others (a parent
// may be when it is sticky); StoreError, naming the file, when the database is empty or no
// database, which is then left as it is.
std::shared_ptr<Database> open(const std::string &dir);
// What the network database found damaged means, and what to do: it is left as it is.
std::string damagedText(const DamagedStoreError &damaged);

// The "network.db" file and the app-config file inside a network directory.
std::string databasePath(const std::string &dir);
std::string appConfigPath(const std::string &dir);

// Gives the database's free pages back to the file system once they pass kReclaimAfterBytes, in
// steps of kReclaimStepBytes that each hold net's lock (the caller must not hold it); true when
// it reclaimed.
inline constexpr std::int64_t kReclaimAfterBytes = 8LL * 1024 * 1024;
inline constexpr std::int64_t kReclaimStepBytes = 4LL * 1024 * 1024;
bool reclaimSpace(Database &net);
// The write-ahead log is folded into the database by the mailbox's poller (checkpointLog), off
// the path of a send to a large group; a writer folds it itself only past this many pages.
inline constexpr int kWriterCheckpointPages = 16384;
inline constexpr std::int64_t kCheckpointAfterBytes = 4LL * 1024 * 1024;
// Folds the log of the directory in dir into its database once the log has passed
// kCheckpointAfterBytes, without waiting for readers or writers (what they hold stays in the log
// for a later fold). The caller must not hold net's lock.
void checkpointLog(Database &net, const std::string &dir);

// A fresh random identifier: prefix followed by 32 hex digits.
std::string newId(const char *prefix);

} // namespace qmcore::net
