#include "account/session.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <utility>

#include <sodium.h>

#include "account/rebuild.h"
#include "events/events.h"
#include "infra/files.h"
#include "infra/log.h"
#include "infra/records.h"
#include "infra/text.h"
#include "infra/wording.h"
#include "infra/words.h"

namespace qmcore::session {

namespace {

NetworkSide &installedSide()
{
    static NetworkSide side;
    return side;
}

// The key-value table of both stores. expires_at: milliseconds since the epoch, 0 = never.
#define QM_KV_TABLE                                                                                \
    "CREATE TABLE kv ("                                                                            \
    " key TEXT PRIMARY KEY NOT NULL,"                                                              \
    " value TEXT NOT NULL,"                                                                        \
    " expires_at INTEGER NOT NULL DEFAULT 0"                                                       \
    ") WITHOUT ROWID;"                                                                             \
    "CREATE INDEX kv_expiry ON kv(expires_at) WHERE expires_at > 0;"

// Migrations: entry i brings a store from schema version i to i + 1.
constexpr const char *kPublicMigrations[] = {
    // 1: the key-value table.
    QM_KV_TABLE,
    // 2: what the client last told about itself (one row).
    "CREATE TABLE client_meta ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " version TEXT NOT NULL,"
    " language TEXT NOT NULL,"
    " user_agent TEXT NOT NULL,"
    " git_commit TEXT NOT NULL,"
    " os_version TEXT NOT NULL,"
    " update_time INTEGER NOT NULL"
    ");",
};

constexpr const char *kAccountMigrations[] = {
    // 1: the key-value table and the signed-in user's profile.
    QM_KV_TABLE // and
    "CREATE TABLE profile ("
    " user_id TEXT PRIMARY KEY NOT NULL,"
    " nickname TEXT NOT NULL,"
    " avatar_url TEXT NOT NULL DEFAULT '',"
    " address TEXT NOT NULL DEFAULT '',"
    " info TEXT NOT NULL DEFAULT '',"
    " short_link TEXT NOT NULL DEFAULT '',"
    " identity_public_key TEXT NOT NULL,"
    " prekey_public_key TEXT NOT NULL,"
    " prekey_signature TEXT NOT NULL,"
    " create_time INTEGER NOT NULL,"
    " update_time INTEGER NOT NULL"
    ");",
    // 2: people, requests, messages, conversations, groups, network state, sealed secrets.
    "CREATE TABLE people ("
    " user_id TEXT PRIMARY KEY NOT NULL,"
    " nickname TEXT NOT NULL DEFAULT '',"
    " avatar_url TEXT NOT NULL DEFAULT '',"
    " address TEXT NOT NULL DEFAULT '',"
    " info TEXT NOT NULL DEFAULT '',"
    " short_link TEXT NOT NULL DEFAULT '',"
    " identity_public_key TEXT NOT NULL DEFAULT '',"
    " prekey_public_key TEXT NOT NULL DEFAULT '',"
    " prekey_signature TEXT NOT NULL DEFAULT '',"
    " create_time INTEGER NOT NULL DEFAULT 0,"
    " update_time INTEGER NOT NULL DEFAULT 0,"
    " remark TEXT NOT NULL DEFAULT '',"
    " relationship INTEGER NOT NULL DEFAULT 0,"
    " relationship_time INTEGER NOT NULL DEFAULT 0"
    ") WITHOUT ROWID;"
    "CREATE TABLE friend_requests ("
    " chat_id TEXT PRIMARY KEY NOT NULL,"
    " sender_id TEXT NOT NULL,"
    " status TEXT NOT NULL,"
    " message TEXT NOT NULL DEFAULT '',"
    " create_time INTEGER NOT NULL,"
    " update_time INTEGER NOT NULL,"
    " unread INTEGER NOT NULL DEFAULT 0"
    ") WITHOUT ROWID;"
    "CREATE TABLE messages ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " chat_id TEXT NOT NULL,"
    " chat_type TEXT NOT NULL,"
    " sender_id TEXT NOT NULL,"
    " client_message_id TEXT NOT NULL,"
    " content TEXT NOT NULL,"
    " content_type TEXT NOT NULL,"
    " timestamp INTEGER NOT NULL,"
    " reply_to_message_id INTEGER NOT NULL DEFAULT 0,"
    " metadata TEXT NOT NULL DEFAULT '',"
    " status TEXT NOT NULL DEFAULT '',"
    " asset_file_id TEXT NOT NULL DEFAULT '',"
    " asset_status TEXT NOT NULL DEFAULT 'none',"
    " thumbnail_file_id TEXT NOT NULL DEFAULT '',"
    " server_message_id TEXT NOT NULL DEFAULT '',"
    " delivered_at INTEGER NOT NULL DEFAULT 0,"
    " burn_at INTEGER NOT NULL DEFAULT 0,"
    " UNIQUE (chat_id, sender_id, client_message_id)"
    ");"
    "CREATE INDEX messages_chat ON messages(chat_id, timestamp);"
    "CREATE TABLE conversations ("
    " chat_id TEXT PRIMARY KEY NOT NULL,"
    " conversation_type TEXT NOT NULL,"
    " sender_id TEXT NOT NULL DEFAULT '',"
    " send_status TEXT NOT NULL DEFAULT '',"
    " last_message TEXT,"
    " last_message_id INTEGER,"
    " unread_count INTEGER NOT NULL DEFAULT 0,"
    " is_deleted INTEGER NOT NULL DEFAULT 0,"
    " update_time INTEGER NOT NULL,"
    " last_message_time INTEGER NOT NULL DEFAULT 0,"
    " draft TEXT NOT NULL DEFAULT ''"
    ") WITHOUT ROWID;"
    "CREATE TABLE groups ("
    " local_group_id TEXT PRIMARY KEY NOT NULL,"
    " server_group_id TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " description TEXT NOT NULL DEFAULT '',"
    " avatar TEXT NOT NULL DEFAULT '',"
    " owner_user_id TEXT NOT NULL DEFAULT '',"
    " member_count INTEGER NOT NULL DEFAULT 0,"
    " status TEXT NOT NULL DEFAULT 'active',"
    " slow_mode_interval INTEGER NOT NULL DEFAULT 0,"
    " create_time INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE group_applications ("
    " local_group_id TEXT PRIMARY KEY NOT NULL,"
    " server_group_id TEXT NOT NULL DEFAULT '',"
    " group_name TEXT NOT NULL DEFAULT '',"
    " status TEXT NOT NULL,"
    " message TEXT NOT NULL DEFAULT '',"
    " create_time INTEGER NOT NULL,"
    " update_time INTEGER NOT NULL"
    ") WITHOUT ROWID;"
    "CREATE TABLE net_state (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE secrets (name TEXT PRIMARY KEY NOT NULL, nonce TEXT NOT NULL,"
    " sealed TEXT NOT NULL) WITHOUT ROWID;",
    // 3: received files still to be fetched: where they are and the key that opens them.
    "CREATE TABLE received_assets ("
    " message_id INTEGER PRIMARY KEY NOT NULL REFERENCES messages(id) ON DELETE CASCADE,"
    " asset_id TEXT NOT NULL,"
    " asset_key TEXT NOT NULL,"
    " stream_header TEXT NOT NULL,"
    " size INTEGER NOT NULL,"
    " file_ext TEXT NOT NULL"
    ");",
    // 4: friends in the order of their pages, without a sort per page.
    "CREATE INDEX people_friends ON people("
    "COALESCE(NULLIF(remark, ''), nickname) COLLATE NOCASE, user_id) WHERE relationship = 1;",
    // 5: an address is what the user gave; earlier cores put the identifier where none was.
    "UPDATE profile SET address = '' WHERE address = user_id;"
    "UPDATE people SET address = '' WHERE address = user_id;",
    // 6: a message's credential, its sender's signature and the time it covers; '' on messages
    // stored before (they have none).
    "ALTER TABLE messages ADD COLUMN signature TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE messages ADD COLUMN signed_ts INTEGER NOT NULL DEFAULT 0;",
    // 7: what every start reads of the messages, by index rather than by a scan of them all:
    // this user's sends not settled yet (outbox) and the burns still to come (burn).
    "CREATE INDEX messages_unsettled ON messages(sender_id, client_message_id)"
    " WHERE status IN ('sending', 'failed');"
    "CREATE INDEX messages_burning ON messages(burn_at) WHERE burn_at > 0 AND status <> 'burned';",
    // 8: a message by its own id, which calls name with its sender but not its conversation (a
    // read report, a video to prepare, a poll, a deletion by keys): by index rather than by a
    // scan of them all.
    "CREATE INDEX messages_client_id ON messages(client_message_id);",
    // 9: a received message's signed time (of the item that brought it), from which its edit and
    // recall windows count; 0 for this user's own and for messages stored before. A friend
    // request's repeats while its sender is kept quiet.
    "ALTER TABLE messages ADD COLUMN sent_at INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE friend_requests ADD COLUMN quiet_repeats INTEGER NOT NULL DEFAULT 0;",
};

#undef QM_KV_TABLE

struct State
{
    std::mutex publicMutex;
    std::shared_ptr<Database> publicDb;
    std::string appSetId;
    std::string timeZoneName;

