// The recovery phrase, backups of the account into one encrypted file, and restoring an account
// from its phrase and such a file.
//
// A backup file is the container of backupfile.h. Its entries: the manifest (JSON, first) holds
// the identity text; the files are "account.db", a consistent copy of the account's store, and
// the attachments under "files/".

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "account/session.h"
#include "infra/files.h"
#include "infra/log.h"
#include "infra/params.h"
#include "infra/safejson.h"
#include "infra/store.h"
#include "infra/text.h"
#include "methods/backup.h"
#include "infra/wording.h"
#include "infra/words.h"
#include "methods/backupfile.h"
#include "net/assets.h"
#include "net/network.h"

namespace qmcore::backup {

namespace {

namespace fs = std::filesystem;
using wording::Refusal;

void wipeSecret(std::string &text)
{
    wipe(text);
}

template<std::size_t N> void wipeSecret(std::array<unsigned char, N> &bytes)
{
    sodium_memzero(bytes.data(), bytes.size());
}

// Overwrites the secrets it names when it goes away, however the call ends.
template<typename... Secrets> class WipeOnExit
{
public:
    explicit WipeOnExit(Secrets &...secrets) : _secrets(secrets...) { }
    ~WipeOnExit()
    {
        std::apply([](auto &...secret) { (wipeSecret(secret), ...); }, _secrets);
    }
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    std::tuple<Secrets &...> _secrets;
};
using namespace backupfile;

std::uint64_t opsLimit()
{
    return crypto_pwhash_OPSLIMIT_MODERATE;
}

std::uint64_t memLimit()
{
    return std::uint64_t(128) << 20;
}

[[noreturn]] void failWith(Refusal refusal)
{
    wording::refuse(refusal);
}

// Before anything is unpacked or opened: a restore that would leave another account's folder
// beside the restored one is refused with a code of its own, so that the user is asked first.
void refuseOverOtherAccounts(const std::string &supportDir, const std::string &userId)
{
    const std::vector<std::string> others = session::otherAccounts(supportDir, userId);
    if (others.empty())
        return;
    debugLog("restore: %zu other account folder(s) on this device", others.size());
    failWith(Refusal::OtherAccountHere);
}

// A folder that goes away with everything in it unless kept.
struct ScratchDir
{
    std::string path;
    bool keep = false;
    ~ScratchDir()
    {
        if (!path.empty() && !keep) {
            std::error_code error;
            fs::remove_all(path, error);
        }
    }
};

std::string makeScratchDir(const std::string &parent, const char *prefix)
{
    std::string pattern = joinPath(parent, std::string(prefix) + "XXXXXX");
    if (!::mkdtemp(pattern.data()))
        throw StoreError("cannot make a private folder in " + parent + ": " + std::strerror(errno));
    return pattern;
}

// The attachments: every regular file under the account's "files" folder, by its name there,
// and the links beside them (a file's name with its extension, pointing to the file by its
// name), which the views open.
struct Attachments
{
    std::vector<std::pair<std::string, std::string>> files; // name, path
    std::vector<std::pair<std::string, std::string>> links; // name, the name it points to
};

Attachments attachmentsOf(const std::string &userDir)
{
    Attachments out;
    const fs::path root = fs::path(userDir) / "files";
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(root, error)))
        return out;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::error_code entryError;
        // By the entry's own path: fs::relative would follow a link to its target's name.
        const std::string name = "files/" + it->path().lexically_relative(root).generic_string();
        if (it->is_symlink(entryError)) {
            // Only a link to a file beside it; anything else is no attachment's.
            const fs::path target = fs::read_symlink(it->path(), entryError);
            if (entryError || target.has_parent_path() || target.empty())
                continue;
            const fs::file_status status
                = fs::symlink_status(it->path().parent_path() / target, entryError);
            if (!entryError && fs::is_regular_file(status))
                out.links.emplace_back(name, target.string());
            continue;
        }
        if (it->is_regular_file(entryError))
            out.files.emplace_back(name, it->path().string());
    }
    return out;
}

std::uint64_t sizeOfAttachments(const std::string &userDir)
{
    std::uint64_t total = 0;
    std::error_code error;
    for (const auto &[name, path] : attachmentsOf(userDir).files)
        total += fs::file_size(path, error);
    return total;
}

