// The recovery phrase, backups of the account into one encrypted file, and restoring an account
// from its phrase and such a file.
//
// A backup file, integers little-endian:
//   header   magic "QMBACKUP", version u16 (1), KDF u8 (1: Argon2id 1.3), 0 u8, opslimit u32,
//            memlimit u64, salt [16], account tag [32], hint length u16, hint (UTF-8),
//            secretstream header [24]
//   frames   ciphertext length u32, ciphertext: XChaCha20-Poly1305 secretstream chunks of at
//            most 64 KiB of plain text; the first binds the whole header as additional data, the
//            last carries the FINAL tag and nothing follows it
// The key: Argon2id of the password with the salt, then BLAKE2b of the phrase's entropy keyed
// with that, so the file opens only with both. The account tag (BLAKE2b of the user identifier)
// tells a phrase of another account from a wrong password without naming the account.
// The plain text is a list of entries: kind u8 (1 manifest, 2 file), name length u16, name,
// size u64, bytes. The manifest (JSON, first) holds the identity text; the files are
// "account.db", a consistent copy of the account's store, and the attachments under "files/".

#include <array>
#include <cerrno>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <filesystem>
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
#include "infra/text.h"
#include "methods/backup.h"
#include "infra/wording.h"
#include "infra/words.h"
#include "net/network.h"

