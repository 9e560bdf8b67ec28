#include "net/network.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <thread>

#include <sodium.h>

#include "infra/files.h"
#include "infra/log.h"
#include "account/identity.h"
#include "account/session.h"
#include "infra/records.h"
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

std::string signedText(const std::string &sender, const std::string &recipient,
    const std::string &kind, const std::string &itemId, std::int64_t sentAt,
    std::string_view body)
{
    std::string text;
    text.reserve(sender.size() + recipient.size() + kind.size() + itemId.size() + body.size() + 40);
    text.append("qm-item-2\n").append(sender).append("\n").append(recipient).append("\n");
    text.append(kind).append("\n").append(itemId).append("\n").append(std::to_string(sentAt));
    text.append("\n").append(body);
    return text;
}

template<std::size_t N> bool fromBase64(const std::string &text, std::array<unsigned char, N> &out)
{
    std::size_t length = 0;
    return sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
               nullptr, sodium_base64_VARIANT_ORIGINAL)
        == 0
        && length == N;
}

// A user's keys from the directory, each checked: the identity key must be the one the
// identifier names, the pre-key must carry the identity key's signature.
struct Keys
{
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> sign {};
    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> box {};
};

// Keys checked before, by the texts they were read from: a group's thousands of recipients
// are not checked again on every message. A changed row is checked afresh.
struct CheckedKeys
{
    std::mutex mutex;
    std::map<std::string, Keys> byRow;
};

CheckedKeys &checkedKeys()
{
    static auto *state = new CheckedKeys;
    return *state;
}

constexpr std::size_t kMaxCachedKeys = 100000;

// A user's row of keys as the directory holds it.
struct KeyRow
{
    std::string identity;
    std::string prekey;
    std::string signature;
};

std::optional<KeyRow> keyRowOf(Database &net, const std::string &userId)
{
    Statement query = net.prepare("SELECT identity_public_key, prekey_public_key, prekey_signature"
                                  " FROM users WHERE user_id = ?1");
    query.bind(1, userId);
    if (!query.step())
        return std::nullopt;
    return KeyRow {query.text(0), query.text(1), query.text(2)};
}

// The keys of a row, checked (or found checked before). Touches no store: safe on any thread.
std::optional<Keys> checkedKeysOf(const std::string &userId, const KeyRow &k)
{
    const std::string row = userId + "\n" + k.identity + "\n" + k.prekey + "\n" + k.signature;
    {
        CheckedKeys &cache = checkedKeys();
        std::lock_guard lock(cache.mutex);
        if (const auto it = cache.byRow.find(row); it != cache.byRow.end())
            return it->second;
    }
    Keys keys;
    std::array<unsigned char, crypto_sign_BYTES> signature {};
    if (!fromBase64(k.identity, keys.sign) || !fromBase64(k.prekey, keys.box)
        || !fromBase64(k.signature, signature))
        return std::nullopt;
    if (base58(keys.sign) != userId
        || crypto_sign_verify_detached(
               signature.data(), keys.box.data(), keys.box.size(), keys.sign.data())
            != 0)
        return std::nullopt;
    CheckedKeys &cache = checkedKeys();
    std::lock_guard lock(cache.mutex);
    if (cache.byRow.size() >= kMaxCachedKeys)
        cache.byRow.clear();
    cache.byRow.emplace(row, keys);
    return keys;
}

std::optional<Keys> keysOf(Database &net, const std::string &userId)
{
    const std::optional<KeyRow> row = keyRowOf(net, userId);
    if (!row)
        return std::nullopt;
    return checkedKeysOf(userId, *row);
}

// The shared keys of crypto_box (the X25519 step) between one of this process's pre-keys and a
// recipient's, kept while both stay: sealing to a group's members costs one step each, once.
struct SharedKeys
{
    std::mutex mutex;
    std::map<std::string, std::array<unsigned char, crypto_box_BEFORENMBYTES>> byPair;
    ~SharedKeys()
    {
        for (auto &[pair, key] : byPair)
            sodium_memzero(key.data(), key.size());
    }
};