// Whether a part of an entry's path is plain: letters, digits, '.', '_', '-'; not "." or "..".
bool isPlainPart(const std::string &part)
{
    if (part.empty() || part == "." || part == "..")
        return false;
    for (const char c : part)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

// Whether an entry name may be written under the restored folder: "account.db", or a path under
// "files/" of plain parts.
bool isSafeEntryName(const std::string &name)
{
    if (name == "account.db")
        return true;
    if (name.size() > kMaxNameBytes || name.rfind("files/", 0) != 0)
        return false;
    std::size_t start = 0;
    int parts = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (!isPlainPart(name.substr(start, end - start)) || ++parts > 5)
            return false;
        start = end + 1;
    }
    return true;
}

// A consistent copy of the live store (its log included) into path, through SQLite itself.
void snapshotStore(const std::string &storePath, const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(storePath.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
        throw StoreError("cannot open the account's store for the backup");
    }
    sqlite3_busy_timeout(db, 10000);
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "VACUUM INTO ?1", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, path.c_str(), int(path.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(stmt);
    }
    const std::string why = sqlite3_errmsg(db);
    const StoreFault fault = faultOfSqliteCode(sqlite3_extended_errcode(db));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (rc != SQLITE_DONE)
        throw StoreError("cannot copy the account's store: " + why, fault, path);
}

// Whether the file is an SQLite database that passes its quick check.
bool isSoundStore(const std::string &path)
{
    sqlite3 *db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW) {
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            ok = text && std::strcmp(text, "ok") == 0;
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return ok;
}

std::uint64_t storeBytes(const session::Account &account)
{
    Database &db = *account.db;
    const auto lock = db.lock();
    Statement pages = db.prepare("SELECT page_count - freelist_count, page_size"
                                 " FROM pragma_page_count, pragma_freelist_count, pragma_page_size");
    if (!pages.step())
        return 0;
    return std::uint64_t(pages.integer(0)) * std::uint64_t(pages.integer(1));
}

std::string phraseParam(const Fields &fields)
{
    std::string phrase = fields.text("mnemonic");
    const std::size_t start = phrase.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return {};
    return phrase.substr(start, phrase.find_last_not_of(" \t\r\n") - start + 1);
}

// The entropy of the phrase; refused when it is no phrase.
std::array<unsigned char, words::kEntropyBytes> entropyOfPhrase(const std::string &phrase)
{
    auto entropy = words::entropyOf(phrase);
    if (!entropy)
        failWith(Refusal::RecoveryPhraseInvalid);
    return *entropy;
}

std::string userIdOfEntropy(const std::string &phrase)
{
    std::optional<Identity> identity = session::identityOfPhrase(phrase, {}, 0);
    if (!identity)
        failWith(Refusal::RecoveryPhraseInvalid);
    return identity->userId;
}

// --- restore ---

