#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <sodium.h>

#include "infra/files.h"
#include "infra/params.h"
#include "infra/reply.h"
#include "infra/store.h"
#include "net/outbox.h"

namespace qmcore::session {
struct Account;
}

// Files attached to messages. The sender copies the file into its account's files tree
// (files/<id[0:2]>/<id[2:4]>/<id>, with a link <id><ext> beside it), seals it with a fresh key
// (XChaCha20-Poly1305 secret stream, 1 MiB chunks) into the network directory's asset tables and
// sends the asset's descriptor, key included, inside the signed message item. The receiver opens
// the chunks with that key into its own files tree; a swapped, cut or reordered chunk fails.
namespace qmcore::assets {

// The largest file that can be sent (exactly this many bytes pass).
inline constexpr std::int64_t kMaxAssetBytes = 100 * 1024 * 1024;
inline constexpr std::size_t kChunkBytes = 1024 * 1024;

// What a message item says about its asset.
struct Descriptor
{
    std::string assetId;
    std::array<unsigned char, crypto_secretstream_xchacha20poly1305_KEYBYTES> key {};
    std::array<unsigned char, crypto_secretstream_xchacha20poly1305_HEADERBYTES> header {};
    std::int64_t size = 0;
    std::string ext;
};

Json toJson(const Descriptor &descriptor);
// Nothing when any part is missing or malformed (identifier, key, header, size, extension).
std::optional<Descriptor> descriptorOf(const Json &json);

// The path of a stored asset in the files tree of a user directory.
std::string localPath(const std::string &userDir, const std::string &fileId);

// A fresh asset file identifier (32 hex digits).
std::string newFileId();

// A file being written into the files tree of a user directory: under a temporary name until it
// is kept, removed if it never is. Throws std::runtime_error when it cannot be made or written.
class CacheFile
{
public:
    CacheFile(const std::string &userDir, std::string fileId);
    ~CacheFile();
    CacheFile(const CacheFile &) = delete;
    CacheFile &operator=(const CacheFile &) = delete;

    void write(std::span<const unsigned char> bytes);
    int fd() const { return _fd.get(); }
    std::int64_t size() const { return _size; }
    const std::string &fileId() const { return _fileId; }
    const std::string &path() const { return _path; }
    // Gives the file its name, and the name with the extension beside it as a link to it.
    void keep(const std::string &ext);

private:
    std::string _fileId;
    std::string _path;
    std::string _temporary;
    Fd _fd;
    std::int64_t _size = 0;
    bool _kept = false;
};

// A local copy that has been written, with what its message will say about it.
struct Prepared
{
    std::string contentType;
    std::string ext;
    Json part; // the content's part of its kind, without "file_url"
    std::string metadata;
};

// Stores the message of a written local copy and sends it through the outbox, which uploads the
// copy while it posts. Answers the final Message; raises the refusal, or the failure (the message
// then stays "failed").
Reply sendPrepared(const session::Account &account, const outbox::Target &target, CacheFile &file,
    const Prepared &prepared);

// Refuses a file over kMaxAssetBytes, in the client's language.
[[noreturn]] void refuseTooLarge();

// Keeps a received message's descriptor until its file is fetched. The caller holds db's lock,
// inside a transaction.
void rememberReceived(Database &db, std::int64_t messageId, const Descriptor &descriptor);

// Who starts a fetch: the core on its own, after a read of the mailbox, or the user's tap.
enum class FetchBy { core, user };

// The "reason" of a file's asset metadata that is not fetched because the disk is low on space
// (see fetchReceived).
inline constexpr const char *kLowDiskSpace = "low_disk_space";

// Fetches the file of a received message into the files tree and records the outcome: asset
// status "done", or "failed" with the reason in the metadata. A fetch of the core leaves
// disk::reserveOf free, one of the user disk::lastShareOf; a file that would go past it is not
// fetched and fails with the "reason" kLowDiskSpace, and waits for a tap. net is a network
// connection the caller does not hold. Answers the updated Message; nothing when the message has
// nothing to fetch.
std::optional<Json> fetchReceived(
    const session::Account &account, Database &net, std::int64_t messageId, FetchBy by);

// Whether a Message (as the client hands it over) has a file attached.
bool carriesFile(const Json &message);
// Refuses, through params, a message whose file is not stored in this account.
void checkForwardable(const Params &params, const session::Account &account, const Json &message);
// Sends a copy of a stored message's file, as a new message to the conversation, with the given
// metadata; answers the sent Message or raises the refusal or failure.
Json forwardFile(const Params &params, const session::Account &account, const std::string &convType,
    const std::string &chatId, const Json &message, const std::string &metadata);

// The outbox's step that uploads the file of a stored message of this user again, for a resend;
// refuses, through params, a message whose file is not stored here.
outbox::Attach reattach(const Params &params, const session::Account &account, const Json &message);

// The received messages whose files are still to be fetched (left by a core that stopped).
std::vector<std::int64_t> unfinishedDownloads(Database &db);

} // namespace qmcore::assets