SharedKeys &sharedKeys()
{
    static SharedKeys state;
    return state;
}

std::array<unsigned char, crypto_box_BEFORENMBYTES> sharedKeyOf(const Identity &from, const Keys &to)
{
    std::string pair(reinterpret_cast<const char *>(from.prekeyPublicKey.data()),
        from.prekeyPublicKey.size());
    pair.append(reinterpret_cast<const char *>(to.box.data()), to.box.size());
    SharedKeys &cache = sharedKeys();
    {
        std::lock_guard lock(cache.mutex);
        if (const auto it = cache.byPair.find(pair); it != cache.byPair.end())
            return it->second;
    }
    // Worked out outside the lock: the threads sealing to a group's members do so side by side.
    std::array<unsigned char, crypto_box_BEFORENMBYTES> key {};
    if (crypto_box_beforenm(key.data(), to.box.data(), from.prekeySecretKey.data()) != 0)
        throw std::runtime_error("the item cannot be sealed");
    std::lock_guard lock(cache.mutex);
    if (cache.byPair.size() >= kMaxCachedKeys) {
        for (auto &[p, k] : cache.byPair)
            sodium_memzero(k.data(), k.size());
        cache.byPair.clear();
    }
    cache.byPair.emplace(pair, key);
    return key;
}

