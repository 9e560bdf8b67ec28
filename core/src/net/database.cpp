#include "net/database.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <thread>

#include <sodium.h>

#include "infra/files.h"
#include "infra/log.h"
#include "infra/text.h"

namespace qmcore::net {

namespace {

constexpr const char *kMigrations[] = {
    // 1: directory, requests, groups, mailboxes.
    "CREATE TABLE users ("
    " user_id TEXT PRIMARY KEY NOT NULL,"
    " nickname TEXT NOT NULL,"
    " avatar_url TEXT NOT NULL DEFAULT '',"
    " address TEXT NOT NULL DEFAULT '',"
    " info TEXT NOT NULL DEFAULT '',"
    " short_link TEXT NOT NULL DEFAULT '',"
    " identity_public_key TEXT NOT NULL,"
    " prekey_public_key TEXT NOT NULL DEFAULT '',"
    " prekey_signature TEXT NOT NULL DEFAULT '',"
    " create_time INTEGER NOT NULL DEFAULT 0,"
    " update_time INTEGER NOT NULL DEFAULT 0"
    ") WITHOUT ROWID;"
    "CREATE INDEX users_nickname ON users(nickname);"
    "CREATE TABLE friend_requests ("
    " from_user TEXT NOT NULL,"
    " to_user TEXT NOT NULL,"
    " message TEXT NOT NULL DEFAULT '',"
    " status TEXT NOT NULL,"
    " create_time INTEGER NOT NULL,"
    " update_time INTEGER NOT NULL,"
    " PRIMARY KEY (from_user, to_user)"
    ") WITHOUT ROWID;"
    "CREATE TABLE groups ("
    " group_id TEXT PRIMARY KEY NOT NULL,"
    " name TEXT NOT NULL,"
    " description TEXT NOT NULL DEFAULT '',"
    " avatar TEXT NOT NULL DEFAULT '',"
    " owner_user_id TEXT NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'active',"
    " create_time INTEGER NOT NULL,"
    " update_time INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE group_members ("
    " group_id TEXT NOT NULL,"
    " user_id TEXT NOT NULL,"
    " role TEXT NOT NULL DEFAULT 'member',"
    " join_time INTEGER NOT NULL,"
    " PRIMARY KEY (group_id, user_id)"
    ") WITHOUT ROWID;"
    "CREATE TABLE mailbox ("
    " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    " recipient TEXT NOT NULL,"
    " sender TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " body TEXT NOT NULL,"
    " signature TEXT NOT NULL,"
    " create_time INTEGER NOT NULL"
    ");"
    "CREATE INDEX mailbox_recipient ON mailbox(recipient, seq);",
    // 2: uploaded assets, their sealed bytes in chunks.
    "CREATE TABLE assets ("
    " asset_id TEXT PRIMARY KEY NOT NULL,"
    " owner TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " chunk_count INTEGER NOT NULL,"
    " create_time INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE asset_chunks ("
    " asset_id TEXT NOT NULL,"
    " idx INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY (asset_id, idx)"
    ");",
    // 3: sealed items with their identifiers and times; the row id comes from the store alone
    // (no AUTOINCREMENT: a row at the largest id cannot stop every insert). Items of the former
    // form cannot be read any more and go.
    "DROP TABLE mailbox;"
    "CREATE TABLE mailbox ("
    " seq INTEGER PRIMARY KEY,"
    " recipient TEXT NOT NULL,"
    " sender TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " item_id TEXT NOT NULL DEFAULT '',"
    " sent_at INTEGER NOT NULL DEFAULT 0,"
    " body TEXT NOT NULL,"
    " signature TEXT NOT NULL,"
    " create_time INTEGER NOT NULL"
    ");"
    "CREATE INDEX mailbox_recipient ON mailbox(recipient, sent_at, seq);"
    "CREATE TABLE asset_deliveries ("
    " asset_id TEXT NOT NULL,"
    " recipient TEXT NOT NULL,"
    " PRIMARY KEY (asset_id, recipient)"
    ") WITHOUT ROWID;",
    // 4: the server's copy of group messages, sealed to each member of the time, for pulls of
    // older history.
    "CREATE TABLE group_history ("
    " group_id TEXT NOT NULL,"
    " recipient TEXT NOT NULL,"
    " server_message_id TEXT NOT NULL,"
    " server_ts INTEGER NOT NULL,"
    " client_message_id TEXT NOT NULL,"
    " sender TEXT NOT NULL,"
    " kind TEXT NOT NULL,"
    " item_id TEXT NOT NULL,"
    " sent_at INTEGER NOT NULL,"
    " body TEXT NOT NULL,"
    " signature TEXT NOT NULL,"
    " PRIMARY KEY (group_id, recipient, server_message_id)"
    ") WITHOUT ROWID;"
    "CREATE INDEX group_history_time ON group_history("
    "group_id, recipient, server_ts, client_message_id);",
    // 5: group administration: bans, invite links and join requests.
    "CREATE TABLE group_bans ("
    " group_id TEXT NOT NULL,"
    " user_id TEXT NOT NULL,"
    " banned_by TEXT NOT NULL,"
    " create_time INTEGER NOT NULL,"
    " PRIMARY KEY (group_id, user_id)"
    ") WITHOUT ROWID;"
    "CREATE TABLE group_invite_links ("
    " link_id TEXT PRIMARY KEY NOT NULL,"
    " group_id TEXT NOT NULL,"
    " link_type TEXT NOT NULL,"
    " created_by TEXT NOT NULL,"
    " expire_time INTEGER NOT NULL,"
    " max_uses INTEGER NOT NULL DEFAULT 0,"
    " use_count INTEGER NOT NULL DEFAULT 0,"
    " create_time INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE group_join_requests ("
    " id INTEGER PRIMARY KEY,"
    " group_id TEXT NOT NULL,"
    " requester_id TEXT NOT NULL,"
    " link_id TEXT NOT NULL DEFAULT '',"
    " status TEXT NOT NULL,"
    " decided_by TEXT NOT NULL DEFAULT '',"
    " request_time INTEGER NOT NULL,"
    " update_time INTEGER NOT NULL"
    ");"
    "CREATE INDEX group_join_requests_group ON group_join_requests(group_id, status);",
    // 6: sealed bodies are BLOBs, whose length() SQLite reads from the row's header: a reader
    // measures an item without loading it. Bodies written as text before are turned over once.
    "UPDATE mailbox SET body = CAST(body AS BLOB) WHERE typeof(body) = 'text';"
    "UPDATE group_history SET body = CAST(body AS BLOB) WHERE typeof(body) = 'text';",
    // 7: a group message's body sealed once, under a key of its own; each member's copy (in the
    // mailbox and in the history) carries only that key, sealed to the member.
    "CREATE TABLE group_bodies ("
    " seq INTEGER PRIMARY KEY,"
    " group_id TEXT NOT NULL,"
    " sender TEXT NOT NULL,"
    " client_message_id TEXT NOT NULL,"
    " sender_prekey TEXT NOT NULL,"
    " mailbox_item_id TEXT NOT NULL,"
    " mailbox_signature TEXT NOT NULL,"
    " history_item_id TEXT NOT NULL,"
    " history_signature TEXT NOT NULL,"
    " body BLOB NOT NULL,"
    " create_time INTEGER NOT NULL"
    ");"
    "CREATE INDEX group_bodies_message ON group_bodies(group_id, sender, client_message_id);"
    "CREATE INDEX group_bodies_recalled ON group_bodies(seq) WHERE history_item_id = '';"
    "CREATE INDEX mailbox_item ON mailbox(sender, item_id);",
};

} // namespace

std::string directoryFor(const std::string &appSupportDir)
{
    const char *env = std::getenv("QUILLMERE_NETWORK_DIR");
    if (env && *env)
        return env;
    std::string base = appSupportDir;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    const std::size_t slash = base.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string(".")
        : slash == 0                                      ? std::string("/")
                                                          : base.substr(0, slash);
    return joinPath(parent, "network");
}

std::string databasePath(const std::string &dir)
{
    return joinPath(dir, "network.db");
}

std::string appConfigPath(const std::string &dir)
{
    return joinPath(dir, "app-config.json");
}

namespace {

std::int64_t pragmaNumber(Database &db, const std::string &pragma)
{
    Statement query = db.prepare(pragma);
    const std::int64_t value = query.step() ? query.integer(0) : 0;
    while (query.step()) { }
    return value;
}

} // namespace

std::shared_ptr<Database> open(const std::string &dir)
{
    makePrivateDirs(dir);
    requireTrustedDir(dir, "network directory");
    requireTrustedParents(dir, "network directory");
    // The directory is shared: a file of 0 bytes or one that is no database is another core's
    // data gone wrong, never a store to start afresh over. Its pages are not read through at
    // every core's start: it holds every user's data, and damage in it is told by the read that
    // meets it.
    std::shared_ptr<Database> db;
    try {
        db = Database::open(databasePath(dir), kMigrations, Database::IfEmpty::refuse,
            Database::PageCheck::skip);
    } catch (const DamagedStoreError &damaged) {
        throw StoreError("the network database " + damaged.path() + " is damaged ("
            + damaged.why() + "); it was left as it is. Restore it from a copy, or remove it"
            + " (with its -wal and -shm files) to start an empty network");
    }
    // What is deleted (delivered items, fetched chunks) is overwritten, not left in free pages.
    const auto lock = db->lock();
    db->exec("PRAGMA secure_delete = ON");
    // A group message to thousands of members is one transaction of megabytes: the page cache
    // holds it whole, where the default cache would spill pages to the log before the commit
    // writes them again.
    db->exec("PRAGMA cache_size = -32768");
    db->exec(("PRAGMA wal_autocheckpoint = " + std::to_string(kWriterCheckpointPages)).c_str());
    // Free pages are given back (reclaimSpace): a store made before that could be is turned over
    // once, by whichever core opens it first; one busy with another core's read waits for a later
    // start.
    if (pragmaNumber(*db, "PRAGMA auto_vacuum") != 2) {
        try {
            db->exec("PRAGMA auto_vacuum = INCREMENTAL");
            db->exec("VACUUM");
        } catch (const std::exception &e) {
            debugLog("network: the database was not turned over for reclaiming space: %s", e.what());
        }
    }
    return db;
}

bool reclaimSpace(Database &net)
{
    const std::int64_t pageSize = pragmaNumber(net, "PRAGMA page_size");
    if (pageSize <= 0 || pragmaNumber(net, "PRAGMA freelist_count") * pageSize < kReclaimAfterBytes)
        return false;
    // In steps, each a short write, so that other cores' deliveries go between them.
    const std::int64_t stepPages = std::max<std::int64_t>(1, kReclaimStepBytes / pageSize);
    const auto step = "PRAGMA incremental_vacuum(" + std::to_string(stepPages) + ")";
    for (;;) {
        {
            const auto lock = net.lock();
            if (pragmaNumber(net, "PRAGMA freelist_count") == 0)
                break;
            Statement vacuum = net.prepare(step);
            while (vacuum.step()) { }
        }
        std::this_thread::yield();
    }
    const auto lock = net.lock();
    Statement checkpoint = net.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
    while (checkpoint.step()) { }
    return true;
}

void checkpointLog(Database &net, const std::string &dir)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(databasePath(dir) + "-wal", error);
    if (error || std::int64_t(size) < kCheckpointAfterBytes)
        return;
    const auto lock = net.lock();
    Statement checkpoint = net.prepare("PRAGMA wal_checkpoint(PASSIVE)");
    while (checkpoint.step()) { }
}

std::string newId(const char *prefix)
{
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    return prefix + toHex(random);
}

} // namespace qmcore::net
