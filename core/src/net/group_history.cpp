/*
 * Stores and reads the server's copy of each group message for each member in group_history.
 * keepInGroupHistory seals one copy for one recipient and inserts it.
 * postToMembersKeepingInGroupHistory seals the body once under a fresh secretbox key and seals
 * that key to each member on worker threads through onThreads. It then writes a mailbox row and a
 * history row per member on the calling thread. groupHistoryBefore pages backwards,
 * forgetInGroupHistory drops a sender's copies with their shared body, and groupHistoryClientId
 * maps a server id back to its client id.
 */
#include "net/group_history.h"

#include <algorithm>
#include <array>
#include <vector>

#include <sodium.h>

#include "infra/clock.h"
#include "net/database.h"
#include "net/fanout.h"
#include "net/keys.h"
#include "net/mailbox.h"
#include "net/sealing.h"
#include "net/shared_body.h"

namespace qmcore::net {

namespace {

// ON CONFLICT DO NOTHING makes a repeated insert of the same copy keep the first row; which
// columns clash is up to the table's constraints.
void insertHistory(const Identity &from, Database &net, const GroupHistoryEntry &entry,
    const std::string &recipient, const std::string &kind, const std::string &itemId,
    std::int64_t sentAt, const Sealed &sealed)
{
    net.prepare("INSERT INTO group_history (group_id, recipient, server_message_id, server_ts,"
                " client_message_id, sender, kind, item_id, sent_at, body, signature)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
                " ON CONFLICT DO NOTHING")
        .bind(1, entry.groupId)
        .bind(2, recipient)
        .bind(3, entry.serverMessageId)
        .bind(4, entry.serverTs)
        .bind(5, entry.clientMessageId)
        .bind(6, from.userId)
        .bind(7, kind)
        .bind(8, itemId)
        .bind(9, sentAt)
        .bindBlob(10, bytesOf(sealed.body))
        .bind(11, sealed.signature)
        .run();
}

} // namespace

void keepInGroupHistory(const Identity &from, Database &net, const GroupHistoryEntry &entry,
    const std::string &recipient, const std::string &kind, std::string_view bodyText)
{
    // The id and time are made once and passed both to seal and to the row, so the stored row
    // carries the values that were sealed.
    const std::string itemId = newId("");
    const std::int64_t sentAt = nowMs();
    insertHistory(from, net, entry, recipient, kind, itemId, sentAt,
        seal(from, net, recipient, kind, bodyText, itemId, sentAt));
}

int postToMembersKeepingInGroupHistory(const Identity &from, Database &net,
    const GroupHistoryEntry &entry, const std::vector<std::string> &recipients,
    const std::string &kind, std::string_view bodyText)
{
    // The size is checked before any key row is read or the shared body stored.
    requireItemSize(bodyText);
    // The rows are read here, under net's lock; their checks run on the sealing threads.
    std::vector<std::optional<KeyRow>> rows;
    // rows[i] lines up with recipients[i]; a recipient with no row ends with an empty copy below.
    rows.reserve(recipients.size());
    for (const std::string &to : recipients)
        rows.push_back(keyRowOf(net, to));

    // The body, sealed once under a fresh key.
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key {};
    // The key lives only in this frame: it goes into the shared body and each member's sealed key,
    // then is wiped once every worker has joined.
    crypto_secretbox_keygen(key.data());
    const SharedBody shared
        = storeSharedBody(from, net, entry.groupId, entry.clientMessageId, kind, bodyText, key);

    // Each member's copy: the key sealed to the member.
    std::vector<std::string> copies(recipients.size());
    // Each worker writes only its own slots of copies and only reads rows, recipients, key and
    // shared, so no lock is taken here.
    onThreads(copies.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::optional<Keys> keys
                = rows[i] ? checkedKeysOf(recipients[i], *rows[i]) : std::nullopt;
            // A member whose key row is missing or fails the check keeps an empty copy, which the
            // write loop counts as left out.
            if (!keys)
                continue;
            std::array<unsigned char, kSealedKeyBytes> sealedKey {};
            boxTo(from, *keys, key, sealedKey);
            // A member's copy is the shared prefix, then the base64 of the member's box key, a dot
            // and the base64 of the key sealed to it.
            copies[i] = shared.prefix + base64(keys->box) + "." + base64(sealedKey);
        }
    });
    sodium_memzero(key.data(), key.size());

    // Written in the order of the recipients: the rows of both tables and their indexes are
    // keyed by recipient first, so each insert lands beside the one before it. The signatures
    // are the shared body's.
    std::vector<std::size_t> order(copies.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // order holds indexes sorted by recipient; recipients {"c", "a", "b"} give order {1, 2, 0}.
    std::sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return recipients[a] < recipients[b]; });
    int leftOut = 0;
    for (const std::size_t i : order) {
        if (copies[i].empty()) {
            ++leftOut;
            continue;
        }
        insertMailbox(from, net, recipients[i], kind, shared.mailboxItemId, shared.sentAt,
            Sealed {copies[i], ""});
        // The history row reuses the mailbox row's copy, time and shared ids, so both hold the
        // same sealed key.
        insertHistory(from, net, entry, recipients[i], kind, shared.historyItemId, shared.sentAt,
            Sealed {copies[i], ""});
    }
    return leftOut;
}