// Seals bytes from the sender's pre-key to the recipient's under a fresh nonce: out (of
// crypto_box_NONCEBYTES + crypto_box_MACBYTES + bytes.size() bytes) takes the nonce, then the box.
void boxTo(const Identity &from, const Keys &to, std::span<const unsigned char> bytes,
    std::span<unsigned char> out)
{
    randombytes_buf(out.data(), crypto_box_NONCEBYTES);
    std::array<unsigned char, crypto_box_BEFORENMBYTES> shared = sharedKeyOf(from, to);
    const int failed = crypto_box_easy_afternm(
        out.data() + crypto_box_NONCEBYTES, bytes.data(), bytes.size(), out.data(), shared.data());
    sodium_memzero(shared.data(), shared.size());
    if (failed != 0)
        throw std::runtime_error("the item cannot be sealed");
}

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
    // data gone wrong, never a store to start afresh over.
    std::shared_ptr<Database> db;
    try {
        db = Database::open(databasePath(dir), kMigrations, Database::IfEmpty::refuse);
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

void publishUser(Database &net, const Json &user)
{
    net.prepare("INSERT INTO users (user_id, nickname, avatar_url, address, info, short_link,"
                " identity_public_key, prekey_public_key, prekey_signature, create_time,"
                " update_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
                " ON CONFLICT(user_id) DO UPDATE SET nickname = excluded.nickname,"
                " avatar_url = excluded.avatar_url, address = excluded.address,"
                " info = excluded.info, short_link = excluded.short_link,"
                " prekey_public_key = excluded.prekey_public_key,"
                " prekey_signature = excluded.prekey_signature,"
                " update_time = excluded.update_time")
        .bind(1, user.at("user_id").get<std::string>())
        .bind(2, user.at("nickname").get<std::string>())
        .bind(3, user.at("avatar_url").get<std::string>())
        .bind(4, user.at("address").get<std::string>())
        .bind(5, user.at("info").get<std::string>())
        .bind(6, user.at("short_link").get<std::string>())
        .bind(7, user.at("identity_public_key").get<std::string>())
        .bind(8, user.at("prekey_public_key").get<std::string>())
        .bind(9, user.at("prekey_signature").get<std::string>())
        .bind(10, user.at("create_time").get<std::int64_t>())
        .bind(11, user.at("update_time").get<std::int64_t>())
        .run();
}

std::optional<Json> findUser(Database &net, const std::string &userId)
{
    Statement query = net.prepare(
        std::string("SELECT ") + records::kUserColumns + " FROM users WHERE user_id = ?1");
    query.bind(1, userId);
    if (!query.step())
        return std::nullopt;
    return records::userOfRow(query);
}

namespace {

struct Sealed
{
    std::string body;
    std::string signature;
};

std::span<const unsigned char> bytesOf(const std::string &text)
{
    return {reinterpret_cast<const unsigned char *>(text.data()), text.size()};
}

// The sender's Ed25519 signature of a text, in base64.
std::string signText(const Identity &from, const std::string &message)
{
    std::array<unsigned char, crypto_sign_BYTES> signature {};
    crypto_sign_detached(signature.data(), nullptr,
        reinterpret_cast<const unsigned char *>(message.data()), message.size(),
        from.signSecretKey.data());
    return base64(signature);
}

// The sender's signature over an item (see network.h), in base64.
std::string signItem(const Identity &from, const std::string &recipient, const std::string &kind,
    const std::string &itemId, std::int64_t sentAt, std::string_view body)
{
    return signText(from, signedText(from.userId, recipient, kind, itemId, sentAt, body));
}

void requireItemSize(std::string_view bodyText)
{
    if (bodyText.size() > kMaxItemBytes)
        throw MethodError(CodeTooLarge,
            "the item is too large to send (at most " + std::to_string(kMaxItemBytes / 1024)
                + " KiB)");
}

Keys recipientKeys(Database &net, const std::string &recipient)
{
    const std::optional<Keys> keys = keysOf(net, recipient);
    if (!keys)
        throw NoValidKey();
    return *keys;
}

// The body sealed to the recipient's keys and the signature over the item. Touches no store:
// safe on any thread.
Sealed sealTo(const Identity &from, const Keys &keys, const std::string &recipient,
    const std::string &kind, std::string_view bodyText, const std::string &itemId,
    std::int64_t sentAt)
{
    std::vector<unsigned char> sealed(
        crypto_box_NONCEBYTES + crypto_box_MACBYTES + bodyText.size());
    boxTo(from, keys,
        {reinterpret_cast<const unsigned char *>(bodyText.data()), bodyText.size()}, sealed);
    Sealed out;
    // The pre-keys it was sealed with travel with it (under the sender's signature), so that it
    // still opens after either side has rotated its pre-key.
    out.body = base64(from.prekeyPublicKey) + "." + base64(keys.box) + "." + base64(sealed);
    if (out.body.size() > kMaxSealedItemBytes)
        throw std::logic_error("a sealed item is larger than receivers read");
    out.signature = signItem(from, recipient, kind, itemId, sentAt, out.body);
    return out;
}

// The body sealed to the recipient and the signature over the item.
Sealed seal(const Identity &from, Database &net, const std::string &recipient,
    const std::string &kind, std::string_view bodyText, const std::string &itemId,
    std::int64_t sentAt)
{
    requireItemSize(bodyText);
    const Keys keys = recipientKeys(net, recipient);
    return sealTo(from, keys, recipient, kind, bodyText, itemId, sentAt);
}

} // namespace

std::string boundedBody(int parameter)
{
    // typeof() and length() of a BLOB read the row's header only; the value is loaded by the
    // THEN branch alone. A text body (written around this code) would have to be loaded to be
    // measured: it is not taken.
    const std::string cap = "?" + std::to_string(parameter);
    return "CASE WHEN typeof(body) = 'blob' AND length(body) <= " + cap + " THEN body END";
}

std::string bodyOf(const Statement &row, int column)
{
    const std::span<const unsigned char> bytes = row.blob(column);
    return std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

StoredItem readItem(const Statement &row, int first)
{
    StoredItem item;
    item.sender = row.text(first);
    item.kind = row.text(first + 1);
    item.itemId = row.text(first + 2);
    item.sentAt = row.integer(first + 3);
    item.tooLarge = row.isNull(first + 4);
    item.body = bodyOf(row, first + 4);
    item.signature = row.text(first + 5);
    return item;
}

namespace {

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

void insertMailbox(const Identity &from, Database &net, const std::string &recipient,
    const std::string &kind, const std::string &itemId, std::int64_t sentAt, const Sealed &sealed)
{
    net.prepare("INSERT INTO mailbox (recipient, sender, kind, item_id, sent_at, body, signature,"
                " create_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
        .bind(1, recipient)
        .bind(2, from.userId)
        .bind(3, kind)
        .bind(4, itemId)
        .bind(5, sentAt)
        .bindBlob(6, bytesOf(sealed.body))
        .bind(7, sealed.signature)
        .bind(8, nowMs())
        .run();
}

} // namespace

void postText(const Identity &from, Database &net, const std::string &recipient,
    const std::string &kind, std::string_view bodyText, const std::string &itemId,
    std::int64_t sentAt)
{
    insertMailbox(from, net, recipient, kind, itemId, sentAt,
        seal(from, net, recipient, kind, bodyText, itemId, sentAt));
}

void keepInGroupHistory(const Identity &from, Database &net, const GroupHistoryEntry &entry,
    const std::string &recipient, const std::string &kind, std::string_view bodyText)
{
    const std::string itemId = newId("");
    const std::int64_t sentAt = nowMs();
    insertHistory(from, net, entry, recipient, kind, itemId, sentAt,
        seal(from, net, recipient, kind, bodyText, itemId, sentAt));
}

namespace {

// A shared body's form in a member's copy: "g:<seq>.<recipient pre-key>.<nonce, sealed key,
// tag>"; the prefix is outside base64's alphabet, so no copy of the other forms starts so.
constexpr std::string_view kSharedPrefix = "g:";
constexpr std::size_t kSealedKeyBytes
    = crypto_box_NONCEBYTES + crypto_box_MACBYTES + crypto_secretbox_KEYBYTES;
constexpr std::size_t kMaxSharedBodyBytes
    = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + kMaxItemBytes;

// What the sender signs of a shared body, once for the mailbox's copies and once for the
// history's: the copies' item identifier, the group, the pre-key the keys were sealed with and
// the sealed body itself. The recipient is bound by the seal of each copy's key.
std::string sharedSignedText(const std::string &sender, const std::string &groupId,
    const std::string &kind, const std::string &itemId, std::int64_t sentAt,
    const std::string &senderPrekey, std::span<const unsigned char> body)
{
    std::string text;
    text.reserve(sender.size() + groupId.size() + kind.size() + itemId.size()
        + senderPrekey.size() + body.size() + 48);
    text.append("qm-item-3\n").append(sender).append("\n").append(groupId).append("\n");
    text.append(kind).append("\n").append(itemId).append("\n").append(std::to_string(sentAt));
    text.append("\n").append(senderPrekey).append("\n");
    text.append(reinterpret_cast<const char *>(body.data()), body.size());
    return text;
}

// Runs work(begin, end) over [0, count) on a few threads when count is worth it; the first
// failure is thrown here once all have ended.
template<typename Work> void onThreads(std::size_t count, const Work &work)
{
    constexpr std::size_t kPerThread = 64;
    const std::size_t threads = std::min<std::size_t>(
        std::max(1u, std::thread::hardware_concurrency()),
        std::min<std::size_t>(8, (count + kPerThread - 1) / kPerThread));
    if (threads <= 1) {
        work(std::size_t(0), count);
        return;
    }
    std::vector<std::exception_ptr> failures(threads);
    std::vector<std::thread> workers;
    const std::size_t share = (count + threads - 1) / threads;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            try {
                work(std::min(count, t * share), std::min(count, (t + 1) * share));
            } catch (...) {
                failures[t] = std::current_exception();
            }
        });
    for (std::thread &w : workers)
        w.join();
    for (const std::exception_ptr &failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}

} // namespace

int postToMembersKeepingInGroupHistory(const Identity &from, Database &net,
    const GroupHistoryEntry &entry, const std::vector<std::string> &recipients,
    const std::string &kind, std::string_view bodyText)
{
    requireItemSize(bodyText);
    // The rows are read here, under net's lock; their checks run on the sealing threads.
    std::vector<std::optional<KeyRow>> rows;
    rows.reserve(recipients.size());
    for (const std::string &to : recipients)
        rows.push_back(keyRowOf(net, to));

    // The body, sealed once under a fresh key.
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key {};
    crypto_secretbox_keygen(key.data());
    std::vector<unsigned char> sealedBody(
        crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + bodyText.size());
    randombytes_buf(sealedBody.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealedBody.data() + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char *>(bodyText.data()), bodyText.size(),
        sealedBody.data(), key.data());
    const std::int64_t sentAt = nowMs();
    // The history's copies are items of their own (a pull after the delivery is no replay of
    // the mailbox's), with the same sealed keys.
    const std::string mailboxItemId = newId("");
    const std::string historyItemId = newId("");
    const std::string senderPrekey = base64(from.prekeyPublicKey);
    const std::string mailboxSignature = signText(from,
        sharedSignedText(
            from.userId, entry.groupId, kind, mailboxItemId, sentAt, senderPrekey, sealedBody));
    const std::string historySignature = signText(from,
        sharedSignedText(
            from.userId, entry.groupId, kind, historyItemId, sentAt, senderPrekey, sealedBody));
    Statement stored = net.prepare(
        "INSERT INTO group_bodies (group_id, sender, client_message_id, sender_prekey,"
        " mailbox_item_id, mailbox_signature, history_item_id, history_signature, body,"
        " create_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) RETURNING seq");
    stored.bind(1, entry.groupId)
        .bind(2, from.userId)
        .bind(3, entry.clientMessageId)
        .bind(4, senderPrekey)
        .bind(5, mailboxItemId)
        .bind(6, mailboxSignature)
        .bind(7, historyItemId)
        .bind(8, historySignature)
        .bindBlob(9, sealedBody)
        .bind(10, nowMs());
    if (!stored.step())
        throw std::runtime_error("the message's body could not be stored");
    const std::string prefix = std::string(kSharedPrefix) + std::to_string(stored.integer(0)) + ".";
    while (stored.step()) { }

    // Each member's copy: the key sealed to the member.
    std::vector<std::string> copies(recipients.size());
    onThreads(copies.size(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::optional<Keys> keys
                = rows[i] ? checkedKeysOf(recipients[i], *rows[i]) : std::nullopt;
            if (!keys)
                continue;
            std::array<unsigned char, kSealedKeyBytes> sealedKey {};
            boxTo(from, *keys, key, sealedKey);
            copies[i] = prefix + base64(keys->box) + "." + base64(sealedKey);
        }
    });
    sodium_memzero(key.data(), key.size());

    // Written in the order of the recipients: the rows of both tables and their indexes are
    // keyed by recipient first, so each insert lands beside the one before it. The signatures
    // are the shared body's.
    std::vector<std::size_t> order(copies.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return recipients[a] < recipients[b]; });
    int leftOut = 0;
    for (const std::size_t i : order) {
        if (copies[i].empty()) {
            ++leftOut;
            continue;
        }
        insertMailbox(from, net, recipients[i], kind, mailboxItemId, sentAt, Sealed {copies[i], ""});
        insertHistory(from, net, entry, recipients[i], kind, historyItemId, sentAt,
            Sealed {copies[i], ""});
    }
    return leftOut;
}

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
    net.prepare("DELETE FROM group_history WHERE group_id = ?1 AND sender = ?2"
                " AND client_message_id = ?3")
        .bind(1, groupId)
        .bind(2, sender)
        .bind(3, clientMessageId)
        .run();
    // The shared body goes with the history; while a member's mailbox still holds a copy
    // (delivered, it is followed by the recall), it stays until that copy has gone.
    net.prepare("UPDATE group_bodies SET history_item_id = '', history_signature = ''"
                " WHERE group_id = ?1 AND sender = ?2 AND client_message_id = ?3")
        .bind(1, groupId)
        .bind(2, sender)
        .bind(3, clientMessageId)
        .run();
    forgetDeliveredBodies(net);
}

