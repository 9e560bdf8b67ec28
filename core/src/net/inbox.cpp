#include "net/inbox.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "account/session.h"
#include "events/events.h"
#include "infra/log.h"
#include "infra/records.h"
#include "infra/safejson.h"
#include "infra/text.h"
#include "infra/wording.h"
#include "net/assets.h"
#include "net/kinds.h"
#include "net/network.h"
#include "net/outbox.h"
#include "net/received.h"

namespace qmcore::inbox {

namespace {

// The families as installed, and the receive table made of their kinds.
struct Installed
{
    Families families;
    std::map<std::string_view, KindHandler> table;
    std::vector<void (*)(const session::Account &)> resumeWork;
};

Installed &installed()
{
    static auto *state = new Installed;
    return *state;
}

const Families &families()
{
    return installed().families;
}

// The receive table: each kind once, with its family's handler.
const std::map<std::string_view, KindHandler> &receiveTable()
{
    return installed().table;
}

// Held for the whole of a mailbox read, from taking the account to letting it go.
std::mutex &pollMutex()
{
    static auto *m = new std::mutex;
    return *m;
}

// Fetches the files of received messages, one after another, and pushes each updated message.
void fetchFiles(const session::Account &account, const std::vector<std::int64_t> &messageIds)
{
    for (const std::int64_t id : messageIds) {
        const std::optional<Json> updated = assets::fetchReceived(account, *account.netPoll, id, assets::FetchBy::core);
        if (!updated)
            continue;
        const std::string chatId = text(*updated, "chat_id");
        events::push(Event::chatMessageNew, dumpJson(Json::array({*updated})));
        events::push(Event::conversationUpdate, chatId);
        Json progress = Json::object();
        progress["sender_id"] = text(*updated, "sender_id");
        progress["client_message_id"] = text(*updated, "client_message_id");
        progress["asset_status"] = text(*updated, "asset_status");
        events::push(Event::assetDownloadProgress, dumpJson(progress));
    }
}

// --- the mailbox ---

// Items older or newer than this are refused (the seen identifiers are kept as long).
constexpr std::int64_t kPastWindowMs = 30LL * 24 * 60 * 60 * 1000;
constexpr std::int64_t kFutureWindowMs = 10LL * 60 * 1000;

// The inbox's own tables in the account store: the items seen per sender (replays are dropped),
// and the items being handled (one that stopped the core twice is skipped).
void prepareTables(Database &db)
{
    db.exec("CREATE TABLE IF NOT EXISTS seen_items (sender TEXT NOT NULL, item_id TEXT NOT NULL,"
            " sent_at INTEGER NOT NULL, PRIMARY KEY (sender, item_id)) WITHOUT ROWID;"
            "CREATE INDEX IF NOT EXISTS seen_items_time ON seen_items(sent_at);"
            "CREATE TABLE IF NOT EXISTS inflight_items (sender TEXT NOT NULL,"
            " item_id TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0,"
            " alone INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (sender, item_id)) WITHOUT ROWID;"
            "CREATE TABLE IF NOT EXISTS group_items_read (id INTEGER PRIMARY KEY CHECK (id = 1),"
            " seq INTEGER NOT NULL);");
}

// How far the group-wide items were read (see net::groupItemsAfter).
std::int64_t groupItemsRead(Database &db)
{
    Statement row = db.prepare("SELECT seq FROM group_items_read WHERE id = 1");
    return row.step() ? row.integer(0) : 0;
}

bool seen(Database &db, const net::StoredItem &item)
{
    Statement query = db.prepare("SELECT 1 FROM seen_items WHERE sender = ?1 AND item_id = ?2");
    query.bind(1, item.sender).bind(2, item.itemId);
    return query.step();
}

void markSeen(Database &db, const net::StoredItem &item)
{
    db.prepare("INSERT INTO seen_items (sender, item_id, sent_at) VALUES (?1, ?2, ?3)"
               " ON CONFLICT DO NOTHING")
        .bind(1, item.sender)
        .bind(2, item.itemId)
        .bind(3, item.sentAt)
        .run();
    db.prepare("DELETE FROM inflight_items WHERE sender = ?1 AND item_id = ?2")
        .bind(1, item.sender)
        .bind(2, item.itemId)
        .run();
}

// The crash guard's counts that this process raised for items whose handling then ended without
// storing them (a fault of the store, say): the process did not stop there, so those ends count
// as no stop of the core. While it runs, such an item's count is not raised again; a count it
// could not take back (on a full disk) stays, and counts once at most for this process.
struct GuardCounts
{
    std::mutex mutex;
    std::set<std::string> batch;
    std::set<std::string> alone;
};

GuardCounts &guardCounts()
{
    static auto *state = new GuardCounts;
    return *state;
}

std::string guardKey(const Database &db, const net::StoredItem &item)
{
    return db.path() + '\n' + item.sender + '\n' + item.itemId;
}

bool guardCounted(std::set<std::string> GuardCounts::*which, const std::string &key)
{
    GuardCounts &counts = guardCounts();
    std::lock_guard lock(counts.mutex);
    return ((counts.*which).count(key)) != 0;
}

void setGuardCounted(std::set<std::string> GuardCounts::*which, const std::string &key, bool on)
{
    GuardCounts &counts = guardCounts();
    std::lock_guard lock(counts.mutex);
    if (on)
        (counts.*which).insert(key);
    else
        (counts.*which).erase(key);
}

// An item opened and ready for its handler.
struct Opened
{
    const net::StoredItem *item = nullptr;
    Json body;
    KindHandler handler = nullptr;
};

void logDrop(const net::StoredItem &item, const char *why)
{
    // The kind is one of the table's or "unknown"; the body is never written out.
    const bool known = receiveTable().count(item.kind) != 0;
    debugLog("mailbox: dropped an item (%s) from %.12s: %s",
        known ? item.kind.c_str() : "unknown kind", item.sender.c_str(), why);
}

// What one read gives its items' handlers, and what they leave to push and fetch after it.
struct Batch
{
    const session::Account &account;
    Database &db;
    Database &net;
    wording::Language language;
    bool past;
    Events out;
    std::vector<std::int64_t> downloads;
    Answers answers;
};

// Runs one item's handler in a savepoint of the caller's transaction: a failure undoes the
// item's writes only (and its events and fetches), and the item is dropped. Answers whether
// the handler stored something new.
bool handleInSavepoint(Batch &batch, const Opened &o)
{
    Database &db = batch.db;
    Events mine;
    std::vector<std::int64_t> myDownloads;
    Answers myAnswers;
    db.exec("SAVEPOINT item");
    try {
        const int relationship = records::relationshipOf(db, o.item->sender);
        if (relationship == records::Blocked)
            throw Dropped("the sender is blocked");
        Context c {batch.account, db, batch.net, *o.item, o.body, batch.language, relationship,
            batch.past, false, mine, myDownloads, myAnswers};
        o.handler(c);
        db.exec("RELEASE item");
        batch.out.insert(batch.out.end(), mine.begin(), mine.end());
        batch.downloads.insert(batch.downloads.end(), myDownloads.begin(), myDownloads.end());
        for (Answer &a : myAnswers)
            batch.answers.push_back(std::move(a));
        return c.stored;
    } catch (const StoreError &e) {
        db.exec("ROLLBACK TO item");
        db.exec("RELEASE item");
        // The device's own store could not take the item (a full disk, damage, another
        // connection holding it): the item is not at fault, so it stays in the mailbox for a
        // later poll instead of being dropped.
        if (e.fault() != StoreFault::other && e.isUnder(batch.account.userDir))
            throw;
        logDrop(*o.item, e.what());
        return false;
    } catch (const std::exception &e) {
        db.exec("ROLLBACK TO item");
        db.exec("RELEASE item");
        // A blocked sender's items go without a word.
        if (std::string_view(e.what()) != "the sender is blocked")
            logDrop(*o.item, e.what());
        return false;
    }
}

// Posts what the handlers answer, once their writes are committed; an answer that cannot go
// (its recipient has no valid key) is logged and left.
void postAnswers(const session::Account &account, Database &net, const Answers &answers)
{
    if (answers.empty())
        return;
    try {
        const auto lock = net.lock();
        net.transaction([&] {
            for (const Answer &a : answers) {
                try {
                    net::post(account, net, a.recipient, a.kind, a.body);
                } catch (const std::runtime_error &e) {
                    debugLog("mailbox: an answer (%s) to %.12s was not posted: %s", a.kind,
                        a.recipient.c_str(), e.what());
                }
            }
        });
    } catch (const std::exception &e) {
        debugLog("mailbox: answers were not posted: %s", e.what());
    }
}

// A mailbox item: handled, and seen either way.
void handleOne(Batch &batch, const Opened &o)
{
    handleInSavepoint(batch, o);
    markSeen(batch.db, *o.item);
}

// The caller holds pollMutex.
int pollAccount(const session::Account &account)
{
    Database &db = *account.db;
    Database &net = *account.netPoll;
    const std::string &me = account.identity.userId;
    std::vector<net::StoredItem> items;
    {
        const auto lock = net.lock();
        // No read position: what was handled is deleted, so whatever is left is new, whatever
        // row ids a writer chose. A body over the cap is not even loaded.
        Statement query = net.prepare("SELECT seq, sender, kind, item_id, sent_at, "
            + net::boundedBody(2)
            + ", signature FROM mailbox WHERE recipient = ?1 ORDER BY sent_at, seq LIMIT ?3");
        query.bind(1, me)
            .bind(2, std::int64_t(net::kMaxSealedItemBytes))
            .bind(3, std::int64_t(kBatch));
        while (query.step()) {
            net::StoredItem item = net::readItem(query, 1);
            item.seq = query.integer(0);
            items.push_back(std::move(item));
        }
    }
    // And the group-wide items since the last read, taken in time order with the mailbox's.
    std::int64_t sharedReadUpTo = 0;
    {
        const auto lock = db.lock();
        prepareTables(db);
        sharedReadUpTo = groupItemsRead(db);
    }
    std::vector<net::StoredItem> shared;
    {
        const auto lock = net.lock();
        shared = net::groupItemsAfter(net, me, sharedReadUpTo, kBatch);
    }
    if (items.empty() && shared.empty())
        return 0;
    std::vector<const net::StoredItem *> all;
    for (const net::StoredItem &item : items)
        all.push_back(&item);
    for (const net::StoredItem &item : shared)
        all.push_back(&item);
    std::stable_sort(all.begin(), all.end(),
        [](const net::StoredItem *a, const net::StoredItem *b) { return a->sentAt < b->sentAt; });

    // Opened outside the account's lock: signatures, seals, bounded parses.
    std::vector<Opened> opened;
    const std::int64_t now = nowMs();
    for (const net::StoredItem *each : all) {
        const net::StoredItem &item = *each;
        const auto entry = receiveTable().find(item.kind);
        if (entry == receiveTable().end()) {
            logDrop(item, "no handler for its kind");
            continue;
        }
        if (item.itemId.empty() || item.itemId.size() > 64) {
            logDrop(item, "it has no proper identifier");
            continue;
        }
        if (item.sentAt < now - kPastWindowMs || item.sentAt > now + kFutureWindowMs) {
            logDrop(item, "its time is far from this clock");
            continue;
        }
        std::string why;
        std::optional<std::string> text;
        {
            const auto lock = net.lock();
            text = item.groupId.empty() ? net::openItem(account.identity, net, item, why)
                                        : net::openGroupItem(net, item, why);
        }
        if (!text) {
            logDrop(item, why.c_str());
            continue;
        }
        std::optional<Json> body = parseBounded(*text, net::kMaxItemBytes);
        wipe(*text);
        if (!body || !body->is_object()) {
            logDrop(item, "its body is not a bounded JSON object");
            continue;
        }
        opened.push_back({&item, std::move(*body), entry->second});
    }

    // The language is read before the account's lock is taken (it takes the public store's).
    Batch batch {account, db, net, wording::clientLanguage(), false, {}, {}, {}};
    if (!opened.empty()) {
        const auto lock = db.lock();
        prepareTables(db);
        // Replays go first; the rest is marked as being handled, durably, before any handler
        // runs: an item that stops the core shows up here again at the next start.
        bool suspect = false;
        db.transaction([&] {
            std::vector<Opened> fresh;
            for (Opened &o : opened) {
                if (seen(db, *o.item)) {
                    logDrop(*o.item, "it was received before");
                    continue;
                }
                // Raised once a process: a read of this process that ended was no stop.
                const bool counted = guardCounted(&GuardCounts::batch, guardKey(db, *o.item));
                Statement mark = db.prepare(
                    "INSERT INTO inflight_items (sender, item_id, attempts) VALUES (?1, ?2, 1)"
                    " ON CONFLICT DO UPDATE SET attempts = attempts + ?3 RETURNING attempts");
                mark.bind(1, o.item->sender)
                    .bind(2, o.item->itemId)
                    .bind(3, std::int64_t(counted ? 0 : 1));
                if (mark.step() && mark.integer(0) > 1)
                    suspect = true;
                while (mark.step()) { }
                fresh.push_back(std::move(o));
            }
            opened = std::move(fresh);
        });
        // Counted for this process until handled.
        for (const Opened &o : opened)
            setGuardCounted(&GuardCounts::batch, guardKey(db, *o.item), true);
        if (!suspect) {
            db.transaction([&] {
                for (const Opened &o : opened)
                    handleOne(batch, o);
            });
            for (const Opened &o : opened)
                setGuardCounted(&GuardCounts::batch, guardKey(db, *o.item), false);
        } else {
            // A batch that stopped the core before: one item at a time, and an item that
            // stopped it while alone is skipped.
            for (const Opened &o : opened) {
                const std::string key = guardKey(db, *o.item);
                const bool counted = guardCounted(&GuardCounts::alone, key);
                const bool skip = db.transaction([&] {
                    Statement mark = db.prepare("UPDATE inflight_items SET alone = CASE WHEN ?3 = 0"
                                                " AND alone > 0 THEN alone ELSE alone + 1 END"
                                                " WHERE sender = ?1 AND item_id = ?2 RETURNING alone");
                    mark.bind(1, o.item->sender)
                        .bind(2, o.item->itemId)
                        .bind(3, std::int64_t(counted ? 0 : 1));
                    const bool again = mark.step() && mark.integer(0) > 1;
                    while (mark.step()) { }
                    if (again) {
                        logDrop(*o.item, "it stopped the core before");
                        markSeen(db, *o.item);
                    }
                    return again;
                });
                if (skip) {
                    setGuardCounted(&GuardCounts::alone, key, false);
                    setGuardCounted(&GuardCounts::batch, key, false);
                    continue;
                }
                const std::size_t eventsBefore = batch.out.size();
                debugLog("mailbox: handling an item (%s) from %.12s alone", o.item->kind.c_str(),
                    o.item->sender.c_str());
                try {
                    db.transaction([&] { handleOne(batch, o); });
                } catch (...) {
                    // A fault of the store is no stop of the core: the item keeps its chance to
                    // be handled alone again. Its count is taken back if the store takes it, and
                    // otherwise not raised again while this process runs.
                    bool takenBack = false;
                    try {
                        db.transaction([&] {
                            db.prepare("UPDATE inflight_items SET alone = alone - 1 WHERE"
                                       " sender = ?1 AND item_id = ?2 AND alone > 0")
                                .bind(1, o.item->sender)
                                .bind(2, o.item->itemId)
                                .run();
                        });
                        takenBack = true;
                    } catch (const std::exception &e) {
                        debugLog("mailbox: the count of an item from %.12s stays: %s",
                            o.item->sender.c_str(), e.what());
                    }
                    setGuardCounted(&GuardCounts::alone, key, !takenBack);
                    // What the items before it stored is told all the same.
                    batch.out.resize(eventsBefore);
                    for (const auto &[name, payload] : batch.out)
                        events::push(name, payload);
                    throw;
                }
                setGuardCounted(&GuardCounts::alone, key, false);
                setGuardCounted(&GuardCounts::batch, key, false);
            }
        }
        // The seen identifiers are kept as long as an item can be within the window.
        db.transaction([&] {
            db.prepare("DELETE FROM seen_items WHERE sent_at < ?1")
                .bind(1, now - kPastWindowMs - 24LL * 60 * 60 * 1000)
                .run();
        });
        // Pushed under the store's lock, as the outbox pushes a send's end: a copy of a message
        // read here (a receipt's) is never pushed after the copy that settled it.
        for (const auto &[name, payload] : batch.out)
            events::push(name, payload);
        batch.out.clear();
    }
    if (!shared.empty()) {
        const auto lock = db.lock();
        db.transaction([&] {
            db.prepare("INSERT INTO group_items_read (id, seq) VALUES (1, ?1)"
                       " ON CONFLICT(id) DO UPDATE SET seq = excluded.seq")
                .bind(1, shared.back().seq)
                .run();
        });
    }
    // The answers go in before the checkpoint below, so the log it empties holds them too.
    postAnswers(account, net, batch.answers);
    {
        // Delivered (or refused) items go, and the write-ahead log with them.
        const auto lock = net.lock();
        net.transaction([&] {
            for (const net::StoredItem &item : items)
                net.prepare("DELETE FROM mailbox WHERE seq = ?1 AND recipient = ?2")
                    .bind(1, item.seq)
                    .bind(2, me)
                    .run();
            net::forgetDeliveredBodies(net);
        });
        Statement checkpoint = net.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        while (checkpoint.step()) { }
    }
    net::reclaimSpace(net);
    fetchFiles(account, batch.downloads);
    return static_cast<int>(items.size() + shared.size());
}

} // namespace

void install(const Families &given)
{
    Installed &state = installed();
    state.families = given;
    state.table.clear();
    for (const Kind &kind : given.kinds)
        state.table.emplace(kind.name, kind.handler);
}

void addResumeWork(void (*work)(const session::Account &account))
{
    installed().resumeWork.push_back(work);
}

std::int64_t nextDue()
{
    return families().nextDue ? families().nextDue() : std::numeric_limits<std::int64_t>::max();
}

void runDue(const session::Account &account)
{
    if (families().runDue)
        families().runDue(account);
}

std::optional<Json> forcedUpgrade(const std::string &networkDir)
{
    return families().forcedUpgrade ? families().forcedUpgrade(networkDir) : std::nullopt;
}

void resumeAccount(const session::Account &account)
{
    // Files a core stopped before fetching.
    std::vector<std::int64_t> unfinished;
    {
        const auto lock = account.db->lock();
        unfinished = assets::unfinishedDownloads(*account.db);
    }
    // Sends a core stopped before finishing end as failed, for the user to resend.
    outbox::failUnfinished(account);
    for (const auto work : installed().resumeWork) {
        try {
            work(account);
        } catch (const std::exception &e) {
            debugLog("mailbox: work left from a stopped core failed: %s", e.what());
        }
    }
    fetchFiles(account, unfinished);
    // What expired while the core was closed burns now.
    if (families().accountOpened)
        families().accountOpened();
}

int readBatch(const session::Account &account)
{
    return pollAccount(account);
}

int pollOnce()
{
    std::lock_guard serial(pollMutex());
    const std::shared_ptr<const session::Account> account = session::accountOrNull();
    return account ? pollAccount(*account) : 0;
}

std::unique_lock<std::mutex> pause()
{
    return std::unique_lock<std::mutex>(pollMutex());
}

int storePast(const session::Account &account, const std::string &groupId,
    const std::vector<net::StoredItem> &items)
{
    const auto message = receiveTable().find(kinds::kMessage);
    std::vector<Opened> opened;
    const std::int64_t now = nowMs();
    for (const net::StoredItem &item : items) {
        std::string why;
        std::optional<std::string> body;
        if (item.kind != kinds::kMessage) {
            why = "not a message";
        } else if (item.itemId.empty() || item.itemId.size() > 64) {
            why = "it has no proper identifier";
        } else if (item.sentAt <= 0 || item.sentAt > now + kFutureWindowMs) {
            // The past is what history is for; a time ahead of this clock is no one's.
            why = "its time is far from this clock";
        } else if (message == receiveTable().end()) {
            why = "no handler for its kind";
        } else {
            const auto lock = account.net->lock();
            body = net::openItem(account.identity, *account.net, item, why);
        }
        std::optional<Json> parsed;
        if (body) {
            parsed = parseBounded(*body, net::kMaxItemBytes);
            wipe(*body);
        }
        if (!parsed || !parsed->is_object() || text(*parsed, "chat_type") != "G"
            || text(*parsed, "group_id") != groupId) {
            logDrop(item, why.empty() ? "not a message of that group" : why.c_str());
            continue;
        }
        opened.push_back({&item, std::move(*parsed), message->second});
    }
    int stored = 0;
    Batch batch {account, *account.db, *account.net, wording::clientLanguage(), true, {}, {}, {}};
    {
        Database &db = *account.db;
        const auto lock = db.lock();
        prepareTables(db);
        db.transaction([&] {
            for (const Opened &o : opened) {
                if (seen(db, *o.item)) {
                    logDrop(*o.item, "it was received before");
                    continue;
                }
                if (handleInSavepoint(batch, o))
                    ++stored;
                markSeen(db, *o.item);
            }
        });
    }
    if (stored > 0)
        events::push(Event::conversationUpdate, groupId);
    fetchFiles(account, batch.downloads);
    return stored;
}

} // namespace qmcore::inbox
