/*
 * Keeps group-wide items unsealed but signed in one group_items table of the network database,
 * with one row per item however large the group. postToGroup serializes, signs and stores an item,
 * pruning rows older than 31 days. groupItemsAfter picks, for one reader, the items after a
 * sequence number in groups the reader is in, or was in, at the item's time. openGroupItem
 * rebuilds the same signed text to check the sender's signature. The table is made on first use by
 * either call.
 */
#include "net/group_items.h"

#include "infra/clock.h"
#include "net/database.h"
#include "net/sealing.h"

namespace qmcore::net {

namespace {

// The group-wide items (see group_items.h), made on first use like the outbox's own table.
void prepareGroupItems(Database &net)
{
    // AUTOINCREMENT keeps seq growing and never reuses the numbers of pruned rows, so a reader's
    // saved position neither skips nor repeats items. The sent_at index serves the prune in
    // postToGroup.
    net.exec("CREATE TABLE IF NOT EXISTS group_items (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
             " group_id TEXT NOT NULL, sender TEXT NOT NULL, kind TEXT NOT NULL,"
             " item_id TEXT NOT NULL, sent_at INTEGER NOT NULL, body TEXT NOT NULL,"
             " signature TEXT NOT NULL);"
             "CREATE INDEX IF NOT EXISTS group_items_time ON group_items(sent_at);");
}

// The fields are joined by newlines after a version tag, with the body last. postToGroup signs
// this text and openGroupItem checks it, so both must build it byte for byte alike.
std::string groupSignedText(const std::string &sender, const std::string &groupId,
    const std::string &kind, const std::string &itemId, std::int64_t sentAt,
    std::string_view body)
{
    std::string text = "qm-group-item-1\n";
    text.append(sender).append("\n").append(groupId).append("\n").append(kind).append("\n");
    text.append(itemId).append("\n").append(std::to_string(sentAt)).append("\n").append(body);
    return text;
}

// Group-wide items are kept as long as a mailbox item may be read.
constexpr std::int64_t kGroupItemLifeMs = 31LL * 24 * 60 * 60 * 1000;

} // namespace

void postToGroup(const Identity &from, Database &net, const std::string &groupId,
    const std::string &kind, const Json &body)
{
    // The one serialized text is size-checked, signed and stored, so the signature covers exactly
    // the stored body.
    const std::string text = dumpJson(body);
    requireItemSize(text);
    prepareGroupItems(net);
    const std::string itemId = newId("");
    const std::int64_t sentAt = nowMs();
    const std::string signature
        = signText(from, groupSignedText(from.userId, groupId, kind, itemId, sentAt, text));
    // The prune is measured from this post's time: at sentAt 3,000,000,000 rows sent before
    // 321,600,000 go.
    net.prepare("DELETE FROM group_items WHERE sent_at < ?1").bind(1, sentAt - kGroupItemLifeMs).run();
    net.prepare("INSERT INTO group_items (group_id, sender, kind, item_id, sent_at, body,"
                " signature) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)")
        .bind(1, groupId)
        .bind(2, from.userId)
        .bind(3, kind)
        .bind(4, itemId)
        .bind(5, sentAt)
        .bind(6, text)
        .bind(7, signature)
        .run();
}

std::vector<StoredItem> groupItemsAfter(
    Database &net, const std::string &userId, std::int64_t after, int limit)
{
    prepareGroupItems(net);
    // A member removed or gone since still reads what was posted while she was one: the
    // membership changes that group administration records (once it made its table) say until
    // when; her core judges each line by the record of its change.
    bool changesKept = false;
    {
        // Preparing a query that names a missing table fails, so the clause on
        // group_member_changes is added only once the table is found.
        Statement table = net.prepare(
            "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'group_member_changes'");
        changesKept = table.step();
    }
    const std::string formerly = changesKept
        ? " OR EXISTS (SELECT 1 FROM group_member_changes c WHERE c.group_id = f.group_id"
          " AND c.user_id = ?1 AND c.change IN ('removed', 'left') AND c.create_time >= f.sent_at)"
        : "";
    // A member who joined at 500 gets items sent at or after 500; a former member gets items sent
    // at or before the removal or leave. A body longer than kMaxItemBytes comes back NULL, so it
    // is never loaded.
    Statement query = net.prepare(
        "SELECT f.seq, f.group_id, f.sender, f.kind, f.item_id, f.sent_at,"
        " CASE WHEN length(f.body) <= ?4 THEN f.body END, f.signature FROM group_items f"
        " WHERE f.seq > ?2 AND f.sender <> ?1 AND (EXISTS (SELECT 1 FROM group_members m"
        " WHERE m.group_id = f.group_id AND m.user_id = ?1 AND f.sent_at >= m.join_time)"
        + formerly + ") ORDER BY f.seq LIMIT ?3");
    query.bind(1, userId)
        .bind(2, after)
        .bind(3, std::int64_t(limit))
        .bind(4, std::int64_t(kMaxItemBytes));
    std::vector<StoredItem> out;
    while (query.step()) {
        StoredItem item;
        item.seq = query.integer(0);
        item.groupId = query.text(1);
        item.sender = query.text(2);
        item.kind = query.text(3);
        item.itemId = query.text(4);
        item.sentAt = query.integer(5);
        // A NULL body column marks the item too large and leaves its body empty.
        item.tooLarge = query.isNull(6);
        item.body = item.tooLarge ? std::string() : query.text(6);
        item.signature = query.text(7);
        out.push_back(std::move(item));
    }
    return out;
}

std::optional<std::string> openGroupItem(Database &net, const StoredItem &item, std::string &why)
{
    // A too-large item has no body loaded, so there is no signed text to check.
    if (item.tooLarge) {
        why = "too large";
        return std::nullopt;
    }
    // The text is rebuilt from the stored fields; if any of them changed after signing, the check
    // fails and nothing is returned, with why as signerOf left it.
    if (!signerOf(net, item,
            groupSignedText(item.sender, item.groupId, item.kind, item.itemId, item.sentAt, item.body),
            why))
        return std::nullopt;
    return item.body;
}

} // namespace qmcore::net