void forgetDeliveredBodies(Database &net)
{
    net.exec("DELETE FROM group_bodies WHERE history_item_id = '' AND NOT EXISTS (SELECT 1"
             " FROM mailbox m WHERE m.sender = group_bodies.sender"
             " AND m.item_id = group_bodies.mailbox_item_id)");
}

std::optional<std::string> groupHistoryClientId(
    Database &net, const std::string &groupId, const std::string &serverMessageId)
{
    Statement query = net.prepare("SELECT client_message_id FROM group_history"
                                  " WHERE group_id = ?1 AND server_message_id = ?2 LIMIT 1");
    query.bind(1, groupId).bind(2, serverMessageId);
    if (!query.step())
        return std::nullopt;
    return query.text(0);
}

void post(const session::Account &from, Database &net, const std::string &recipient,
    const std::string &kind, const Json &body)
{
    postText(from.identity, net, recipient, kind, dumpJson(body), newId(""), nowMs());
}

namespace {

// The sender's keys when the item's signature over message verifies with them; else nothing,
// with why.
std::optional<Keys> signerOf(
    Database &net, const StoredItem &item, const std::string &message, std::string &why)
{
    std::optional<Keys> keys = keysOf(net, item.sender);
    if (!keys) {
        why = "the sender has no valid key";
        return std::nullopt;
    }
    std::array<unsigned char, crypto_sign_BYTES> signature {};
    if (!fromBase64(item.signature, signature)
        || crypto_sign_verify_detached(signature.data(),
               reinterpret_cast<const unsigned char *>(message.data()), message.size(),
               keys->sign.data())
            != 0) {
        why = "the signature does not verify";
        return std::nullopt;
    }
    return keys;
}

} // namespace