// ?4 is 1 only when an id is given. With beforeTs 1000 and id "m5", a row at 1000 with id "m3" is
// returned but "m7" is not. Without an id, only rows before 1000 are returned, and the "" bound to
// ?5 is never compared.
std::vector<StoredItem> groupHistoryBefore(Database &net, const std::string &groupId,
    const std::string &recipient, std::int64_t beforeTs,
    const std::optional<std::string> &beforeClientMessageId, int limit)
{
    // The same order as the pages of the local store: server time, then client message id.
    Statement query = net.prepare(
        "SELECT sender, kind, item_id, sent_at, " + boundedBody(6)
        + ", signature FROM group_history"
        " WHERE group_id = ?1 AND recipient = ?2"
        " AND (server_ts < ?3 OR (?4 AND server_ts = ?3 AND client_message_id < ?5))"
        " ORDER BY server_ts DESC, client_message_id DESC LIMIT ?7");
    query.bind(1, groupId)
        .bind(2, recipient)
        .bind(3, beforeTs)
        .bind(4, std::int64_t(beforeClientMessageId ? 1 : 0))
        .bind(5, beforeClientMessageId.value_or(""))
        .bind(6, std::int64_t(kMaxSealedItemBytes))
        .bind(7, std::int64_t(limit));
    std::vector<StoredItem> out;
    while (query.step())
        out.push_back(readItem(query, 0));
    return out;
}

void forgetInGroupHistory(Database &net, const std::string &groupId, const std::string &sender,
    const std::string &clientMessageId)
{
    // Every recipient's copy of that message goes, since recipient is not in the condition.
    net.prepare("DELETE FROM group_history WHERE group_id = ?1 AND sender = ?2"
                " AND client_message_id = ?3")
        .bind(1, groupId)
        .bind(2, sender)
        .bind(3, clientMessageId)
        .run();
    releaseSharedBody(net, groupId, sender, clientMessageId);
}

std::optional<std::string> groupHistoryClientId(
    Database &net, const std::string &groupId, const std::string &serverMessageId)
{
    Statement query = net.prepare("SELECT client_message_id FROM group_history"
                                  " WHERE group_id = ?1 AND server_message_id = ?2 LIMIT 1");
    // Each member's row of one entry carries the same ids, so the first matching row is enough.
    query.bind(1, groupId).bind(2, serverMessageId);
    if (!query.step())
        return std::nullopt;
    return query.text(0);
}

} // namespace qmcore::net