// Makes the link of an entry under dir: beside an attachment already restored, pointing to it
// by its name in the same folder; anything else is a damaged file.
void restoreLink(StreamReader &in, const EntryHead &entry, const std::string &dir)
{
    if (!isSafeEntryName(entry.name) || entry.name == "account.db" || entry.size == 0
        || entry.size > kMaxNameBytes)
        failWith(Refusal::BackupDamaged);
    std::string pointsTo(std::size_t(entry.size), '\0');
    in.read(reinterpret_cast<unsigned char *>(pointsTo.data()), pointsTo.size());
    if (!isPlainPart(pointsTo))
        failWith(Refusal::BackupDamaged);
    const fs::path link = fs::path(dir) / entry.name;
    struct stat info
    {
    };
    if (::lstat((link.parent_path() / pointsTo).c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        failWith(Refusal::BackupDamaged);
    // Never over a file or link already there.
    if (::symlink(pointsTo.c_str(), link.c_str()) != 0) {
        if (errno == EEXIST)
            failWith(Refusal::BackupDamaged);
        throw StoreError(std::string("cannot write the restored data: ") + std::strerror(errno));
    }
}

// Decrypts the file's entries into dir; answers the identity text of its manifest.
std::string unpack(int fd, const Header &header, const Key &key, const std::string &userId,
    const std::string &dir)
{
    StreamReader in(fd, key, header);
    const EntryHead first = readEntryHead(in);
    if (first.kind != kEntryManifest || first.size > kMaxManifestBytes)
        failWith(Refusal::BackupDamaged);
    std::string manifestText(std::size_t(first.size), '\0');
    in.read(reinterpret_cast<unsigned char *>(manifestText.data()), manifestText.size());
    Json manifest = Json::parse(manifestText, nullptr, false);
    wipe(manifestText);
    if (!manifest.is_object() || !manifest.contains("identity") || !manifest["identity"].is_string()
        || manifest.value("user_id", std::string()) != userId)
        failWith(Refusal::BackupDamaged);
    std::string identity = manifest["identity"].get<std::string>();
    wipe(manifest["identity"].get_ref<std::string &>());

    bool haveStore = false;
    std::vector<unsigned char> buffer(kChunkBytes);
    while (!in.atEnd()) {
        const EntryHead entry = readEntryHead(in);
        const std::string &name = entry.name;
        if (entry.kind == kEntryLink) {
            restoreLink(in, entry, dir);
            continue;
        }
        if (entry.kind != kEntryFile || !isSafeEntryName(name))
            failWith(Refusal::BackupDamaged);
        const fs::path target = fs::path(dir) / name;
        try {
            makePrivateDirs(target.parent_path().string());
        } catch (const std::runtime_error &) {
            // A name that runs through one of the files already written.
            failWith(Refusal::BackupDamaged);
        }
        Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0)
            failWith(Refusal::BackupDamaged);
        std::uint64_t left = entry.size;
        while (left > 0) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(left, buffer.size()));
            in.read(buffer.data(), want);
            writeAll(out.get(), buffer.data(), want);
            left -= want;
        }
        if (::fsync(out.get()) != 0) {
            const int error = errno;
            throw StoreError(std::string("cannot write the restored data: ") + std::strerror(error),
                faultOfErrno(error), {});
        }
        haveStore = haveStore || name == "account.db";
    }
    if (!haveStore || !isSoundStore(joinPath(dir, "account.db")))
        failWith(Refusal::BackupDamaged);
    return identity;
}

// Whether ext is an attachment's extension as the core names its links: a dot and 1 to 10
// letters or digits.
bool isPlainExtension(const std::string &ext)
{
    if (ext.size() < 2 || ext.size() > 11 || ext.front() != '.')
        return false;
    return std::all_of(ext.begin() + 1, ext.end(),
        [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The links the views open (an attachment's path with its content's extension), made again
// beside the restored attachments that lack them: a file written before links were carried
// holds none. Never over anything already there; a link that cannot be made is only logged.
void relinkAttachments(const session::Account &account)
{
    std::vector<std::pair<std::string, std::string>> wanted; // file id, extension
    {
        Database &db = *account.db;
        const auto lock = db.lock();
        Statement query = db.prepare("SELECT asset_file_id, content_type, content FROM messages"
                                     " WHERE asset_file_id <> '' AND asset_status = 'done'"
                                     " AND content_type IN ('image', 'file', 'voice', 'video')");
        while (query.step()) {
            const std::string content = query.text(2);
            const std::optional<Json> parsed = parseBounded(content, content.size());
            if (!parsed || !parsed->is_object())
                continue;
            const auto part = parsed->find(query.text(1));
            if (part == parsed->end() || !part->is_object())
                continue;
            const auto ext = part->find("file_ext");
            if (ext != part->end() && ext->is_string())
                wanted.emplace_back(query.text(0), ext->get<std::string>());
        }
    }
    for (const auto &[fileId, ext] : wanted) {
        if (!isPlainPart(fileId) || !isPlainExtension(ext))
            continue;
        const std::string target = assets::localPath(account.userDir, fileId);
        const std::string link = target + ext;
        struct stat info
        {
        };
        if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)
            || ::lstat(link.c_str(), &info) == 0 || errno != ENOENT)
            continue;
        if (::symlink(fileId.c_str(), link.c_str()) != 0)
            debugLog("restore: cannot link %s: %s", link.c_str(), std::strerror(errno));
    }
}

} // namespace

// --- the recovery phrase ---

Reply getMnemonic(const Call &call)
{
    call.params.requireEmpty();
    std::string phrase = session::recoveryPhrase(*session::account());
    Reply reply = Reply::ok(Json {{"mnemonic", phrase}});
    wipe(phrase);
    return reply;
}