namespace {

// The secret key of mine that a copy was sealed to, by its pre-key's base64; null (with why)
// when it is malformed or a pre-key this account no longer has.
const unsigned char *mySecretFor(const Identity &me, const std::string &prekeyText, std::string &why)
{
    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> prekey {};
    if (!fromBase64(prekeyText, prekey)) {
        why = "the body is malformed";
        return nullptr;
    }
    if (prekey == me.prekeyPublicKey)
        return me.prekeySecretKey.data();
    if (me.hasPreviousPrekey && prekey == me.previousPrekeyPublicKey)
        return me.previousPrekeySecretKey.data();
    why = "it is sealed to a pre-key this account no longer has";
    return nullptr;
}

// A member's copy of a shared body (see postToMembersKeepingInGroupHistory): the body the
// sender signed for this copy's identifier, opened with the key sealed to me.
std::optional<std::string> openShared(
    const Identity &me, Database &net, const StoredItem &item, std::string &why)
{
    const std::string_view copy = std::string_view(item.body).substr(kSharedPrefix.size());
    const std::size_t first = copy.find('.');
    const std::size_t second
        = first == std::string_view::npos ? first : copy.find('.', first + 1);
    const std::string_view seqText = copy.substr(0, first);
    if (second == std::string_view::npos || seqText.empty() || seqText.size() > 18
        || !std::all_of(seqText.begin(), seqText.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        why = "the body is malformed";
        return std::nullopt;
    }
    Statement row = net.prepare("SELECT group_id, sender, sender_prekey, mailbox_item_id,"
                                " mailbox_signature, history_item_id, history_signature, "
        + boundedBody(2) + " FROM group_bodies WHERE seq = ?1");
    row.bind(1, std::int64_t(std::stoll(std::string(seqText))))
        .bind(2, std::int64_t(kMaxSharedBodyBytes));
    if (!row.step()) {
        why = "its shared body is gone";
        return std::nullopt;
    }
    if (row.text(1) != item.sender) {
        why = "the shared body is another sender's";
        return std::nullopt;
    }
    if (row.isNull(7)) {
        why = "too large, or not stored as bytes";
        return std::nullopt;
    }
    // The signature is the one the sender made for this copy's identifier.
    StoredItem signedItem = item;
    if (item.itemId.empty()) {
        why = "it has no proper identifier";
        return std::nullopt;
    }
    if (item.itemId == row.text(3))
        signedItem.signature = row.text(4);
    else if (item.itemId == row.text(5))
        signedItem.signature = row.text(6);
    else {
        why = "the shared body is another item's";
        return std::nullopt;
    }
    const std::string groupId = row.text(0);
    const std::string senderPrekeyText = row.text(2);
    const std::span<const unsigned char> body = row.blob(7);
    if (!signerOf(net, signedItem,
            sharedSignedText(item.sender, groupId, item.kind, item.itemId, item.sentAt,
                senderPrekeyText, body),
            why))
        return std::nullopt;
    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> senderPrekey {};
    std::array<unsigned char, kSealedKeyBytes> sealedKey {};
    std::size_t length = 0;
    const std::string_view sealedKeyText = copy.substr(second + 1);
    if (!fromBase64(senderPrekeyText, senderPrekey)
        || sodium_base642bin(sealedKey.data(), sealedKey.size(), sealedKeyText.data(),
               sealedKeyText.size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || length != sealedKey.size()
        || body.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        why = "the body is malformed";
        return std::nullopt;
    }
    const unsigned char *mySecret
        = mySecretFor(me, std::string(copy.substr(first + 1, second - first - 1)), why);
    if (!mySecret)
        return std::nullopt;
    std::array<unsigned char, crypto_secretbox_KEYBYTES> key {};
    if (crypto_box_open_easy(key.data(), sealedKey.data() + crypto_box_NONCEBYTES,
            sealedKey.size() - crypto_box_NONCEBYTES, sealedKey.data(), senderPrekey.data(),
            mySecret)
        != 0) {
        why = "the body does not open";
        return std::nullopt;
    }
    std::string text(body.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const int failed = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(text.data()),
        body.data() + crypto_secretbox_NONCEBYTES, body.size() - crypto_secretbox_NONCEBYTES,
        body.data(), key.data());
    sodium_memzero(key.data(), key.size());
    if (failed != 0) {
        why = "the body does not open";
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<std::string> openItem(
    const Identity &me, Database &net, const StoredItem &item, std::string &why)
{
    if (item.tooLarge) {
        why = "too large, or not stored as bytes";
        return std::nullopt;
    }
    if (item.body.starts_with(kSharedPrefix))
        return openShared(me, net, item, why);
    const std::optional<Keys> keys = signerOf(net, item,
        signedText(item.sender, me.userId, item.kind, item.itemId, item.sentAt, item.body), why);
    if (!keys)
        return std::nullopt;
    // "<sender pre-key>.<recipient pre-key>.<sealed>", or only the sealed part (made before
    // pre-keys rotated: the sender's current pre-key and mine).
    std::array<unsigned char, crypto_box_PUBLICKEYBYTES> senderPrekey = keys->box;
    const unsigned char *mySecret = me.prekeySecretKey.data();
    std::string_view sealedText = item.body;
    if (const std::size_t first = sealedText.find('.'); first != std::string_view::npos) {
        const std::size_t second = sealedText.find('.', first + 1);
        if (second == std::string_view::npos
            || !fromBase64(std::string(sealedText.substr(0, first)), senderPrekey)) {
            why = "the body is malformed";
            return std::nullopt;
        }
        mySecret = mySecretFor(
            me, std::string(sealedText.substr(first + 1, second - first - 1)), why);
        if (!mySecret)
            return std::nullopt;
        sealedText = sealedText.substr(second + 1);
    }
    std::vector<unsigned char> sealed(sealedText.size());
    std::size_t length = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), sealedText.data(), sealedText.size(),
            nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || length < crypto_box_NONCEBYTES + crypto_box_MACBYTES) {
        why = "the body is malformed";
        return std::nullopt;
    }
    std::string text(length - crypto_box_NONCEBYTES - crypto_box_MACBYTES, '\0');
    if (crypto_box_open_easy(reinterpret_cast<unsigned char *>(text.data()),
            sealed.data() + crypto_box_NONCEBYTES, length - crypto_box_NONCEBYTES, sealed.data(),
            senderPrekey.data(), mySecret)
        != 0) {
        why = "the body does not open";
        return std::nullopt;
    }
    return text;
}

namespace {

// The group-wide items (see network.h), made on first use like the outbox's own table.
void prepareGroupItems(Database &net)
{
    net.exec("CREATE TABLE IF NOT EXISTS group_items (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
             " group_id TEXT NOT NULL, sender TEXT NOT NULL, kind TEXT NOT NULL,"
             " item_id TEXT NOT NULL, sent_at INTEGER NOT NULL, body TEXT NOT NULL,"
             " signature TEXT NOT NULL);"
             "CREATE INDEX IF NOT EXISTS group_items_time ON group_items(sent_at);");
}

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
    const std::string text = dumpJson(body);
    requireItemSize(text);
    prepareGroupItems(net);
    const std::string itemId = newId("");
    const std::int64_t sentAt = nowMs();
    const std::string signature
        = signText(from, groupSignedText(from.userId, groupId, kind, itemId, sentAt, text));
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
    Statement query = net.prepare(
        "SELECT f.seq, f.group_id, f.sender, f.kind, f.item_id, f.sent_at,"
        " CASE WHEN length(f.body) <= ?4 THEN f.body END, f.signature FROM group_items f"
        " JOIN group_members m ON m.group_id = f.group_id AND m.user_id = ?1"
        " WHERE f.seq > ?2 AND f.sender <> ?1 AND f.sent_at >= m.join_time"
        " ORDER BY f.seq LIMIT ?3");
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
        item.tooLarge = query.isNull(6);
        item.body = item.tooLarge ? std::string() : query.text(6);
        item.signature = query.text(7);
        out.push_back(std::move(item));
    }
    return out;
}

std::optional<std::string> openGroupItem(Database &net, const StoredItem &item, std::string &why)
{
    if (item.tooLarge) {
        why = "too large";
        return std::nullopt;
    }
    if (!signerOf(net, item,
            groupSignedText(item.sender, item.groupId, item.kind, item.itemId, item.sentAt, item.body),
            why))
        return std::nullopt;
    return item.body;
}

std::optional<records::Group> findGroup(Database &net, const std::string &groupId)
{
    // The columns of records::kGroupColumns: the directory knows one identifier, counts the
    // members and keeps no slow-mode interval with the group.
    Statement row = net.prepare("SELECT group_id, group_id, name, description, avatar,"
                                " owner_user_id, status, (SELECT count(*) FROM group_members m"
                                " WHERE m.group_id = g.group_id), 0, create_time"
                                " FROM groups g WHERE group_id = ?1");
    row.bind(1, groupId);
    if (!row.step())
        return std::nullopt;
    return records::groupOfRow(row);
}

std::optional<std::string> roleIn(
    Database &net, const std::string &groupId, const std::string &userId)
{
    Statement row
        = net.prepare("SELECT role FROM group_members WHERE group_id = ?1 AND user_id = ?2");
    row.bind(1, groupId).bind(2, userId);
    if (!row.step())
        return std::nullopt;
    return row.text(0);
}

std::string newId(const char *prefix)
{
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    return prefix + toHex(random);
}

} // namespace qmcore::net
