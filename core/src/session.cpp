/*
 * Keeps the process-wide session state: the public store and the signed-in account, each opened
 * from the application-support directory under "prod". initPublic opens the public store once and
 * returns the event socket's details on every call. initAccount (from saved identity text) and
 * registerAccount (from a new identity) both open the per-user store and then swap the installed
 * account, serialised by initMutex. publicStore and account hand out shared pointers under their
 * own mutexes and throw CodeNotInitialised until the matching init has succeeded.
 */
#include "session.h"

#include <mutex>

#include "events.h"
#include "files.h"
#include "log.h"
#include "text.h"

namespace qmcore::session {

namespace {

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
};

// QM_KV_TABLE has no comma after it, so its literal joins the profile table's literal into one
// entry: version 1 of an account store creates both tables at once.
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
};

#undef QM_KV_TABLE

struct State
{
    // Guards publicDb, appSetId and timeZoneName.
    std::mutex publicMutex;
    std::shared_ptr<Database> publicDb;
    std::string appSetId;
    std::string timeZoneName;

    // Serialises InitC and registration; the pointer itself is guarded by accountMutex.
    std::mutex initMutex;
    std::mutex accountMutex;
    // Replaced whole, never edited in place; a reader copies the shared pointer, so an account
    // swapped out stays alive while someone still holds it.
    std::shared_ptr<const Account> account;
};

State &state()
{
    // Never destroyed: worker threads may still run while the process exits.
    static State *instance = new State;
    return *instance;
}

// Every store lives under "<appSupportDir>/prod", e.g. "/a" gives "/a/prod".
std::string prodDir(const std::string &appSupportDir)
{
    return joinPath(appSupportDir, "prod");
}

// Builds the account without installing it, so a throw here leaves the installed account
// untouched. For appSupportDir "/a" and user "u1", the store is "/a/prod/users/u1/account.db".
std::shared_ptr<const Account> openAccount(
    const std::string &appSupportDir, const std::string &appCacheDir, Identity identity)
{
    auto account = std::make_shared<Account>();
    account->appSupportDir = appSupportDir;
    account->appCacheDir = appCacheDir;
    account->userDir = joinPath(joinPath(prodDir(appSupportDir), "users"), identity.userId);
    makePrivateDirs(account->userDir);
    account->db = Database::open(joinPath(account->userDir, "account.db"), kAccountMigrations);

    // The profile row is made from the identity the first time the account opens here;
    // afterwards the stored profile is the one that counts.
    Database &db = *account->db;
    // The insert runs while the lock from db.lock() is held.
    const auto lock = db.lock();
    db.transaction([&] {
        // ?6 fills both create_time and update_time; the keys are stored as base64 text. ON
        // CONFLICT DO NOTHING keeps an existing row, so reopening never overwrites the stored
        // profile.
        db.prepare("INSERT INTO profile (user_id, nickname, identity_public_key,"
                   " prekey_public_key, prekey_signature, create_time, update_time)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6) ON CONFLICT(user_id) DO NOTHING")
            .bind(1, identity.userId)
            .bind(2, identity.nickname)
            .bind(3, base64(identity.signPublicKey))
            .bind(4, base64(identity.prekeyPublicKey))
            .bind(5, base64(identity.prekeySignature))
            .bind(6, identity.createTime)
            .run();
    });
    // Moved only after the insert, which still reads the identity's fields.
    account->identity = std::move(identity);
    return account;
}

// Publishes the account under accountMutex only; the caller's initMutex is what orders competing
// opens.
void installAccount(std::shared_ptr<const Account> account)
{
    State &s = state();
    std::lock_guard lock(s.accountMutex);
    s.account = std::move(account);
}

} // namespace

// Only the first successful call opens the store and records appSetId and timeZoneName; later
// calls ignore all three arguments and only return events::start()'s socket details. Failures come
// back as {"error": ...} rather than as exceptions.
Json initPublic(
    const std::string &appSupportDir, const std::string &appSetId, const std::string &timeZoneName)
{
    State &s = state();
    std::lock_guard lock(s.publicMutex);
    try {
        if (!s.publicDb) {
            // Checked only while nothing is open, so an empty directory on a later call is
            // accepted.
            if (appSupportDir.empty())
                return Json {{"error", "the application-support directory is missing"}};
            const std::string dir = joinPath(prodDir(appSupportDir), "public");
            makePrivateDirs(dir);
            s.publicDb = Database::open(joinPath(dir, "public.db"), kPublicMigrations);
            s.appSetId = appSetId;
            s.timeZoneName = timeZoneName;
        }
        const events::SocketInfo info = events::start();
        Json out = Json::object();
        out["type"] = info.type;
        out["address"] = info.address;
        out["token"] = info.token;
        return out;
    } catch (const std::exception &e) {
        debugLog("InitPublicC failed: %s", e.what());
        return Json {{"error", std::string("cannot initialise: ") + e.what()}};
    }
}

// Returns false, with a log line, for an empty directory, identity text that readIdentity refuses,
// or a store that cannot be opened; parsing happens before initMutex is taken.
bool initAccount(const std::string &appSupportDir, const std::string &appCacheDir,
    const std::string &identityText)
{
    if (appSupportDir.empty()) {
        debugLog("InitC: the application-support directory is missing");
        return false;
    }
    std::string why;
    std::optional<Identity> identity = readIdentity(identityText, &why);
    if (!identity) {
        debugLog("InitC: identity refused: %s", why.c_str());
        return false;
    }
    State &s = state();
    // Serialises with registerAccount, so two opens never interleave before the swap.
    std::lock_guard lock(s.initMutex);
    try {
        installAccount(openAccount(appSupportDir, appCacheDir, std::move(*identity)));
        return true;
    } catch (const std::exception &e) {
        debugLog("InitC: cannot open the account: %s", e.what());
        return false;
    }
}

// Bad input returns CodeBadParams before any file is touched; on success the reply's data is the
// new identity's text.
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
        Identity identity = createIdentity(nickname, nowMs());
        std::string text = identityText(identity);
        installAccount(openAccount(appSupportDir, appCacheDir, std::move(identity)));
        // The reply is built from the text before the local string is wiped, so the caller still
        // receives it.
        Reply reply = Reply::ok(Json(text));
        wipe(text);
        return reply;
    } catch (const std::exception &e) {
        debugLog("RegisterAndInitC failed: %s", e.what());
        return Reply::error(CodeInternal, std::string("registration failed: ") + e.what());
    }
}

// Throws until initPublic has opened the store; the returned pointer stays usable even if the
// state changes later.
std::shared_ptr<Database> publicStore()
{
    State &s = state();
    std::lock_guard lock(s.publicMutex);
    if (!s.publicDb)
        throw MethodError(CodeNotInitialised, "the public store is not initialised (InitPublicC)");
    return s.publicDb;
}

// Throws until initAccount or registerAccount has installed an account.
std::shared_ptr<const Account> account()
{
    State &s = state();
    std::lock_guard lock(s.accountMutex);
    if (!s.account)
        throw MethodError(
            CodeNotInitialised, "no account is initialised (InitC or registration first)");
    return s.account;
}

} // namespace qmcore::session