namespace qmcore::backup {

namespace {

namespace fs = std::filesystem;
using wording::Refusal;

constexpr unsigned char kMagic[8] = {'Q', 'M', 'B', 'A', 'C', 'K', 'U', 'P'};
constexpr std::uint16_t kFormatVersion = 1;
constexpr unsigned char kKdfArgon2id = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kTagBytes = 32;
constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kFrameBytes = kChunkBytes + crypto_secretstream_xchacha20poly1305_ABYTES;
constexpr std::size_t kMaxHintBytes = 256;
// What a file may ask of the key derivation; more is refused rather than tried.
constexpr std::uint64_t kMaxOpsLimit = 16;
constexpr std::uint64_t kMaxMemLimit = std::uint64_t(1) << 30;
constexpr std::size_t kMaxManifestBytes = 1 << 20;
constexpr std::size_t kMaxNameBytes = 200;

std::uint64_t opsLimit()
{
    return crypto_pwhash_OPSLIMIT_MODERATE;
}

std::uint64_t memLimit()
{
    return std::uint64_t(128) << 20;
}

constexpr unsigned char kEntryManifest = 1;
constexpr unsigned char kEntryFile = 2;

[[noreturn]] void failWith(Refusal refusal)
{
    wording::refuse(refusal);
}

// --- little-endian integers ---

template<class T> void putInt(std::vector<unsigned char> &out, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(static_cast<unsigned char>(std::uint64_t(value) >> (8 * i)));
}

template<class T> T getInt(const unsigned char *bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= std::uint64_t(bytes[i]) << (8 * i);
    return static_cast<T>(value);
}

// --- files ---

struct Fd
{
    int fd = -1;
    explicit Fd(int f) : fd(f) { }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

void writeAll(int fd, const unsigned char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw StoreError(std::string("cannot write the backup: ") + std::strerror(errno));
        data += n;
        size -= std::size_t(n);
    }
}

// Reads up to size bytes; fewer only at the end of the file.
std::size_t readSome(int fd, unsigned char *data, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, data + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw StoreError(std::string("cannot read the file: ") + std::strerror(errno));
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return got;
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

// --- keys ---

struct Key
{
    SecretBytes<crypto_secretstream_xchacha20poly1305_KEYBYTES> bytes;
};

std::array<unsigned char, kTagBytes> accountTag(const std::string &userId)
{
    static const char context[] = "quillmere backup account v1:";
    std::string message = std::string(context) + userId;
    std::array<unsigned char, kTagBytes> tag {};
    crypto_generichash(tag.data(), tag.size(), reinterpret_cast<const unsigned char *>(message.data()),
        message.size(), nullptr, 0);
    return tag;
}

Key deriveKey(const std::string &password, std::span<const unsigned char, words::kEntropyBytes> entropy,
    const unsigned char *salt, std::uint64_t ops, std::uint64_t mem)
{
    SecretBytes<crypto_generichash_KEYBYTES_MAX> stretched;
    if (crypto_pwhash(stretched.data(), stretched.size(), password.data(), password.size(), salt,
            ops, std::size_t(mem), crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw StoreError("not enough memory to derive the backup key");
    static const char context[] = "quillmere backup key v1";
    std::array<unsigned char, sizeof context - 1 + words::kEntropyBytes> message {};
    std::memcpy(message.data(), context, sizeof context - 1);
    std::memcpy(message.data() + sizeof context - 1, entropy.data(), entropy.size());
    Key key;
    crypto_generichash(key.bytes.data(), key.bytes.size(), message.data(), message.size(),
        stretched.data(), stretched.size());
    sodium_memzero(message.data(), message.size());
    return key;
}

// --- the header ---

struct Header
{
    std::uint64_t ops = 0;
    std::uint64_t mem = 0;
    std::array<unsigned char, kSaltBytes> salt {};
    std::array<unsigned char, kTagBytes> tag {};
    std::string hint;
    std::array<unsigned char, crypto_secretstream_xchacha20poly1305_HEADERBYTES> stream {};
    // The header's bytes as they stand in the file.
    std::vector<unsigned char> bytes;
};

// Reads the header; refuses a file that is none of ours or damaged.
Header readHeader(int fd)
{
    Header header;
    unsigned char fixed[8 + 2 + 1 + 1 + 4 + 8 + kSaltBytes + kTagBytes + 2];
    const std::size_t got = readSome(fd, fixed, sizeof fixed);
    if (got < sizeof kMagic || std::memcmp(fixed, kMagic, sizeof kMagic) != 0)
        failWith(Refusal::NotABackupFile);
    if (got != sizeof fixed)
        failWith(Refusal::BackupIncomplete);
    const unsigned char *at = fixed + sizeof kMagic;
    if (getInt<std::uint16_t>(at) != kFormatVersion)
        failWith(Refusal::BackupVersionUnsupported);
    at += 2;
    if (at[0] != kKdfArgon2id || at[1] != 0)
        failWith(Refusal::BackupDamaged);
    at += 2;
    header.ops = getInt<std::uint32_t>(at);
    at += 4;
    header.mem = getInt<std::uint64_t>(at);
    at += 8;
    if (header.ops < crypto_pwhash_OPSLIMIT_MIN || header.ops > kMaxOpsLimit
        || header.mem < crypto_pwhash_MEMLIMIT_MIN || header.mem > kMaxMemLimit)
        failWith(Refusal::BackupDamaged);
    std::memcpy(header.salt.data(), at, kSaltBytes);
    at += kSaltBytes;
    std::memcpy(header.tag.data(), at, kTagBytes);
    at += kTagBytes;
    const std::size_t hintBytes = getInt<std::uint16_t>(at);
    if (hintBytes > kMaxHintBytes)
        failWith(Refusal::BackupDamaged);
    header.hint.resize(hintBytes);
    if (readSome(fd, reinterpret_cast<unsigned char *>(header.hint.data()), hintBytes) != hintBytes
        || readSome(fd, header.stream.data(), header.stream.size()) != header.stream.size())
        failWith(Refusal::BackupIncomplete);
    if (!isValidUtf8(header.hint))
        failWith(Refusal::BackupDamaged);
    header.bytes.assign(fixed, fixed + sizeof fixed);
    header.bytes.insert(header.bytes.end(), header.hint.begin(), header.hint.end());
    header.bytes.insert(header.bytes.end(), header.stream.begin(), header.stream.end());
    return header;
}

Header openHeader(const std::string &path, std::unique_ptr<Fd> &file)
{
    file = std::make_unique<Fd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file->fd < 0)
        failWith(errno == ENOENT ? Refusal::BackupFileMissing : Refusal::BackupFileUnreadable);
    struct stat info
    {
    };
    if (::fstat(file->fd, &info) != 0 || !S_ISREG(info.st_mode))
        failWith(Refusal::BackupFileUnreadable);
    return readHeader(file->fd);
}

// --- the encrypted stream ---

class StreamWriter
{
public:
    StreamWriter(int fd, const Key &key, const std::vector<unsigned char> &headerBytes,
        std::array<unsigned char, crypto_secretstream_xchacha20poly1305_HEADERBYTES> &streamHeader)
        : _fd(fd), _ad(headerBytes)
    {
        crypto_secretstream_xchacha20poly1305_init_push(&_state, streamHeader.data(), key.bytes.data());
        _buffer.reserve(kChunkBytes);
        _frame.resize(4 + kFrameBytes);
    }
    ~StreamWriter() { sodium_memzero(&_state, sizeof _state); }

    void add(const unsigned char *data, std::size_t size)
    {
        while (size > 0) {
            const std::size_t take = std::min(size, kChunkBytes - _buffer.size());
            _buffer.insert(_buffer.end(), data, data + take);
            data += take;
            size -= take;
            if (_buffer.size() == kChunkBytes)
                push(0);
        }
    }
    void add(const std::vector<unsigned char> &bytes) { add(bytes.data(), bytes.size()); }
    void finish() { push(crypto_secretstream_xchacha20poly1305_TAG_FINAL); }

private:
    void push(unsigned char tag)
    {
        unsigned long long length = 0;
        const bool first = !_pushed;
        crypto_secretstream_xchacha20poly1305_push(&_state, _frame.data() + 4, &length,
            _buffer.data(), _buffer.size(), first ? _ad.data() : nullptr, first ? _ad.size() : 0,
            tag);
        for (int i = 0; i < 4; ++i)
            _frame[i] = static_cast<unsigned char>(length >> (8 * i));
        writeAll(_fd, _frame.data(), 4 + std::size_t(length));
        sodium_memzero(_buffer.data(), _buffer.size());
        _buffer.clear();
        _pushed = true;
    }

    int _fd;
    const std::vector<unsigned char> &_ad;
    crypto_secretstream_xchacha20poly1305_state _state {};
    std::vector<unsigned char> _buffer;
    std::vector<unsigned char> _frame;
    bool _pushed = false;
};

class StreamReader
{
public:
    StreamReader(int fd, const Key &key, const Header &header) : _fd(fd), _header(header)
    {
        if (crypto_secretstream_xchacha20poly1305_init_pull(
                &_state, header.stream.data(), key.bytes.data())
            != 0)
            failWith(Refusal::BackupDamaged);
        _frame.resize(kFrameBytes);
    }
    ~StreamReader()
    {
        sodium_memzero(&_state, sizeof _state);
        sodium_memzero(_plain.data(), _plain.size());
    }

    // Exactly size bytes of plain text; a stream that ends first is damaged.
    void read(unsigned char *out, std::size_t size)
    {
        while (size > 0) {
            if (_offset == _plain.size()) {
                if (_final)
                    failWith(Refusal::BackupIncomplete);
                pull();
                continue;
            }
            const std::size_t take = std::min(size, _plain.size() - _offset);
            std::memcpy(out, _plain.data() + _offset, take);
            _offset += take;
            out += take;
            size -= take;
        }
    }
    // Whether the stream has ended here: no more plain text, the FINAL tag read and nothing
    // after it in the file.
    bool atEnd()
    {
        while (_offset == _plain.size() && !_final)
            pull();
        if (_offset != _plain.size())
            return false;
        unsigned char extra = 0;
        if (readSome(_fd, &extra, 1) != 0)
            failWith(Refusal::BackupDamaged);
        return true;
    }

private:
    void pull()
    {
        unsigned char lengthBytes[4];
        if (readSome(_fd, lengthBytes, 4) != 4)
            failWith(Refusal::BackupIncomplete);
        const std::size_t length = getInt<std::uint32_t>(lengthBytes);
        if (length < crypto_secretstream_xchacha20poly1305_ABYTES || length > kFrameBytes)
            failWith(Refusal::BackupDamaged);
        if (readSome(_fd, _frame.data(), length) != length)
            failWith(Refusal::BackupIncomplete);
        sodium_memzero(_plain.data(), _plain.size());
        _plain.resize(length - crypto_secretstream_xchacha20poly1305_ABYTES);
        unsigned long long plainLength = 0;
        unsigned char tag = 0;
        const bool first = !_pulled;
        if (crypto_secretstream_xchacha20poly1305_pull(&_state, _plain.data(), &plainLength, &tag,
                _frame.data(), length, first ? _header.bytes.data() : nullptr,
                first ? _header.bytes.size() : 0)
            != 0)
            // The first frame fails for a wrong key (or an altered header); a later one only
            // when the file was changed.
            failWith(first ? Refusal::BackupPasswordWrong : Refusal::BackupDamaged);
        _plain.resize(std::size_t(plainLength));
        _offset = 0;
        _pulled = true;
        _final = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
    }

    int _fd;
    const Header &_header;
    crypto_secretstream_xchacha20poly1305_state _state {};
    std::vector<unsigned char> _frame;
    std::vector<unsigned char> _plain;
    std::size_t _offset = 0;
    bool _pulled = false;
    bool _final = false;
};

// --- entries ---

void addEntryHead(StreamWriter &out, unsigned char kind, const std::string &name, std::uint64_t size)
{
    std::vector<unsigned char> head;
    head.push_back(kind);
    putInt<std::uint16_t>(head, std::uint16_t(name.size()));
    head.insert(head.end(), name.begin(), name.end());
    putInt<std::uint64_t>(head, size);
    out.add(head);
}

void addFile(StreamWriter &out, const std::string &name, const std::string &path)
{
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info
    {
    };
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw StoreError("cannot read " + name + " for the backup");
    addEntryHead(out, kEntryFile, name, std::uint64_t(info.st_size));
    std::vector<unsigned char> buffer(kChunkBytes);
    std::uint64_t left = std::uint64_t(info.st_size);
    while (left > 0) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(left, buffer.size()));
        if (readSome(file.fd, buffer.data(), want) != want)
            throw StoreError(name + " changed while it was backed up");
        out.add(buffer.data(), want);
        left -= want;
    }
}

// The attachments: every regular file under the account's "files" folder, by its name there.
std::vector<std::pair<std::string, std::string>> attachmentsOf(const std::string &userDir)
{
    std::vector<std::pair<std::string, std::string>> out;
    const fs::path root = fs::path(userDir) / "files";
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(root, error)))
        return out;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (!it->is_regular_file(error) || it->is_symlink(error))
            continue;
        out.emplace_back(
            "files/" + fs::relative(it->path(), root, error).generic_string(), it->path().string());
    }
    return out;
}

