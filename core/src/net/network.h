#pragma once

#include <memory>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "account/identity.h"

#include "infra/records.h"
#include "infra/reply.h"
#include "infra/store.h"

namespace qmcore::session {
struct Account;
}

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
// An item's body is its JSON text sealed to the recipient and authenticated to the sender:
// crypto_box (X25519, XSalsa20-Poly1305) from the sender's pre-key to the recipient's, a fresh
// nonce in front. Each pre-key counts only with its signature by the user's identity key, and an
// identity key only when its Base58 form is the user's identifier. The signature is the
// sender's Ed25519 signature of
//   "qm-item-2" "\n" sender "\n" recipient "\n" kind "\n" item_id "\n" sent_at "\n" body
// so that an item cannot be sent to another recipient, changed, or passed off as a new one: the
// receiver keeps the item identifiers it has seen and refuses items far from its clock.
//
// A message to a group's members is sealed once instead: its body under a fresh key
// (crypto_secretbox) in group_bodies, and each member's copy holds only that key, sealed to the
// member with crypto_box from the sender's pre-key: "g:<seq>.<recipient pre-key>.<sealed key>".
// The copies in the mailbox share one item identifier, those in the history another; for each
// the sender signs once
//   "qm-item-3" "\n" sender "\n" group "\n" kind "\n" item_id "\n" sent_at "\n"
//   sender pre-key "\n" sealed body
// and the seal of the key binds each copy to its recipient (and to the sender's pre-key that the
// signature names).
namespace qmcore::net {

// $QUILLMERE_NETWORK_DIR when set and not empty, else "network" beside the application-support
// directory.
std::string directoryFor(const std::string &appSupportDir);

// Creates the directory (0700) and opens its database. Throws std::runtime_error, naming the
// directory, when it or a directory above it is another user's or writable by others (a parent
// may be when it is sticky); StoreError, naming the file, when the database is empty or no
// database, which is then left as it is.
std::shared_ptr<Database> open(const std::string &dir);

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

// Writes or replaces the user's public profile (a User object).
void publishUser(Database &net, const Json &user);

// The public profile of a user (a User object), if the directory knows it.
std::optional<Json> findUser(Database &net, const std::string &userId);

// The largest body of an item before sealing; larger ones are neither posted nor read. A message
// at the outbox's caps (content and metadata, escaped as JSON) fits.
inline constexpr std::size_t kMaxItemBytes = 512 * 1024;
// The same as the mailbox holds it: "<sender pre-key>.<recipient pre-key>.<nonce, sealed body,
// tag>", each part in padded base64. What a sender may post is exactly what a receiver reads.
constexpr std::size_t base64Chars(std::size_t bytes)
{
    return (bytes + 2) / 3 * 4;
}
inline constexpr std::size_t kMaxSealedItemBytes = 2 * (base64Chars(crypto_box_PUBLICKEYBYTES) + 1)
    + base64Chars(crypto_box_NONCEBYTES + kMaxItemBytes + crypto_box_MACBYTES);

// What a post throws when the recipient's row in the directory has no valid key: nothing can
// be sealed to them.
struct NoValidKey : std::runtime_error
{
    NoValidKey() : std::runtime_error("the recipient has no valid key in the network directory") { }
};

// Posts one item into a user's mailbox, sealed to them and signed by the account. The caller
// holds net's lock. Throws MethodError(CodeTooLarge) for a body over kMaxItemBytes and
// NoValidKey when the recipient has no valid key in the directory.
void post(const session::Account &from, Database &net, const std::string &recipient,
    const std::string &kind, const Json &body);
// The same with the body's text, item identifier and time given: for tests and tools that
// write items as a hostile peer would.
void postText(const Identity &from, Database &net, const std::string &recipient,
    const std::string &kind, std::string_view bodyText, const std::string &itemId,
    std::int64_t sentAt);

// An item as the mailbox holds it; body is empty (and tooLarge set) when it was over
// kMaxSealedItemBytes or not stored as bytes, and then never loaded.
struct StoredItem
{
    std::int64_t seq = 0;
    std::string sender;
    std::string kind;
    std::string itemId;
    std::int64_t sentAt = 0;
    std::string body;
    std::string signature;
    bool tooLarge = false;
    // A group-wide item: the group it went to (empty for a mailbox item).
    std::string groupId;
};

// The sealed body as a reader selects it: the bytes when the column holds a BLOB of at most
// kMaxSealedItemBytes (bound to the statement's parameter of that number), else NULL, measured
// without the value being loaded.
std::string boundedBody(int parameter);
// The body of that column, "" when it is NULL.
std::string bodyOf(const Statement &row, int column);
// An item's sender, kind, item id, sent_at, body (as boundedBody selects it) and signature, in
// that order from the row's column first (its seq and group are the caller's).
StoredItem readItem(const Statement &row, int first);

// The server's record of one group message.
struct GroupHistoryEntry
{
    std::string groupId;
    std::string serverMessageId;
    std::int64_t serverTs = 0;
    std::string clientMessageId;
};
// Keeps a copy of a group message for one member (sealed and signed as a mailbox item). The
// caller holds net's lock.
void keepInGroupHistory(const Identity &from, Database &net, const GroupHistoryEntry &entry,
    const std::string &recipient, const std::string &kind, std::string_view bodyText);
// Posts a group message to each of the members and keeps the server's copy for them: the body
// sealed once (a shared body, above), each member's key sealed once for the mailbox's copy and
// the history's. The members' keys are read first, checked and sealed to on several threads,
// then every row written in order; a member without a valid key gets no copy (one member's
// broken row stops nobody else's). Answers how many were left out. The caller holds net's
// lock.
int postToMembersKeepingInGroupHistory(const Identity &from, Database &net,
    const GroupHistoryEntry &entry, const std::vector<std::string> &recipients,
    const std::string &kind, std::string_view bodyText);
// The recipient's copies of the group's messages older than (beforeTs, beforeClientMessageId)
// by server time, then client message id (without an id: older than beforeTs), newest first.
// The items open with openItem like mailbox items.
std::vector<StoredItem> groupHistoryBefore(Database &net, const std::string &groupId,
    const std::string &recipient, std::int64_t beforeTs,
    const std::optional<std::string> &beforeClientMessageId, int limit);
// Drops the server's copies of a sender's group message (a recall), and its shared body once no
// mailbox holds a copy. The caller holds net's lock.
void forgetInGroupHistory(Database &net, const std::string &groupId, const std::string &sender,
    const std::string &clientMessageId);
// Drops the shared bodies of recalled messages whose last mailbox copy has gone. The caller
// holds net's lock.
void forgetDeliveredBodies(Database &net);
// The client message id of a group message the server knows by its server id.
std::optional<std::string> groupHistoryClientId(
    Database &net, const std::string &groupId, const std::string &serverMessageId);

// Group-wide items: one notice to all of a group's members, whose cost does not grow with the
// group (a join through a link tells every member by one item). Not sealed: such an item
// carries only what the directory holds in the clear (who is in which group); it is signed by
// its sender over "qm-group-item-1" "\n" sender "\n" group "\n" kind "\n" item_id "\n"
// sent_at "\n" body, and read by each member's core after its mailbox. The caller holds net's
// lock.
void postToGroup(const Identity &from, Database &net, const std::string &groupId,
    const std::string &kind, const Json &body);
// The group-wide items of the groups userId is a member of, posted since the member joined and
// after the item numbered after, not userId's own; at most limit, in the order they were posted.
std::vector<StoredItem> groupItemsAfter(
    Database &net, const std::string &userId, std::int64_t after, int limit);
// Checks a group-wide item's signature by its sender; its body, or nothing with the reason.
std::optional<std::string> openGroupItem(Database &net, const StoredItem &item, std::string &why);

// Checks the item's signature and opens its body for the recipient; the body's text, or
// nothing with the reason in why.
std::optional<std::string> openItem(
    const Identity &me, Database &net, const StoredItem &item, std::string &why);

// A group as the directory holds it, with the number of its members: the record of this device's
// copy (DirectoryGroup is its former name, for the callers that still use it).
using DirectoryGroup = records::Group;
std::optional<records::Group> findGroup(Database &net, const std::string &groupId);
// A member's role in a group ("owner", "admin", "member"); nothing for a non-member.
std::optional<std::string> roleIn(Database &net, const std::string &groupId,
    const std::string &userId);

// A fresh random identifier: prefix followed by 32 hex digits.
std::string newId(const char *prefix);

} // namespace qmcore::net