    // Serialises InitC and registration; the pointer itself is guarded by accountMutex.
    std::mutex initMutex;
    std::mutex accountMutex;
    std::shared_ptr<const Account> account;
    // Why the last InitC opened nothing (guarded by accountMutex); empty after a success.
    std::string openFailure;
    int openFailureCode = CodeNotInitialised;
};

State &state()
{
    // Never destroyed: worker threads may still run while the process exits.
    static State *instance = new State;
    return *instance;
}

// The deleter of a held account: lets the account go, then counts its holder out.
struct Release
{
    std::shared_ptr<const Account> account;
    void operator()(const Account *)
    {
        const std::shared_ptr<Holders> holders = account->holders;
        account.reset();
        holders->leave();
    }
};

std::string prodDir(const std::string &appSupportDir)
{
    return joinPath(appSupportDir, "prod");
}

// Makes dir and its missing parents (0700), then checks every directory from the
// application-support directory down to dir: none may be another user's or writable by others.
void makeDataDirs(const std::string &appSupportDir, const std::string &dir)
{
    makePrivateDirs(dir);
    std::string base = appSupportDir;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    requireTrustedDir(base, "application-data directory");
    if (dir.compare(0, base.size(), base) != 0)
        return;
    for (std::string at = dir; at.size() > base.size();) {
        requireTrustedDir(at, "application-data directory");
        const std::size_t slash = at.rfind('/');
        if (slash == std::string::npos || slash < base.size())
            break;
        at.resize(slash);
    }
}

// The network directory or its database cannot be used (it is missing, unreadable or damaged).
class NetworkUnavailableError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A store of this process was found damaged and moved aside.
class SetAsideError : public StoreError
{
public:
    using StoreError::StoreError;
};

// What a store of this process found damaged and moved aside tells.
std::string keptAsideText(const char *whose, const std::string &why, const std::string &aside)
{
    return std::string("the local data of ") + whose + " is damaged (" + why + "); it was kept as "
        + aside + " and nothing was written over it. Retry to start again with empty local data.";
}

// Opens a store that only this process writes. A damaged one is moved aside, never written
// over: the error says so and where it went, and the next open starts an empty store.
std::shared_ptr<Database> openOwnStore(
    const std::string &path, std::span<const char *const> migrations, const char *whose)
{
    try {
        return Database::open(path, migrations, Database::IfEmpty::refuse);
    } catch (const DamagedStoreError &damaged) {
        std::string aside;
        try {
            aside = Database::setAside(path);
        } catch (const StoreError &e) {
            throw StoreError(std::string("the local data of ") + whose + " is damaged ("
                + damaged.why() + ") and cannot be moved aside: " + e.what());
        }
        debugLog("damaged store %s moved to %s", path.c_str(), aside.c_str());
        throw SetAsideError(keptAsideText(whose, damaged.why(), aside));
    }
}

std::shared_ptr<const Account> openAccount(
    const std::string &appSupportDir, const std::string &appCacheDir, Identity identity)
{
    auto account = std::make_shared<Account>();
    account->appSupportDir = appSupportDir;
    account->appCacheDir = appCacheDir;
    account->userDir = joinPath(joinPath(prodDir(appSupportDir), "users"), identity.userId);
    makeDataDirs(appSupportDir, account->userDir);
    account->db
        = openOwnStore(joinPath(account->userDir, "account.db"), kAccountMigrations, "this account");

    // The profile row is made from the identity the first time the account opens here;
    // afterwards the stored profile is the one that counts, apart from the pre-key, which is
    // always the identity's (a rotation the client could not keep is undone here).
    // The account's lock is let go before the network's is taken: elsewhere the network's
    // comes first (a post reads the profile inside a network transaction).
    std::optional<Json> user;
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        // What is deleted or overwritten (a recalled or burned message's words) is zeroed, not
        // left in free space of the store's pages.
        db.exec("PRAGMA secure_delete = ON");
        db.transaction([&] {
            // A store that has never held this profile is new: what the directory holds for the
            // account comes back into it once the directory is open.
            Statement known = db.prepare("SELECT 1 FROM profile WHERE user_id = ?1");
            known.bind(1, identity.userId);
            if (!known.step())
                rebuild::markDue(db);
            db.prepare("INSERT INTO profile (user_id, nickname, identity_public_key,"
                       " prekey_public_key, prekey_signature, create_time, update_time)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6) ON CONFLICT(user_id) DO UPDATE"
                       " SET prekey_public_key = excluded.prekey_public_key,"
                       " prekey_signature = excluded.prekey_signature")
                .bind(1, identity.userId)
                .bind(2, identity.nickname)
                .bind(3, base64(identity.signPublicKey))
                .bind(4, base64(identity.prekeyPublicKey))
                .bind(5, base64(identity.prekeySignature))
                .bind(6, identity.createTime)
                .run();
        });
        // The directory entry follows the stored profile each time the account opens.
        user = records::profileOf(db, identity.userId);
        if (!user)
            throw StoreError("the profile of the account is missing");
    }
    account->identity = std::move(identity);

