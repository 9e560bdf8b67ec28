// Files attached to messages: the local copies, the upload that a send carries, fetching
// received files, forwarding a stored one. The methods are in methods/attachments.cpp.

#include "net/assets.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "infra/diskspace.h"
#include "infra/failpoint.h"
#include "infra/files.h"
#include "account/identity.h"
#include "infra/log.h"
#include "infra/media.h"
#include "net/network.h"
#include "net/outbox.h"
#include "infra/params.h"
#include "infra/records.h"
#include "account/session.h"
#include "infra/text.h"
#include "infra/wording.h"

namespace qmcore::assets {

namespace {

using Stream = crypto_secretstream_xchacha20poly1305_state;
// Each secretstream push adds this many bytes, so a sealed chunk is its plain length plus
// kSealBytes. The buffer in upload and the size checks in openInto depend on this.
constexpr std::size_t kSealBytes = crypto_secretstream_xchacha20poly1305_ABYTES;

// A write the disk refuses is a store fault of the file's folder, so that a full disk is told
// as one.
[[noreturn]] void refuseFileWrite(const std::string &what, const std::string &path, int error)
{
    // The errno becomes the fault carried by StoreError, together with the path, so a full disk is
    // reported as a store fault of that folder.
    throw StoreError(what + " " + path + ": " + std::strerror(error), faultOfErrno(error), path);
}

// Writes until every byte is out and retries on EINTR. A failpoint can stand in an ENOSPC failure.
void writeAll(int fd, const std::string &path, std::span<const unsigned char> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = -1;
        if (failpoint::writeFails(fd))
            errno = ENOSPC;
        else
            n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that returns 0 is reported as ENOSPC, so the loop cannot spin without making
        // progress.
        if (n <= 0)
            refuseFileWrite("cannot write", path, n < 0 ? errno : ENOSPC);
        done += std::size_t(n);
    }
}

std::string directoryOf(const std::string &path)
{
    return path.substr(0, path.rfind('/'));
}

// The extension link is removed before the file it points to. Each unlink's result is ignored, so
// a name that is already gone does no harm.
void removeStored(const std::string &userDir, const std::string &fileId, const std::string &ext)
{
    const std::string path = localPath(userDir, fileId);
    if (!ext.empty())
        ::unlink((path + ext).c_str());
    ::unlink(path.c_str());
}

// Returns true only when the key holds a string in standard base64 (no ignored characters) that
// decodes to exactly N bytes. A shorter value is refused even though it fits.
template<std::size_t N>
bool decodeBase64(const Json &json, const char *key, std::array<unsigned char, N> &out)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return false;
    const std::string text = it->get<std::string>();
    std::size_t length = 0;
    return sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
               nullptr, sodium_base64_VARIANT_ORIGINAL)
        == 0
        && length == out.size();
}

bool isHexId(const std::string &text)
{
    // Exactly 32 characters, each 0-9 or a-f, so uppercase hex is refused. Asset ids and file ids
    // must have this form before they become paths or are looked up.
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

std::int64_t chunkCount(std::int64_t size)
{
    // This is ceiling division with a minimum of one chunk, so an empty file still has one empty
    // chunk that carries the final tag. Size 0 gives 1, kChunkBytes gives 1, and kChunkBytes+1
    // gives 2.
    return std::max<std::int64_t>(
        1, (size + std::int64_t(kChunkBytes) - 1) / std::int64_t(kChunkBytes));
}

} // namespace