Reply verifyMnemonic(const Call &call)
{
    const Fields fields = call.params.object();
    std::string phrase = phraseParam(fields);
    const auto account = session::account();
    std::optional<Identity> typed = session::identityOfPhrase(phrase, {}, 0);
    wipe(phrase);
    if (!typed || typed->userId != account->identity.userId)
        failWith(Refusal::RecoveryPhraseMismatch);
    return Reply::ok();
}

Reply clearMnemonic(const Call &call)
{
    call.params.requireEmpty();
    const auto account = session::account();
    Database &db = *account->db;
    const auto lock = db.lock();
    db.transaction([&] {
        db.prepare("DELETE FROM secrets WHERE name = ?1").bind(1, "recovery_phrase").run();
    });
    // The identity does not hold the phrase, so the client's copy stays as it is.
    return Reply::ok(Json::object());
}

// --- backups ---

Reply backupSize(const Call &call)
{
    call.params.requireEmpty();
    const auto account = session::account();
    const std::uint64_t store = storeBytes(*account);
    Json data = Json::object();
    data["total_bytes"] = store + sizeOfAttachments(account->userDir);
    data["no_attach_bytes"] = store;
    return Reply::ok(std::move(data));
}

Reply backupAccount(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string outputPath = fields.nonEmptyText("output_path");
    std::string password = fields.text("password");
    const std::string hint = fields.text("hint");
    std::string phrase = phraseParam(fields);
    const bool withAttachments = fields.boolean("include_attachments");
    const WipeOnExit wipeSecrets {password, phrase};
    if (outputPath.front() != '/')
        call.params.fail("\"output_path\" must be an absolute path");
    if (password.empty())
        failWith(Refusal::BackupPasswordEmpty);
    if (hint.size() > kMaxHintBytes)
        failWith(Refusal::BackupHintTooLong);

    const auto account = session::account();
    auto entropy = entropyOfPhrase(phrase);
    const WipeOnExit wipeEntropy {entropy};
    if (userIdOfEntropy(phrase) != account->identity.userId)
        failWith(Refusal::RecoveryPhraseMismatch);

    struct stat existing
    {
    };
    if (::lstat(outputPath.c_str(), &existing) == 0)
        failWith(Refusal::BackupTargetExists);

    // The store's copy waits in a private folder of the account's own.
    ScratchDir scratch {makeScratchDir(account->userDir, ".backup-")};
    const std::string storeCopy = joinPath(scratch.path, "account.db");
    snapshotStore(account->db->path(), storeCopy);

    // The file is made under a random name beside its place, only for this user, and linked
    // into place when it is whole; whatever was made goes away on failure.
    std::string temp = outputPath + ".partial-XXXXXX";
    Fd out(::mkstemp(temp.data()));
    if (out.get() < 0)
        throw MethodError(CodeBadParams,
            "cannot create the backup file beside " + outputPath + ": " + std::strerror(errno));
    struct RemoveTemp
    {
        std::string &path;
        ~RemoveTemp() { ::unlink(path.c_str()); }
    } removeTemp {temp};
    ::fchmod(out.get(), 0600);

    Header header = newHeader(account->identity.userId, hint, opsLimit(), memLimit());
    const Key key = deriveKey(password, entropy, header.salt.data(), header.ops, header.mem);
    {
        // The stream starts here; the header goes out with its stream header.
        StreamWriter writer(out.get(), key, header);

        Json manifest = Json::object();
        manifest["format"] = kFormatVersion;
        manifest["user_id"] = account->identity.userId;
        manifest["created"] = nowMs();
        manifest["include_attachments"] = withAttachments;
        manifest["identity"] = identityText(account->identity);
        std::string manifestText = dumpJson(manifest);
        wipe(manifest["identity"].get_ref<std::string &>());
        addEntryHead(writer, kEntryManifest, "manifest.json", manifestText.size());
        writer.add(reinterpret_cast<const unsigned char *>(manifestText.data()), manifestText.size());
        wipe(manifestText);
        addFile(writer, "account.db", storeCopy);
        if (withAttachments) {
            const Attachments attachments = attachmentsOf(account->userDir);
            for (const auto &[name, path] : attachments.files)
                addFile(writer, name, path);
            for (const auto &[name, target] : attachments.links) {
                // Only what a restore takes back.
                if (!isSafeEntryName(name) || !isPlainPart(target))
                    continue;
                addEntryHead(writer, kEntryLink, name, target.size());
                writer.add(reinterpret_cast<const unsigned char *>(target.data()), target.size());
            }
        }
        writer.finish();
    }
    if (::fsync(out.get()) != 0) {
        const int error = errno;
        throw StoreError(
            std::string("cannot write the backup: ") + std::strerror(error), faultOfErrno(error), {});
    }
    // link() never replaces: a file that appeared at the place meanwhile stays.
    if (::link(temp.c_str(), outputPath.c_str()) != 0) {
        if (errno == EEXIST)
            failWith(Refusal::BackupTargetExists);
        throw MethodError(CodeBadParams,
            "cannot put the backup at " + outputPath + ": " + std::strerror(errno));
    }
    return Reply::ok();
}