std::uint64_t sizeOfAttachments(const std::string &userDir)
{
    std::uint64_t total = 0;
    std::error_code error;
    for (const auto &[name, path] : attachmentsOf(userDir))
        total += fs::file_size(path, error);
    return total;
}

// Whether an entry name may be written under the restored folder: "account.db", or a path under
// "files/" of plain parts (letters, digits, '.', '_', '-'; no "." or "..").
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
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || ++parts > 5)
            return false;
        for (const char c : part)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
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
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (rc != SQLITE_DONE)
        throw StoreError("cannot copy the account's store: " + why);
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

// Decrypts the file's entries into dir; answers the identity text of its manifest.
std::string unpack(int fd, const Header &header, const Key &key, const std::string &userId,
    const std::string &dir)
{
    StreamReader in(fd, key, header);
    unsigned char kind = 0;
    auto readHead = [&](std::string &name, std::uint64_t &size) {
        in.read(&kind, 1);
        unsigned char lengthBytes[2];
        in.read(lengthBytes, 2);
        const std::size_t length = getInt<std::uint16_t>(lengthBytes);
        if (length == 0 || length > kMaxNameBytes)
            failWith(Refusal::BackupDamaged);
        name.resize(length);
        in.read(reinterpret_cast<unsigned char *>(name.data()), length);
        unsigned char sizeBytes[8];
        in.read(sizeBytes, 8);
        size = getInt<std::uint64_t>(sizeBytes);
    };

    std::string name;
    std::uint64_t size = 0;
    readHead(name, size);
    if (kind != kEntryManifest || size > kMaxManifestBytes)
        failWith(Refusal::BackupDamaged);
    std::string manifestText(std::size_t(size), '\0');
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
        readHead(name, size);
        if (kind != kEntryFile || !isSafeEntryName(name))
            failWith(Refusal::BackupDamaged);
        const fs::path target = fs::path(dir) / name;
        try {
            makePrivateDirs(target.parent_path().string());
        } catch (const std::runtime_error &) {
            // A name that runs through one of the files already written.
            failWith(Refusal::BackupDamaged);
        }
        Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd < 0)
            failWith(Refusal::BackupDamaged);
        std::uint64_t left = size;
        while (left > 0) {
            const std::size_t want = std::size_t(std::min<std::uint64_t>(left, buffer.size()));
            in.read(buffer.data(), want);
            writeAll(out.fd, buffer.data(), want);
            left -= want;
        }
        if (::fsync(out.fd) != 0)
            throw StoreError(std::string("cannot write the restored data: ") + std::strerror(errno));
        haveStore = haveStore || name == "account.db";
    }
    if (!haveStore || !isSoundStore(joinPath(dir, "account.db")))
        failWith(Refusal::BackupDamaged);
    return identity;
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
    struct Wipe
    {
        std::string &a, &b;
        ~Wipe()
        {
            wipe(a);
            wipe(b);
        }
    } wipeSecrets {password, phrase};
    if (outputPath.front() != '/')
        call.params.fail("\"output_path\" must be an absolute path");
    if (password.empty())
        failWith(Refusal::BackupPasswordEmpty);
    if (hint.size() > kMaxHintBytes)
        failWith(Refusal::BackupHintTooLong);

    const auto account = session::account();
    auto entropy = entropyOfPhrase(phrase);
    struct WipeEntropy
    {
        std::array<unsigned char, words::kEntropyBytes> &bytes;
        ~WipeEntropy() { sodium_memzero(bytes.data(), bytes.size()); }
    } wipeEntropy {entropy};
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
    if (out.fd < 0)
        throw MethodError(CodeBadParams,
            "cannot create the backup file beside " + outputPath + ": " + std::strerror(errno));
    struct RemoveTemp
    {
        std::string &path;
        ~RemoveTemp() { ::unlink(path.c_str()); }
    } removeTemp {temp};
    ::fchmod(out.fd, 0600);

    Header header;
    header.ops = opsLimit();
    header.mem = memLimit();
    randombytes_buf(header.salt.data(), header.salt.size());
    header.tag = accountTag(account->identity.userId);
    const Key key = deriveKey(password, entropy, header.salt.data(), header.ops, header.mem);
    std::array<unsigned char, crypto_secretstream_xchacha20poly1305_HEADERBYTES> stream {};
    std::vector<unsigned char> &bytes = header.bytes;
    bytes.insert(bytes.end(), std::begin(kMagic), std::end(kMagic));
    putInt<std::uint16_t>(bytes, kFormatVersion);
    bytes.push_back(kKdfArgon2id);
    bytes.push_back(0);
    putInt<std::uint32_t>(bytes, std::uint32_t(header.ops));
    putInt<std::uint64_t>(bytes, header.mem);
    bytes.insert(bytes.end(), header.salt.begin(), header.salt.end());
    bytes.insert(bytes.end(), header.tag.begin(), header.tag.end());
    putInt<std::uint16_t>(bytes, std::uint16_t(hint.size()));
    bytes.insert(bytes.end(), hint.begin(), hint.end());
    const std::size_t streamAt = bytes.size();
    bytes.resize(streamAt + stream.size());
    {
        // The stream starts for real here; its header goes into the file header's place.
        StreamWriter writer(out.fd, key, bytes, stream);
        std::memcpy(bytes.data() + streamAt, stream.data(), stream.size());
        writeAll(out.fd, bytes.data(), bytes.size());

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
        if (withAttachments)
            for (const auto &[name, path] : attachmentsOf(account->userDir))
                addFile(writer, name, path);
        writer.finish();
    }
    if (::fsync(out.fd) != 0)
        throw StoreError(std::string("cannot write the backup: ") + std::strerror(errno));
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
    struct Wipe
    {
        std::string &a, &b;
        ~Wipe()
        {
            wipe(a);
            wipe(b);
        }
    } wipeSecrets {password, phrase};
    if (supportDir.front() != '/')
        call.params.fail("\"app_support_dir\" must be an absolute path");

    auto entropy = entropyOfPhrase(phrase);
    struct WipeEntropy
    {
        std::array<unsigned char, words::kEntropyBytes> &bytes;
        ~WipeEntropy() { sodium_memzero(bytes.data(), bytes.size()); }
    } wipeEntropy {entropy};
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
    const Key key = deriveKey(password, entropy, header.salt.data(), header.ops, header.mem);

    // Unpacked beside the accounts' folders, so that putting it in place is one rename; the
    // folder goes away unless the restore succeeds.
    ScratchDir staged {makeScratchDir(session::usersDir(supportDir), ".restore-")};
    std::string identityText = unpack(file->fd, header, key, userId, staged.path);
    std::string why;
    std::optional<Identity> identity = readIdentity(identityText, &why);
    wipe(identityText);
    if (!identity || identity->userId != userId)
        failWith(Refusal::BackupDamaged);
    Reply reply = session::restoreAccount(supportDir, cacheDir, std::move(*identity), staged.path, {});
    staged.keep = reply.code == CodeOk;
    return reply;
}

} // namespace qmcore::backup