// Data goes to a temporary named path + ".part-" plus six random bytes in hex, beside the final
// name. O_EXCL means an existing file is never opened, and mode 0600 keeps the file to its owner.
CacheFile::CacheFile(const std::string &userDir, std::string fileId)
    : _fileId(std::move(fileId)), _path(localPath(userDir, _fileId))
{
    makePrivateDirs(directoryOf(_path));
    unsigned char random[6];
    randombytes_buf(random, sizeof random);
    _temporary = _path + ".part-" + toHex(random);
    _fd.reset(::open(_temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (_fd.get() < 0)
        refuseFileWrite("cannot create", _temporary, errno);
}

// Unless keep renamed the temporary into place, it is deleted, so a write that throws leaves no
// partial file behind.
CacheFile::~CacheFile()
{
    _fd.reset();
    if (!_kept)
        ::unlink(_temporary.c_str());
}

void CacheFile::write(std::span<const unsigned char> bytes)
{
    writeAll(_fd.get(), _temporary, bytes);
    // _size counts the bytes written so far; forwardFile checks it against the size cap.
    _size += std::int64_t(bytes.size());
}

// The rename replaces any file already at _path in one step. An existing link is removed first
// because symlink fails on a name that exists. The link target is the bare file id, relative to
// the same folder.
void CacheFile::keep(const std::string &ext)
{
    if (::rename(_temporary.c_str(), _path.c_str()) != 0)
        refuseFileWrite("cannot store", _path, errno);
    _kept = true;
    if (ext.empty())
        return;
    const std::string link = _path + ext;
    ::unlink(link.c_str());
    // When linking fails, the stored file is removed as well, so no file remains without its link.
    // _kept is already true, so the destructor does not try to unlink the renamed temporary.
    if (::symlink(_fileId.c_str(), link.c_str()) != 0) {
        const int err = errno;
        ::unlink(_path.c_str());
        refuseFileWrite("cannot link", link, err);
    }
}

namespace {

// --- sending ---

// Sets the file URL first, as the content's writer orders the keys.
Json withUrl(const Json &part, const std::string &url)
{
    Json out = Json::object();
    out["file_url"] = url;
    for (const auto &[key, value] : part.items())
        out[key] = value;
    return out;
}

// Seals the file into the network directory's asset tables under descriptor.assetId with a
// fresh key and stream header (written into descriptor), and lists who is to fetch it. Runs
// inside the caller's transaction on net.
void upload(Database &net, const std::string &owner, int source, Descriptor &descriptor,
    const std::vector<std::string> &recipients)
{
    // A fresh key is made for each upload, and init_push writes the stream header into the
    // descriptor. Both travel to the recipients in the message body.
    crypto_secretstream_xchacha20poly1305_keygen(descriptor.key.data());
    Stream stream;
    crypto_secretstream_xchacha20poly1305_init_push(
        &stream, descriptor.header.data(), descriptor.key.data());
    // A send tried before left nothing behind (its transaction rolled back); a stale row of this
    // owner under the same identifier is replaced all the same.
    net.prepare("DELETE FROM asset_chunks WHERE asset_id = ?1 AND EXISTS (SELECT 1 FROM assets"
                " WHERE asset_id = ?1 AND owner = ?2)")
        .bind(1, descriptor.assetId)
        .bind(2, owner)
        .run();
    // The chunk rows are deleted before this row because their EXISTS test needs this owner's
    // assets row to still be there. Rows of another owner under the same id stay untouched.
    net.prepare("DELETE FROM assets WHERE asset_id = ?1 AND owner = ?2")
        .bind(1, descriptor.assetId)
        .bind(2, owner)
        .run();
    const std::int64_t chunks = chunkCount(descriptor.size);
    net.prepare("INSERT INTO assets (asset_id, owner, size, chunk_count, create_time)"
                " VALUES (?1, ?2, ?3, ?4, ?5)")
        .bind(1, descriptor.assetId)
        .bind(2, owner)
        .bind(3, descriptor.size)
        .bind(4, chunks)
        .bind(5, nowMs())
        .run();
    std::vector<unsigned char> plain(kChunkBytes);
    std::vector<unsigned char> sealed(kChunkBytes + kSealBytes);
    std::int64_t offset = 0;
    // Each chunk is the smaller of kChunkBytes and what remains. A file of two and a half chunks
    // gives three chunks: full, full, half. Only the last chunk carries TAG_FINAL, so a reader can
    // tell when a stream was cut short.
    for (std::int64_t index = 0; index < chunks; ++index) {
        const std::size_t length = std::size_t(
            std::min<std::int64_t>(std::int64_t(kChunkBytes), descriptor.size - offset));
        // A short read means the file is smaller than descriptor.size. The stream state is wiped
        // before the throw, and the caller's transaction drops the rows written so far.
        if (readAt(source, offset, std::span(plain.data(), length)) != length) {
            sodium_memzero(&stream, sizeof stream);
            throw std::runtime_error("the local copy cannot be read");
        }
        unsigned long long sealedLength = 0;
        const unsigned char tag
            = index + 1 == chunks ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0;
        crypto_secretstream_xchacha20poly1305_push(
            &stream, sealed.data(), &sealedLength, plain.data(), length, nullptr, 0, tag);
        net.prepare("INSERT INTO asset_chunks (asset_id, idx, data) VALUES (?1, ?2, ?3)")
            .bind(1, descriptor.assetId)
            .bind(2, index)
            .bindBlob(3, std::span(sealed.data(), std::size_t(sealedLength)))
            .run();
        offset += std::int64_t(length);
    }
    sodium_memzero(&stream, sizeof stream);
    sodium_memzero(plain.data(), plain.size());
    // ON CONFLICT DO NOTHING means a recipient listed twice still gets only one delivery row.
    for (const std::string &to : recipients)
        net.prepare("INSERT INTO asset_deliveries (asset_id, recipient) VALUES (?1, ?2)"
                    " ON CONFLICT DO NOTHING")
            .bind(1, descriptor.assetId)
            .bind(2, to)
            .run();
}

// The outbox's step for a message with a file: uploads it and puts its descriptor, key
// included, into the item's (sealed) body.
outbox::Attach attachFile(const std::string &owner, std::shared_ptr<Fd> fd,
    std::shared_ptr<Descriptor> descriptor, std::vector<std::string> recipients)
{
    // The lambda holds shared pointers, so the duplicated fd and the descriptor outlive the
    // caller's frame for as long as the outbox keeps the step. With no recipients nothing is
    // uploaded, but the body still gets the descriptor. The key is wiped after it is copied into
    // the body.
    return [owner, fd, descriptor, recipients](Database &net, Json &body) {
        if (!recipients.empty())
            upload(net, owner, fd->get(), *descriptor, recipients);
        body["asset"] = toJson(*descriptor);
        sodium_memzero(descriptor->key.data(), descriptor->key.size());
    };
}

} // namespace

// The message's file_url is "asset:" + assetId, the form that reattach parses back. The file is
// kept under its id before the send, so assetFileId names a stored file. The upload reads through
// a dup of the fd, which does not depend on the CacheFile staying open.
Reply sendPrepared(const session::Account &account, const outbox::Target &target, CacheFile &file,
    const Prepared &prepared)
{
    const std::string fileId = file.fileId();
    auto descriptor = std::make_shared<Descriptor>();
    descriptor->assetId = net::newId("");
    descriptor->size = file.size();
    descriptor->ext = prepared.ext;

    Json content = Json::object();
    content["text"] = "";
    content[prepared.contentType] = withUrl(prepared.part, "asset:" + descriptor->assetId);

    records::NewMessage message;
    message.content = dumpJson(content);
    message.contentType = prepared.contentType;
    message.timestamp = nowMs();
    message.metadata = prepared.metadata;
    message.assetFileId = fileId;
    message.assetStatus = "uploading";

    file.keep(prepared.ext);
    auto fd = std::make_shared<Fd>(::dup(file.fd()));
    outbox::Sent sent;
    try {
        sent = outbox::send(account, target, std::move(message),
            attachFile(account.identity.userId, fd, descriptor, target.recipients));
    } catch (...) {
        // If the send throws, the stored copy and its link are removed, so no file is left that no
        // message names.
        removeStored(account.userDir, fileId, prepared.ext);
        throw;
    }
    // The key is wiped here as well, in case the outbox never ran the step.
    sodium_memzero(descriptor->key.data(), descriptor->key.size());
    if (!sent.failure.empty())
        wording::fail(wording::Refusal::FileNotSent, "file not sent: " + sent.failure);
    return Reply::ok(std::move(sent.message));
}

// Rebuilds the upload step for a message whose file is already stored. The message must name a
// 32-hex file id, a content part that is an object, a file_url of "asset:" plus a 32-hex id, and
// an extension accepted by isSafeExtension.
outbox::Attach reattach(const Params &params, const session::Account &account, const Json &message)
{
    const std::string fileId = message.value("asset_file_id", "");
    const std::string kind = message.value("content_type", "");
    const Json content = Json::parse(message.value("content", ""), nullptr, false);
    if (!isHexId(fileId) || !content.is_object() || !content.contains(kind)
        || !content[kind].is_object())
        params.fail("the message does not describe its file");
    const std::string url = content[kind].value("file_url", "");
    const std::string ext = content[kind].value("file_ext", "");
    // rfind with position 0 tests for a prefix, and substr(6) is the id after the six-character
    // "asset:".
    if (url.rfind("asset:", 0) != 0 || !isHexId(url.substr(6)) || !isSafeExtension(ext))
        params.fail("the message does not describe its file");
    const std::string path = localPath(account.userDir, fileId);
    auto fd = std::make_shared<Fd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info
    {
    };
    // The file is opened with O_NOFOLLOW, and the size is taken by fstat from that open file, so
    // it matches what upload will read.
    if (fd->get() < 0 || ::fstat(fd->get(), &info) != 0 || !S_ISREG(info.st_mode))
        wording::refuse(wording::Refusal::FileNoLongerStored);
    auto descriptor = std::make_shared<Descriptor>();
    // The asset id from the URL is reused, so upload's deletes replace this owner's earlier rows
    // under that id.
    descriptor->assetId = url.substr(6);
    descriptor->size = std::int64_t(info.st_size);
    descriptor->ext = ext;
    const std::string chatType = message.value("chat_type", "");
    const std::string chatId = message.value("chat_id", "");
    const outbox::Target target = outbox::resolve(params, account, chatType, chatId);
    return attachFile(account.identity.userId, fd, descriptor, target.recipients);
}

void refuseTooLarge()
{
    // The limit is given in whole MiB, rounded down.
    wording::refuse(wording::Refusal::FileTooLarge, std::to_string(kMaxAssetBytes / (1024 * 1024)),
        CodeTooLarge);
}

namespace {

// --- fetching ---

// Stops a fetch of an account whose data is being deleted (its files tree goes).
void requireOpen(const session::Account &account)
{
    if (account.holders->closing())
        throw std::runtime_error("the account's local data is being deleted");
}

// Opens the sealed chunks of an asset into a new file of the account's files tree.
void openInto(const session::Account &account, const std::string &fileId,
    const Descriptor &descriptor, Database &net)
{
    // The closing check runs here and again before each write, so deleting the account's data
    // stops a fetch between chunks. If the fetch throws, CacheFile removes its temporary.
    requireOpen(account);
    CacheFile file(account.userDir, fileId);
    Stream stream;
    if (crypto_secretstream_xchacha20poly1305_init_pull(
            &stream, descriptor.header.data(), descriptor.key.data())
        != 0)
        throw std::runtime_error("the file's header is invalid");
    const std::int64_t chunks = chunkCount(descriptor.size);
    std::vector<unsigned char> plain(kChunkBytes);
    std::int64_t next = 0;
    {
        // The net lock is held only while the chunks are read and written, not while the file is
        // kept.
        const auto lock = net.lock();
        // A chunk is measured before it is loaded: typeof() and length() of a BLOB read the
        // row's header only, and a chunk of another size (or stored as text) is never read.
        Statement query = net.prepare(
            "SELECT idx, CASE WHEN typeof(data) = 'blob' AND length(data) <= ?2 THEN data END"
            " FROM asset_chunks WHERE asset_id = ?1 ORDER BY idx");
        query.bind(1, descriptor.assetId).bind(2, std::int64_t(kChunkBytes + kSealBytes));
        while (query.step()) {
            const std::span<const unsigned char> sealed = query.blob(1);
            // This is the plain length expected for chunk `next`. For a file of two and a half
            // chunks, chunk 2 expects half a chunk.
            const std::size_t length = std::size_t(std::min<std::int64_t>(
                std::int64_t(kChunkBytes), descriptor.size - next * std::int64_t(kChunkBytes)));
            // Rows must come as 0, 1, 2 with no gap or extra. A chunk that is too large or is not
            // a blob comes back NULL from the query and is refused here.
            if (query.integer(0) != next || next >= chunks || query.isNull(1)
                || sealed.size() != length + kSealBytes)
                throw std::runtime_error("the file in the network directory is damaged");
            unsigned long long plainLength = 0;
            unsigned char tag = 0;
            if (crypto_secretstream_xchacha20poly1305_pull(&stream, plain.data(), &plainLength,
                    &tag, sealed.data(), sealed.size(), nullptr, 0)
                    != 0
                || plainLength != length)
                throw std::runtime_error("the file in the network directory does not open");
            // The final tag must be on the last chunk and on no other, so a stream cut or extended
            // at a chunk boundary is refused.
            const bool last = next + 1 == chunks;
            if (last != (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL))
                throw std::runtime_error("the file in the network directory is damaged");
            requireOpen(account);
            file.write(std::span(plain.data(), length));
            ++next;
        }
    }
    sodium_memzero(&stream, sizeof stream);
    // No rows means the file is missing; fewer rows than chunkCount means it is incomplete.
    if (next == 0)
        throw std::runtime_error("the file is not in the network directory");
    if (next != chunks)
        throw std::runtime_error("the file in the network directory is incomplete");
    // Only a file whose every chunk was checked becomes visible under its id.
    file.keep(descriptor.ext);
}

} // namespace

Json toJson(const Descriptor &descriptor)
{
    Json out = Json::object();
    out["asset_id"] = descriptor.assetId;
    out["key"] = base64(descriptor.key);
    out["header"] = base64(descriptor.header);
    out["size"] = descriptor.size;
    out["file_ext"] = descriptor.ext;
    return out;
}

// Every field must be present with the right JSON type. The id must be 32 hex characters, the size
// must be between 0 and kMaxAssetBytes, and the key and header must decode to their exact sizes.
// Otherwise the result is nullopt.
std::optional<Descriptor> descriptorOf(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    Descriptor d;
    const auto id = json.find("asset_id");
    const auto size = json.find("size");
    const auto ext = json.find("file_ext");
    if (id == json.end() || !id->is_string() || size == json.end() || !size->is_number_integer()
        || ext == json.end() || !ext->is_string())
        return std::nullopt;
    d.assetId = id->get<std::string>();
    d.size = size->get<std::int64_t>();
    d.ext = ext->get<std::string>();
    if (!isHexId(d.assetId) || d.size < 0 || d.size > kMaxAssetBytes
        || !isSafeExtension(d.ext) || !decodeBase64(json, "key", d.key)
        || !decodeBase64(json, "header", d.header))
        return std::nullopt;
    return d;
}

// Files fan out by the first four characters, so "ab12cd..." is stored at files/ab/12/ab12cd....
// An id shorter than four characters goes directly under files.
std::string localPath(const std::string &userDir, const std::string &fileId)
{
    std::string path = joinPath(userDir, "files");
    if (fileId.size() >= 4)
        path += "/" + fileId.substr(0, 2) + "/" + fileId.substr(2, 2);
    return joinPath(path, fileId);
}

std::string newFileId()
{
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    return toHex(random);
}

// Key and header are stored in base64 so the file can be fetched later. A second descriptor for
// the same message is ignored, and the first one stays.
void rememberReceived(Database &db, std::int64_t messageId, const Descriptor &descriptor)
{
    db.prepare("INSERT INTO received_assets (message_id, asset_id, asset_key, stream_header, size,"
               " file_ext) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
               " ON CONFLICT(message_id) DO NOTHING")
        .bind(1, messageId)
        .bind(2, descriptor.assetId)
        .bind(3, base64(descriptor.key))
        .bind(4, base64(descriptor.header))
        .bind(5, descriptor.size)
        .bind(6, descriptor.ext)
        .run();
}

// A successful fetch deletes its row, so every row left is a download not yet done. They are
// listed oldest message first.
std::vector<std::int64_t> unfinishedDownloads(Database &db)
{
    Statement query = db.prepare("SELECT message_id FROM received_assets ORDER BY message_id");
    std::vector<std::int64_t> out;
    while (query.step())
        out.push_back(query.integer(0));
    return out;
}

namespace {

// This recipient has the file: the sealed bytes go once nobody else is to fetch them.
void forgetDelivered(Database &net, const std::string &assetId, const std::string &recipient)
{
    // Removes this recipient's row and, when no recipient remains, the chunks and the asset, all
    // in one transaction. A failure is only logged, because the file is already stored locally.
    try {
        const auto lock = net.lock();
        net.transaction([&] {
            net.prepare("DELETE FROM asset_deliveries WHERE asset_id = ?1 AND recipient = ?2")
                .bind(1, assetId)
                .bind(2, recipient)
                .run();
            Statement left
                = net.prepare("SELECT EXISTS (SELECT 1 FROM asset_deliveries WHERE asset_id = ?1)");
            left.bind(1, assetId);
            if (left.step() && left.integer(0) == 0) {
                net.prepare("DELETE FROM asset_chunks WHERE asset_id = ?1").bind(1, assetId).run();
                net.prepare("DELETE FROM assets WHERE asset_id = ?1").bind(1, assetId).run();
            }
        });
    } catch (const std::exception &e) {
        debugLog("asset cleanup failed: %s", e.what());
    }
}

// Whether the disk has room for a fetch of size bytes: it leaves the reserve free when the core
// fetches on its own, and the disk's last share when the user asked.
bool roomToFetch(const session::Account &account, std::int64_t size, FetchBy by)
{
    const std::optional<disk::Space> space = disk::spaceOf(account.userDir);
    // When the free space cannot be learned, the fetch goes ahead.
    if (!space)
        return true;
    return disk::leavesFree(
        space, size, by == FetchBy::core ? disk::reserveOf(*space) : disk::lastShareOf(*space));
}

} // namespace

// Reads the descriptor under the account lock, releases the lock for the slow fetch, then records
// the outcome in one transaction. Returns nullopt when the message has no received_assets row or
// the JOIN finds no message.
std::optional<Json> fetchReceived(
    const session::Account &account, Database &net, std::int64_t messageId, FetchBy by)
{
    debugLog("asset: fetching the file of message %lld", static_cast<long long>(messageId));
    Database &db = *account.db;
    std::string fileId;
    std::optional<Descriptor> descriptor;
    {
        const auto lock = db.lock();
        Statement query = db.prepare(
            "SELECT m.asset_file_id, r.asset_id, r.asset_key, r.stream_header, r.size, r.file_ext"
            " FROM received_assets r JOIN messages m ON m.id = r.message_id"
            " WHERE r.message_id = ?1");
        query.bind(1, messageId);
        if (!query.step())
            return std::nullopt;
        fileId = query.text(0);
        // The stored values pass through descriptorOf again, so damaged rows are caught before any
        // use.
        descriptor = descriptorOf(Json {{"asset_id", query.text(1)}, {"key", query.text(2)},
            {"header", query.text(3)}, {"size", query.integer(4)}, {"file_ext", query.text(5)}});
    }
    std::string failure;
    bool lowOnSpace = false;
    if (!descriptor || fileId.empty()) {
        failure = "the stored description of the file is damaged";
    } else if (!roomToFetch(account, descriptor->size, by)) {
        // It waits for the user, who reads why.
        failure = "not fetched: the device is low on disk space";
        lowOnSpace = true;
    } else {
        try {
            openInto(account, fileId, *descriptor, net);
        } catch (const std::exception &e) {
            failure = e.what();
        }
        // The delivery is forgotten only after the file has been stored.
        if (failure.empty())
            forgetDelivered(net, descriptor->assetId, account.identity.userId);
    }
    if (descriptor)
        sodium_memzero(descriptor->key.data(), descriptor->key.size());
    if (!failure.empty())
        debugLog("asset fetch failed: %s", failure.c_str());
    const auto lock = db.lock();
    // On success the status becomes done and the key's row is deleted. On failure the row stays,
    // so unfinishedDownloads lists the message again, and metadata.asset is replaced by the
    // failure text, plus kLowDiskSpace when disk space was the cause.
    return db.transaction([&] {
        Json message = records::messageById(db, messageId);
        if (failure.empty()) {
            db.prepare("UPDATE messages SET asset_status = 'done' WHERE id = ?1")
                .bind(1, messageId)
                .run();
            // The key is kept only while the file is still to be fetched.
            db.prepare("DELETE FROM received_assets WHERE message_id = ?1")
                .bind(1, messageId)
                .run();
        } else {
            Json metadata = Json::object();
            try {
                // If the metadata is not a string, or not a JSON object, the update starts from an
                // empty object.
                const Json old = Json::parse(message["metadata"].get<std::string>());
                if (old.is_object())
                    metadata = old;
            } catch (const Json::exception &) { }
            metadata["asset"] = Json {{"failed_err", failure}};
            if (lowOnSpace)
                metadata["asset"]["reason"] = kLowDiskSpace;
            db.prepare("UPDATE messages SET asset_status = 'failed', metadata = ?2 WHERE id = ?1")
                .bind(1, messageId)
                .bind(2, dumpJson(metadata))
                .run();
        }
        return records::messageById(db, messageId);
    });
}

// Only image, video, voice and file with a non-empty string asset_file_id count. Location, contact
// and poll never do.
bool carriesFile(const Json &message)
{
    const std::string kind = message.value("content_type", "");
    const auto id = message.find("asset_file_id");
    return (kind == "image" || kind == "video" || kind == "voice" || kind == "file")
        && id != message.end() && id->is_string() && !id->get<std::string>().empty();
}

namespace {

// The stored file of a message handed over for forwarding: its path in this account's files
// tree and the content part that describes it. Refuses what is not such a file.
std::pair<std::string, Json> forwardedFile(
    const Params &params, const session::Account &account, const Json &message)
{
    const std::string fileId = message.value("asset_file_id", "");
    if (!isHexId(fileId))
        params.fail("\"asset_file_id\" does not name a file of this account");
    const std::string kind = message.value("content_type", "");
    const Json content = Json::parse(message.value("content", ""), nullptr, false);
    if (!content.is_object() || !content.contains(kind) || !content[kind].is_object())
        params.fail("the content of a forwarded " + kind + " does not describe it");
    Json part = content[kind];
    // file_url is dropped so that the new send's withUrl sets a fresh asset URL.
    part.erase("file_url");
    const std::string ext = part.value("file_ext", "");
    // On this non-const Json, part["file_ext"] inserts null when the key is missing, which fails
    // is_string, so a part without an extension is refused.
    if (!part["file_ext"].is_string() || !isSafeExtension(ext))
        params.fail("the forwarded file has a bad extension");
    const std::string path = localPath(account.userDir, fileId);
    struct stat info
    {
    };
    // stat follows links; forwardFile's later open uses O_NOFOLLOW.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        params.fail("the file of a forwarded message is not stored here: " + fileId);
    return {path, std::move(part)};
}

} // namespace

void checkForwardable(const Params &params, const session::Account &account, const Json &message)
{
    // Runs only the checks and discards the result; params.fail reports any refusal.
    forwardedFile(params, account, message);
}

Json forwardFile(const Params &params, const session::Account &account, const std::string &convType,
    const std::string &chatId, const Json &message, const std::string &metadata)
{
    // The target is resolved first, so a bad chat is refused before anything is copied.
    const outbox::Target target = outbox::resolve(params, account, convType, chatId);
    auto [path, part] = forwardedFile(params, account, message);
    Fd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (source.get() < 0)
        params.fail("the file of a forwarded message cannot be opened");
    // The forwarded message gets its own copy under a fresh id. If the copy throws, CacheFile
    // deletes the partial file.
    CacheFile copy(account.userDir, newFileId());
    std::vector<unsigned char> buffer(kChunkBytes);
    for (;;) {
        const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("the file of a forwarded message cannot be read");
        if (n == 0)
            break;
        // The cap is checked before each write, so a copy is refused before it grows past
        // kMaxAssetBytes.
        if (copy.size() + n > kMaxAssetBytes)
            refuseTooLarge();
        copy.write(std::span(buffer.data(), std::size_t(n)));
    }
    // file_size is updated to the copied size only when the part already had one.
    if (part.contains("file_size"))
        part["file_size"] = copy.size();
    Prepared prepared;
    prepared.contentType = message.value("content_type", "");
    prepared.ext = part.value("file_ext", "");
    prepared.part = std::move(part);
    prepared.metadata = metadata;
    Reply reply = sendPrepared(account, target, copy, prepared);
    // An error reply is thrown as a MethodError with the same code and message.
    if (reply.code != CodeOk)
        throw MethodError(reply.code, reply.message);
    return std::move(*reply.data);
}

} // namespace qmcore::assets
