#pragma once

// Burn-after-reading. A conversation's chosen time (the account's kv entry "chatBurnTtl:<id>")
// goes into the content of every message sent into it as "burn_ttl". When the recipient reports
// such a message read ("burn.markRead"), its copy takes "burn_expire_at" (ms since the epoch) in
// its metadata, once, and the sender's copy takes the same from the report that reaches it
// through the network directory. At that time both sides give the message the status "burned",
// wipe its content and remove its files; the poller runs the sweep when one is due (it sleeps
// until then), and once whenever an account is opened, so that what expired while the core was
// closed burns at once.

#include <cstdint>
#include <string>

#include "infra/store.h"

namespace qmcore::session {
struct Account;
}

namespace qmcore::burn {

// The longest time honoured; a larger burn_ttl counts as this (no overflow in the expiry).
inline constexpr std::int64_t kMaxTtlSeconds = 365LL * 24 * 60 * 60;

// The conversation's chosen time in seconds; 0 when absent, not an integer or not above 0.
// The caller holds db's lock.
std::int64_t chosenTtl(Database &db, const std::string &chatId);

// content (a JSON object's text) with "burn_ttl" set to ttl, or taken out when ttl is 0.
// Content that is no JSON object is answered unchanged.
std::string withTtl(const std::string &content, std::int64_t ttl);

// The burn_ttl of a stored content (0 when none), capped at kMaxTtlSeconds.
std::int64_t ttlOf(const std::string &content);

// Whether a metadata text holds "burn_expire_at" (the burn has started).
bool started(const std::string &metadata);

// Starts the burn of a stored message (id) to expire at expireAt: writes burn_expire_at into its
// metadata and the sweep's time. False when it had started before (nothing changes). The caller
// holds db's lock, inside a transaction.
bool start(Database &db, std::int64_t id, std::int64_t expireAt);

// A sweep is due no later than at (ms since the epoch); the poller is told.
void dueAt(std::int64_t at);
// The next sweep runs at once (an account was opened).
void dueNow();
// When the next sweep is due (ms since the epoch; the largest value when none is).
std::int64_t nextDue();

// Burns what has expired when a sweep is due; the poller calls it on every turn. Pushes
// chatMessageNew with the burned messages, conversationUpdate for their conversations and
// assetBurned with the JSON array of their files' identifiers. Answers how many burned.
int sweepIfDue(const session::Account &account);
// The same, due or not.
int sweep(const session::Account &account);

// The files a wiped message leaves on disk, removed once its change is committed.
struct Leftovers
{
    std::string assetFileId;
    std::string thumbnail;
};

// Takes a stored message's words and files back, as a burn and a recall do: what stays is its
// placeholder's (the kind, the time and its burn time, no text, no file, no signature), a file
// still to be fetched is not fetched any more, and it takes the status. The caller holds db's
// lock, inside a transaction, and then removes the leftovers. Once that transaction commits,
// the store's log is emptied, so that no file keeps the words.
Leftovers wipe(Database &db, std::int64_t id, const std::string &status);
void removeLeftovers(const session::Account &account, const Leftovers &leftovers);

// The message that a read report names: by its sender (?1) and its own id (?2).
inline constexpr const char *kReadMessageQuery
    = "SELECT id FROM messages WHERE sender_id = ?1 AND client_message_id = ?2 ORDER BY id LIMIT 1";

// The sweep's reads of the account's store (one runs at every start), both served by the
// partial index messages_burning: the messages due to burn by ?1 (ms since the epoch), in the
// order they burn, and the next expiry after ?1.
inline constexpr const char *kDueBurnsQuery
    = "SELECT id, chat_id, asset_file_id, thumbnail_file_id, content FROM messages"
      " WHERE burn_at > 0 AND burn_at <= ?1 AND status <> 'burned' ORDER BY burn_at, id";
inline constexpr const char *kNextBurnQuery
    = "SELECT MIN(burn_at) FROM messages WHERE burn_at > 0 AND burn_at > ?1"
      " AND status <> 'burned'";

} // namespace qmcore::burn