    account->networkDir = networkSide().directoryFor(appSupportDir);
    try {
        account->net = networkSide().open(account->networkDir);
        account->netPoll = networkSide().open(account->networkDir);
    } catch (const UnsafeDirectoryError &) {
        throw;
    } catch (const std::exception &e) {
        throw NetworkUnavailableError(e.what());
    }
    Database &network = *account->net;
    {
        const auto netLock = network.lock();
        network.transaction([&] { networkSide().publishUser(network, *user); });
    }
    rebuild::fromDirectoryIfDue(*account->db, network, account->identity.userId);
    return account;
}

// The key that seals the account's secrets: derived from the identity's signing secret key, so
// the stored form is useless without the identity the client keeps in secure storage.
void sealingKey(const Identity &identity, unsigned char (&key)[crypto_secretbox_KEYBYTES])
{
    static const char context[] = "quillmere secrets v1";
    crypto_generichash(key, sizeof key, identity.signSecretKey.data(),
        identity.signSecretKey.size(), reinterpret_cast<const unsigned char *>(context),
        sizeof context - 1);
}

void storeSecret(const Account &account, const std::string &name, const std::string &value)
{
    unsigned char key[crypto_secretbox_KEYBYTES];
    sealingKey(account.identity, key);
    std::array<unsigned char, crypto_secretbox_NONCEBYTES> nonce {};
    randombytes_buf(nonce.data(), nonce.size());
    std::vector<unsigned char> sealed(value.size() + crypto_secretbox_MACBYTES);
    crypto_secretbox_easy(sealed.data(), reinterpret_cast<const unsigned char *>(value.data()),
        value.size(), nonce.data(), key);
    sodium_memzero(key, sizeof key);
    Database &db = *account.db;
    const auto lock = db.lock();
    db.transaction([&] {
        db.prepare("INSERT INTO secrets (name, nonce, sealed) VALUES (?1, ?2, ?3)"
                   " ON CONFLICT(name) DO UPDATE SET nonce = excluded.nonce,"
                   " sealed = excluded.sealed")
            .bind(1, name)
            .bind(2, base64(nonce))
            .bind(3, base64(sealed))
            .run();
    });
}

Identity identityOfEntropy(std::span<const unsigned char, words::kEntropyBytes> entropy,
    const std::string &nickname, std::int64_t createTime)
{
    unsigned char seed[32];
    static const char context[] = "quillmere signing seed v1";
    crypto_generichash(seed, sizeof seed, entropy.data(), entropy.size(),
        reinterpret_cast<const unsigned char *>(context), sizeof context - 1);
    Identity identity = createIdentityFromSeed(nickname, createTime, std::span(seed));
    sodium_memzero(seed, sizeof seed);
    return identity;
}

void installAccount(std::shared_ptr<const Account> account)
{
    {
        // A mailbox read of the account before ends first, and the account's stores close here
        // before the next read starts, not in the mailbox thread while this one opens files.
        const auto paused = networkSide().pauseMailbox();
        std::shared_ptr<const Account> previous;
        State &s = state();
        std::lock_guard lock(s.accountMutex);
        previous = std::exchange(s.account, std::move(account));
        s.openFailure.clear();
    }
    networkSide().startMailbox();
}

// A store of this process that its check after the start found damaged: moved aside, as a start
// that found it moves it, with its connection leaving the files as they are, and told as a fault
// of the device's own data. When it is the signed-in account's, the account closes first and
// its calls answer as a start that found the damage would (507).
void setAsideFoundLater(const std::weak_ptr<Database> &store,
    const std::weak_ptr<const Account> &owner, const DamagedStoreError &damaged, const char *whose)
{
    State &s = state();
    std::lock_guard initLock(s.initMutex);
    std::shared_ptr<const Account> closed;
    if (const std::shared_ptr<const Account> account = owner.lock()) {
        {
            std::lock_guard lock(s.accountMutex);
            if (s.account == account)
                account->holders->close();
        }
        const auto paused = networkSide().pauseMailbox();
        std::lock_guard lock(s.accountMutex);
        if (s.account == account)
            closed = std::exchange(s.account, nullptr);
    }
    if (closed) {
        networkSide().wakeMailbox();
        // Nothing writes into it from here on.
        closed->holders->waitForNone();
    }
    const std::shared_ptr<Database> db = store.lock();
    if (!db) {
        debugLog("damaged store: closed before it could be moved aside (%s)", damaged.what());
        return;
    }
    std::string aside;
    try {
        const auto lock = db->lock();
        db->keepFilesAtClose();
        aside = Database::setAside(db->path());
        debugLog("damaged store %s moved to %s", db->path().c_str(), aside.c_str());
    } catch (const StoreError &e) {
        db->markUnclean();
        debugLog("damaged store %s cannot be moved aside: %s", db->path().c_str(), e.what());
    }
    if (closed && !aside.empty()) {
        std::lock_guard lock(s.accountMutex);
        if (!s.account) {
            s.openFailure = keptAsideText(whose, damaged.why(), aside);
            s.openFailureCode = CodeDamagedStore;
        }
    }
    networkSide().reportDeviceDamaged();
}

// The checks that the opens of the account's stores left, after it is signed in. The network
// directory is every core's: found damaged, it is left as it is, checked at its next open and
// told as the network's fault.
void checkAccountStoresLater(const std::shared_ptr<const Account> &account)
{
    const std::weak_ptr<const Account> owner = account;
    const std::weak_ptr<Database> db = account->db;
    account->db->checkLater([owner, db](const DamagedStoreError &damaged) {
        setAsideFoundLater(db, owner, damaged, "this account");
    });
    const std::weak_ptr<Database> net = account->net;
    account->net->checkLater([net](const DamagedStoreError &damaged) {
        if (const std::shared_ptr<Database> open = net.lock())
            open->markUnclean();
        networkSide().reportNetworkDamaged(damaged);
    });
}

} // namespace

