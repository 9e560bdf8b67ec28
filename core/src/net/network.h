#pragma once

#include <memory>
#include <optional>
#include <string>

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
//   mailbox        seq PK; recipient, sender, kind, body (JSON text), signature, create_time
//   assets         asset_id PK; owner, size (bytes before sealing), chunk_count, create_time
//   asset_chunks   asset_id, idx PK; data (one sealed chunk, see assets.h)
//
// A mailbox item's signature is the Ed25519 signature, by the sender, of
// sender "\n" recipient "\n" kind "\n" body; receivers check it against the sender's key in the
// directory, whose Base58 form must be the sender's identifier.
namespace qmcore::net {

// $QUILLMERE_NETWORK_DIR when set and not empty, else "network" beside the application-support
// directory.
std::string directoryFor(const std::string &appSupportDir);

// Creates the directory (0700) and opens its database.
std::shared_ptr<Database> open(const std::string &dir);

// The "network.db" file and the app-config file inside a network directory.
std::string databasePath(const std::string &dir);
std::string appConfigPath(const std::string &dir);

// Writes or replaces the user's public profile (a User object).
void publishUser(Database &net, const Json &user);

// The public profile of a user (a User object), if the directory knows it.
std::optional<Json> findUser(Database &net, const std::string &userId);

// Posts one item into a user's mailbox, signed by the account. The caller holds net's lock.
void post(const session::Account &from, Database &net, const std::string &recipient,
    const std::string &kind, const Json &body);

// Whether the signature of an item verifies with the sender's directory key.
bool verify(Database &net, const std::string &sender, const std::string &recipient,
    const std::string &kind, const std::string &body, const std::string &signatureBase64);

// A fresh random identifier: prefix followed by 32 hex digits.
std::string newId(const char *prefix);

} // namespace qmcore::net