Reply getBackupHint(const Call &call)
{
    const std::string path = call.params.object().nonEmptyText("file_path");
    std::unique_ptr<Fd> file;
    const Header header = openHeader(path, file);
    return Reply::ok(Json {{"hint", header.hint}});
}

Reply restoreAccount(const Call &call)
{
    const Fields fields = call.params.object();
    std::string phrase = phraseParam(fields);
    std::string password = fields.text("password");
    const std::string backupFile = fields.text("backup_file");
    const std::string supportDir = fields.nonEmptyText("app_support_dir");
    const std::string cacheDir = fields.text("app_cache_dir");
    if (fields.has("is_debug"))
        (void)fields.boolean("is_debug");
    // Another account's folder on this device is left beside the restored one only when asked.
    const bool keepOtherAccounts
        = fields.has("keep_other_accounts") && fields.boolean("keep_other_accounts");
    const WipeOnExit wipeSecrets {password, phrase};
    if (supportDir.front() != '/')
        call.params.fail("\"app_support_dir\" must be an absolute path");

    auto entropy = entropyOfPhrase(phrase);
    const WipeOnExit wipeEntropy {entropy};
    const std::string userId = userIdOfEntropy(phrase);

    if (backupFile.empty()) {
        // The phrase alone: the identity again, with the profile the network knows.
        std::string nickname;
        std::int64_t created = nowMs();
        try {
            const auto net = net::open(net::directoryFor(supportDir));
            const auto lock = net->lock();
            if (std::optional<Json> user = net::findUser(*net, userId)) {
                nickname = user->value("nickname", std::string());
                created = user->value("create_time", created);
            }
        } catch (const std::exception &e) {
            debugLog("restore: the network directory cannot be read: %s", e.what());
        }
        std::optional<Identity> identity = session::identityOfPhrase(phrase, nickname, created);
        if (!identity)
            failWith(Refusal::RecoveryPhraseInvalid);
        if (!keepOtherAccounts)
            refuseOverOtherAccounts(supportDir, userId);
        // Kept in its usual form, one space between words.
        std::string canonical = words::phraseOf(entropy);
        Reply reply = session::restoreAccount(supportDir, cacheDir, std::move(*identity), {}, canonical);
        wipe(canonical);
        return reply;
    }

    std::unique_ptr<Fd> file;
    const Header header = openHeader(backupFile, file);
    if (sodium_memcmp(header.tag.data(), accountTag(userId).data(), kTagBytes) != 0)
        failWith(Refusal::RecoveryPhraseNotThisBackup);
    if (password.empty())
        failWith(Refusal::BackupPasswordEmpty);
    if (!keepOtherAccounts)
        refuseOverOtherAccounts(supportDir, userId);
    const Key key = deriveKey(password, entropy, header.salt.data(), header.ops, header.mem);

    // Unpacked beside the accounts' folders, so that putting it in place is one rename; the
    // folder goes away unless the restore succeeds.
    ScratchDir staged {makeScratchDir(session::usersDir(supportDir), ".restore-")};
    std::string identityText = unpack(file->get(), header, key, userId, staged.path);
    std::string why;
    std::optional<Identity> identity = readIdentity(identityText, &why);
    wipe(identityText);
    if (!identity || identity->userId != userId)
        failWith(Refusal::BackupDamaged);
    Reply reply = session::restoreAccount(supportDir, cacheDir, std::move(*identity), staged.path, {});
    staged.keep = reply.code == CodeOk;
    if (staged.keep) {
        try {
            relinkAttachments(*session::account());
        } catch (const std::exception &e) {
            // The account is back; an attachment without its link shows as not fetched.
            debugLog("restore: the attachments' links were not made again: %s", e.what());
        }
    }
    return reply;
}

} // namespace qmcore::backup