Json initPublic(
    const std::string &appSupportDir, const std::string &appSetId, const std::string &timeZoneName)
{
    State &s = state();
    std::lock_guard lock(s.publicMutex);
    try {
        if (!s.publicDb) {
            if (appSupportDir.empty())
                return Json {{"error", "the application-support directory is missing"}};
            const std::string dir = joinPath(prodDir(appSupportDir), "public");
            makeDataDirs(appSupportDir, dir);
            s.publicDb = openOwnStore(
                joinPath(dir, "public.db"), kPublicMigrations, "the application's settings");
            const std::weak_ptr<Database> publicDb = s.publicDb;
            s.publicDb->checkLater([publicDb](const DamagedStoreError &damaged) {
                setAsideFoundLater(publicDb, {}, damaged, "the application's settings");
            });
            wording::setPublicStoreSource(publicStore);
            s.appSetId = appSetId;
            s.timeZoneName = timeZoneName;
        }
        const events::SocketInfo info = events::start();
        Json out = Json::object();
        out["type"] = info.type;
        out["address"] = info.address;
        out["token"] = info.token;
        return out;
    } catch (const UnsafeDirectoryError &e) {
        // The settings that name the user's language cannot be opened: the client tells it.
        debugLog("InitPublicC failed: %s", e.what());
        return Json {{"error", std::string("cannot initialise: ") + e.what()},
            {"error_kind", "unsafe_folder"}, {"path", e.path}};
    } catch (const StoreError &e) {
        debugLog("InitPublicC failed: %s", e.what());
        const bool damaged = dynamic_cast<const SetAsideError *>(&e)
            || dynamic_cast<const DamagedStoreError *>(&e);
        Json out {{"error", std::string("cannot initialise: ") + e.what()}};
        if (damaged)
            out["error_kind"] = "damaged_store";
        return out;
    } catch (const std::exception &e) {
        debugLog("InitPublicC failed: %s", e.what());
        return Json {{"error", std::string("cannot initialise: ") + e.what()}};
    }
}

bool initAccount(const std::string &appSupportDir, const std::string &appCacheDir,
    const std::string &identityText)
{
    if (appSupportDir.empty()) {
        debugLog("InitC: the application-support directory is missing");
        return false;
    }
    std::string why;
    std::optional<Identity> identity = readIdentity(identityText, &why);
    State &s = state();
    if (!identity) {
        debugLog("InitC: identity refused: %s", why.c_str());
        std::lock_guard failureLock(s.accountMutex);
        if (!s.account) {
            s.openFailure = "the identity was refused: " + why;
            s.openFailureCode = CodeNotInitialised;
        }
        return false;
    }
    std::lock_guard lock(s.initMutex);
    try {
        std::shared_ptr<const Account> account
            = openAccount(appSupportDir, appCacheDir, std::move(*identity));
        installAccount(account);
        checkAccountStoresLater(account);
        return true;
    } catch (const std::exception &e) {
        debugLog("InitC: cannot open the account: %s", e.what());
        std::lock_guard failureLock(s.accountMutex);
        if (!s.account) {
            s.openFailure = e.what();
            s.openFailureCode = dynamic_cast<const SetAsideError *>(&e) ? CodeDamagedStore
                : dynamic_cast<const NetworkUnavailableError *>(&e)       ? CodeUnavailable
                                                                          : CodeNotInitialised;
            // Told in the user's language: the settings that name it are open by now.
            if (const auto *unsafe = dynamic_cast<const UnsafeDirectoryError *>(&e)) {
                s.openFailure = wording::refusal(wording::clientLanguage(),
                                    wording::Refusal::UnsafeFolder, unsafe->path)
                    + " (" + e.what() + ")";
                s.openFailureCode = CodeUnsafeFolder;
            }
        }
        return false;
    }
}

Reply registerAccount(const std::string &appSupportDir, const std::string &appCacheDir,
    const std::string &nickname, const std::string &customServerUrl)
{
    if (appSupportDir.empty())
        return Reply::error(CodeBadParams, "the application-support directory is missing");
    if (nickname.empty())
        return Reply::error(CodeBadParams, "the nickname must not be empty");
    if (!isValidUtf8(nickname))
        return Reply::error(CodeBadParams, "the nickname is not valid UTF-8");
    // There is no directory server to choose yet: customServerUrl selects nothing.
    (void)customServerUrl;

    State &s = state();
    std::lock_guard lock(s.initMutex);
    try {
        // The signing key grows from the recovery phrase's entropy, so the phrase restores it.
        std::array<unsigned char, words::kEntropyBytes> entropy {};
        randombytes_buf(entropy.data(), entropy.size());
        std::string phrase = words::phraseOf(entropy);
        Identity identity = identityOfEntropy(entropy, nickname, nowMs());
        sodium_memzero(entropy.data(), entropy.size());
        std::string text = identityText(identity);
        std::shared_ptr<const Account> opened
            = openAccount(appSupportDir, appCacheDir, std::move(identity));
        storeSecret(*opened, "recovery_phrase", phrase);
        wipe(phrase);
        installAccount(opened);
        Reply reply = Reply::ok(Json(text));
        wipe(text);
        return reply;
    } catch (const std::exception &e) {
        debugLog("RegisterAndInitC failed: %s", e.what());
        return Reply::error(CodeInternal, std::string("registration failed: ") + e.what());
    }
}

Json prekeyInfo(const Account &account)
{
    Json out = Json::object();
    out["public_key_hex"] = toHex(account.identity.prekeyPublicKey);
    out["create_time"] = account.identity.prekeyCreateTime;
    return out;
}

Reply rotatePrekey(std::int64_t now)
{
    constexpr std::int64_t kCooldownMs = 24LL * 60 * 60 * 1000;
    State &s = state();
    std::lock_guard initLock(s.initMutex);
    std::shared_ptr<const Account> current = account();
    const std::int64_t made = current->identity.prekeyCreateTime;
    if (made > 0 && now - made < kCooldownMs) {
        const std::int64_t minutesLeft = (kCooldownMs - (now - made)) / 60000;
        return Reply::error(CodeTooSoon,
            "too_soon:" + std::to_string(minutesLeft / 60) + "h " + std::to_string(minutesLeft % 60)
                + "m");
    }
    // No mailbox read runs with the identity before once peers can see the new pre-key: it could
    // not open what they seal to it.
    const auto paused = networkSide().pauseMailbox();
    auto rotated = std::make_shared<Account>(*current);
    rotated->identity = withRotatedPrekey(current->identity, now);
    // The network's lock comes before the account's (a post reads the profile inside a network
    // transaction).
    Database &network = *rotated->net;
    const auto netLock = network.lock();
    std::optional<Json> user;
    {
        Database &db = *rotated->db;
        const auto lock = db.lock();
        db.transaction([&] {
            db.prepare("UPDATE profile SET prekey_public_key = ?2, prekey_signature = ?3"
                       " WHERE user_id = ?1")
                .bind(1, rotated->identity.userId)
                .bind(2, base64(rotated->identity.prekeyPublicKey))
                .bind(3, base64(rotated->identity.prekeySignature))
                .run();
        });
        user = records::profileOf(db, rotated->identity.userId);
    }
    if (!user)
        return Reply::error(CodeInternal, "the profile of the account is missing");
    network.transaction([&] { networkSide().publishUser(network, *user); });
    Json data = prekeyInfo(*rotated);
    std::string text = identityText(rotated->identity);
    data["identity"] = text;
    wipe(text);
    {
        std::lock_guard lock(s.accountMutex);
        s.account = std::move(rotated);
    }
    return Reply::ok(std::move(data));
}

Reply deleteAccountData()
{
    State &s = state();
    std::lock_guard initLock(s.initMutex);
    // A file fetch under way stops at its next step, the mailbox's as well as a call's.
    {
        std::lock_guard lock(s.accountMutex);
        if (s.account)
            s.account->holders->close();
    }
    // A mailbox read under way on the account ends before anything is deleted (it writes into
    // the store and the files tree), and none starts before the deletion ends and the account's
    // stores are closed.
    const auto paused = networkSide().pauseMailbox();
    std::shared_ptr<const Account> closed;
    {
        std::lock_guard lock(s.accountMutex);
        closed = std::move(s.account);
        s.account.reset();
    }
    if (!closed)
        return Reply::error(CodeNotInitialised, "no account is initialised (nothing to delete)");
    // The poller tells the link closed at once.
    networkSide().wakeMailbox();
    // The calls that took the account before end before anything is deleted: a fetch, a send or
    // a pull of a group's past would write into the files tree and the stores after them.
    closed->holders->waitForNone();
    // Every step runs even when an earlier one failed; the first failure is answered.
    std::string failure;
    auto failed = [&failure](const std::string &what) {
        debugLog("nukeLocalData: %s", what.c_str());
        if (failure.empty())
            failure = what;
    };
    // Every account of this installation goes, not only the signed-in one: a restore may have
    // left another one's folder (or an earlier copy set aside) beside it.
    std::vector<std::filesystem::path> folders {closed->userDir};
    std::vector<std::string> users {closed->identity.userId};
    {
        std::error_code error;
        const std::filesystem::path all = std::filesystem::path(closed->userDir).parent_path();
        for (std::filesystem::directory_iterator it(all, error), end; !error && it != end;
             it.increment(error)) {
            if (it->path() == folders.front())
                continue;
            folders.push_back(it->path());
            users.push_back(it->path().filename().string());
        }
        if (error)
            failed("cannot list the accounts' folders: " + error.message());
    }
    // What waits in the mailbox is these users' incoming content kept on this machine. The
    // directory entry, friendships and group memberships are the network's record, which other
    // users' cores rely on (and which the recovery phrase opens again), so they stay.
    try {
        Database &network = *closed->net;
        const auto netLock = network.lock();
        network.transaction([&] {
            for (const std::string &user : users)
                network.prepare("DELETE FROM mailbox WHERE recipient = ?1").bind(1, user).run();
        });
    } catch (const std::exception &e) {
        failed(std::string("cannot empty the mailbox: ") + e.what());
    }
    {
        const auto dbLock = closed->db->lock();
        for (const std::filesystem::path &folder : folders) {
            std::error_code error;
            std::filesystem::remove_all(folder, error);
            if (error)
                failed("cannot delete the folder " + folder.string() + ": " + error.message());
        }
    }
    // The images downloaded for the account (avatars, link previews) and the public store's
    // entries that point at them.
    if (!closed->appCacheDir.empty()) {
        std::error_code error;
        std::filesystem::remove_all(joinPath(closed->appCacheDir, kImageCacheFolder), error);
        if (error)
            failed("cannot delete the downloaded images: " + error.message());
    }
    std::shared_ptr<Database> publicDb;
    {
        std::lock_guard lock(s.publicMutex);
        publicDb = s.publicDb;
    }
    if (publicDb) {
        try {
            const auto lock = publicDb->lock();
            publicDb->transaction([&] {
                for (const std::string_view prefix : kImagePathKeyPrefixes)
                    publicDb->prepare("DELETE FROM kv WHERE substr(key, 1, length(?1)) = ?1")
                        .bind(1, std::string(prefix))
                        .run();
            });
        } catch (const std::exception &e) {
            failed(std::string("cannot delete the image entries of the public store: ") + e.what());
        }
    }
    if (!failure.empty())
        return Reply::error(CodeInternal, failure);
    return Reply::ok();
}

void Holders::enter()
{
    std::lock_guard lock(_mutex);
    ++_count;
}

void Holders::leave()
{
    std::lock_guard lock(_mutex);
    if (--_count == 0)
        _left.notify_all();
}

void Holders::waitForNone()
{
    std::unique_lock lock(_mutex);
    while (!_left.wait_for(lock, std::chrono::seconds(5), [this] { return _count == 0; }))
        debugLog("account: waiting for %d calls that hold it", _count);
}

std::shared_ptr<Database> publicStore()
{
    State &s = state();
    std::lock_guard lock(s.publicMutex);
    if (!s.publicDb)
        throw MethodError(CodeNotInitialised, "the public store is not initialised (InitPublicC)");
    return s.publicDb;
}

std::shared_ptr<const Account> account()
{
    State &s = state();
    std::lock_guard lock(s.accountMutex);
    if (!s.account && !s.openFailure.empty())
        throw MethodError(s.openFailureCode,
            s.openFailureCode == CodeUnsafeFolder ? s.openFailure
                                                  : "the account could not be opened: " + s.openFailure);
    if (!s.account)
        throw MethodError(
            CodeNotInitialised, "no account is initialised (InitC or registration first)");
    s.account->holders->enter();
    // The pointer aliases the account; if its own allocation fails, Release counts out.
    return std::shared_ptr<const Account>(s.account.get(), Release {s.account});
}

std::shared_ptr<const Account> accountOrNull()
{
    State &s = state();
    std::lock_guard lock(s.accountMutex);
    return s.account;
}

std::string recoveryPhrase(const Account &account)
{
    Database &db = *account.db;
    std::string nonceText;
    std::string sealedText;
    {
        const auto lock = db.lock();
        Statement query = db.prepare("SELECT nonce, sealed FROM secrets WHERE name = ?1");
        query.bind(1, "recovery_phrase");
        if (!query.step())
            return {};
        nonceText = query.text(0);
        sealedText = query.text(1);
    }
    std::array<unsigned char, crypto_secretbox_NONCEBYTES> nonce {};
    std::vector<unsigned char> sealed(sealedText.size());
    std::size_t nonceLength = 0;
    std::size_t sealedLength = 0;
    if (sodium_base642bin(nonce.data(), nonce.size(), nonceText.data(), nonceText.size(), nullptr,
            &nonceLength, nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || nonceLength != nonce.size()
        || sodium_base642bin(sealed.data(), sealed.size(), sealedText.data(), sealedText.size(),
               nullptr, &sealedLength, nullptr, sodium_base64_VARIANT_ORIGINAL)
            != 0
        || sealedLength < crypto_secretbox_MACBYTES)
        throw StoreError("the stored recovery phrase is damaged");
    unsigned char key[crypto_secretbox_KEYBYTES];
    sealingKey(account.identity, key);
    std::string phrase(sealedLength - crypto_secretbox_MACBYTES, '\0');
    const int opened = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(phrase.data()),
        sealed.data(), sealedLength, nonce.data(), key);
    sodium_memzero(key, sizeof key);
    if (opened != 0)
        throw StoreError("the stored recovery phrase does not open with this identity");
    return phrase;
}

std::optional<Identity> identityOfPhrase(
    std::string_view phrase, const std::string &nickname, std::int64_t createTime)
{
    std::optional<std::array<unsigned char, words::kEntropyBytes>> entropy
        = words::entropyOf(phrase);
    if (!entropy)
        return std::nullopt;
    Identity identity = identityOfEntropy(*entropy, nickname, createTime);
    sodium_memzero(entropy->data(), entropy->size());
    return identity;
}

std::string usersDir(const std::string &appSupportDir)
{
    const std::string dir = joinPath(prodDir(appSupportDir), "users");
    makeDataDirs(appSupportDir, dir);
    return dir;
}

std::vector<std::string> otherAccounts(const std::string &appSupportDir, const std::string &userId)
{
    std::vector<std::string> others;
    const std::filesystem::path all = joinPath(prodDir(appSupportDir), "users");
    std::error_code error;
    for (std::filesystem::directory_iterator it(all, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.' || name == userId || name.starts_with(userId + "."))
            continue;
        others.push_back(name);
    }
    if (error && error != std::errc::no_such_file_or_directory)
        throw StoreError("cannot list the accounts' folders: " + error.message());
    std::sort(others.begin(), others.end());
    return others;
}

Reply restoreAccount(const std::string &appSupportDir, const std::string &appCacheDir,
    Identity identity, const std::string &stagedDir, const std::string &phrase)
{
    State &s = state();
    std::lock_guard lock(s.initMutex);
    {
        std::lock_guard accountLock(s.accountMutex);
        if (s.account)
            return Reply::error(CodeNotInitialised,
                "an account is open on this device; a restore needs a device without one");
    }
    const std::string target = joinPath(usersDir(appSupportDir), identity.userId);
    std::string aside;
    if (!stagedDir.empty()) {
        std::error_code error;
        if (std::filesystem::symlink_status(target, error).type()
            != std::filesystem::file_type::not_found) {
            aside = target + ".before-restore-" + std::to_string(nowMs());
            std::filesystem::rename(target, aside, error);
            if (error)
                throw StoreError("cannot move the earlier local data aside: " + error.message());
        }
        std::filesystem::rename(stagedDir, target, error);
        if (error) {
            if (!aside.empty())
                std::filesystem::rename(aside, target, error);
            throw StoreError("cannot put the restored data in place: " + error.message());
        }
    }
    std::string text = identityText(identity);
    try {
        std::shared_ptr<const Account> opened
            = openAccount(appSupportDir, appCacheDir, std::move(identity));
        if (stagedDir.empty() && recoveryPhrase(*opened).empty())
            storeSecret(*opened, "recovery_phrase", phrase);
        installAccount(opened);
    } catch (...) {
        wipe(text);
        if (!stagedDir.empty()) {
            // The restored folder goes back to where it was made, the earlier one to its place.
            std::error_code error;
            std::filesystem::rename(target, stagedDir, error);
            if (!aside.empty())
                std::filesystem::rename(aside, target, error);
        }
        throw;
    }
    // The account's data is now the backup's: the earlier copy, kept only while the restored
    // one could still fail to open, goes.
    if (!aside.empty()) {
        std::error_code error;
        std::filesystem::remove_all(aside, error);
        if (error)
            debugLog("restoreAccount: the earlier local data stays at %s: %s", aside.c_str(),
                error.message().c_str());
    }
    Reply reply = Reply::ok(Json {{"identity_json", text}});
    wipe(text);
    return reply;
}

void installNetworkSide(const NetworkSide &side)
{
    installedSide() = side;
}

const NetworkSide &networkSide()
{
    return installedSide();
}

} // namespace qmcore::session
