// Video messages, sent in two steps: the message is stored at once with a local copy of the video
// (asset status "compressing") while the client prepares the file to send, then finalized with
// that file, which goes out like any other attachment. Thumbnails of sent and received videos.

#include "methods/methods.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include "account/identity.h"
#include "account/session.h"
#include "events/events.h"
#include "infra/files.h"
#include "infra/log.h"
#include "infra/params.h"
#include "infra/records.h"
#include "infra/text.h"
#include "infra/media.h"
#include "methods/slowmode.h"
#include "infra/wording.h"
#include "net/assets.h"
#include "net/network.h"
#include "net/outbox.h"

namespace qmcore::video {

namespace {

// The source may be large: it is compressed before it goes out. What is sent is held to the
// attachments' cap.
constexpr std::int64_t kMaxSourceBytes = 4LL * 1024 * 1024 * 1024;
// Upper bound for "duration", in milliseconds: 24 h is 86,400,000 ms, and bounded accepts 0 up to
// that value, both included.
constexpr std::int64_t kMaxDurationMs = 24LL * 60 * 60 * 1000;
// Largest width or height that bounded accepts, both ends included.
constexpr std::int64_t kMaxSide = 16384;
// Only this many leading bytes are read to judge the media type; a shorter file is judged on what
// it has.
constexpr std::size_t kSniffBytes = 4096;
// storeCopy copies in reads of 1 MiB, so a 4 GiB source takes 4096 rounds.
constexpr std::size_t kCopyChunk = 1024 * 1024;

std::string absolutePath(const Fields &fields, const Params &params, const char *key)
{
    const std::string path = fields.nonEmptyText(key);
    // Refused unless the path starts with '/', is at most 4096 bytes and holds no NUL byte, which
    // would cut the path short at the system call.
    if (path.front() != '/' || path.size() > 4096 || path.find('\0') != std::string::npos)
        params.fail(std::string("\"") + key + "\" must be an absolute path");
    return path;
}

std::int64_t bounded(const Fields &fields, const Params &params, const char *key, std::int64_t max)
{
    const std::int64_t value = fields.integer(key);
    // Both ends are inclusive: with max 360, 0 and 360 pass while -1 and 361 fail.
    if (value < 0 || value > max)
        params.fail(std::string("\"") + key + "\" must be between 0 and " + std::to_string(max));
    return value;
}

// A video file opened for reading: refuses what is missing, unreadable, not a regular file,
// larger than maxBytes or not a video by its first bytes.
struct OpenedVideo
{
    // Shared, so storeCopy reads the very file that was checked instead of opening the path a
    // second time.
    std::shared_ptr<Fd> fd;
    std::int64_t size = 0;
    // The name's extension, or ".mp4" when it has none; storeCopy names the link beside the copy
    // with it.
    std::string ext;
};

OpenedVideo openVideo(const std::string &path, std::int64_t maxBytes)
{
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, so the regular-file check
    // below still gets to refuse it.
    auto fd = std::make_shared<Fd>(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd->get() < 0) {
        const int err = errno;
        // A missing file, or a path through something that is not a folder, reads as not found;
        // every other open error reads as not readable.
        if (err == ENOENT || err == ENOTDIR)
            wording::refuse(wording::Refusal::FileNotFound);
        wording::refuse(wording::Refusal::FileNotReadable);
    }
    struct stat info
    {
    };
    if (::fstat(fd->get(), &info) != 0)
        wording::refuse(wording::Refusal::FileNotReadable);
    // Tested before the regular-file check so that a folder gets its own refusal.
    if (S_ISDIR(info.st_mode))
        wording::refuse(wording::Refusal::FileIsFolder);
    if (!S_ISREG(info.st_mode))
        wording::refuse(wording::Refusal::FileNotRegular);
    // The limit is stated in whole MiB: the 4 GiB source cap reads as 4096.
    if (info.st_size > maxBytes)
        wording::refuse(wording::Refusal::FileTooLarge,
            std::to_string(maxBytes / (1024 * 1024)), CodeTooLarge);
    std::vector<unsigned char> head(kSniffBytes);
    // pread at offset 0 leaves the descriptor's position alone; a file under 4096 bytes yields
    // fewer, and head is cut to what came.
    const ssize_t n = ::pread(fd->get(), head.data(), head.size(), 0);
    if (n < 0)
        wording::refuse(wording::Refusal::FileNotReadable);
    head.resize(std::size_t(n));
    // The path is absolute, so rfind finds at least the leading '/', and name is what follows the
    // last one.
    const std::string name = path.substr(path.rfind('/') + 1);
    // rfind from position 0 is a prefix test: only a type beginning with "video/" is accepted.
    if (media::mimeFromBytes(head, name).rfind("video/", 0) != 0)
        wording::refuse(wording::Refusal::NotARecording);
    std::string ext = media::extensionOf(name);
    if (ext.empty())
        ext = ".mp4";
    return {fd, std::int64_t(info.st_size), ext};
}

void removeStored(const std::string &path, const std::string &ext)
{
    // The link <path><ext> goes first, then the file; with an empty ext only the file is unlinked.
    if (!ext.empty())
        ::unlink((path + ext).c_str());
    ::unlink(path.c_str());
}

// Copies the opened file into the files tree under a new identifier, with the link <id><ext>
// beside it; answers the identifier. Nothing is left behind when it fails.
std::string storeCopy(const std::string &userDir, const OpenedVideo &video)
{
    const std::string fileId = assets::newFileId();
    const std::string path = assets::localPath(userDir, fileId);
    makePrivateDirs(path.substr(0, path.rfind('/')));
    unsigned char random[6];
    randombytes_buf(random, sizeof random);
    // Six random bytes give a twelve-character hex suffix; with O_EXCL below, a clash fails the
    // open instead of writing into another file.
    const std::string temporary = path + ".part-" + toHex(random);
    {
        // The enclosing block ends before the rename, so the output descriptor is closed by the
        // time the copy takes its final name.
        Fd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (out.get() < 0)
            throw std::runtime_error("cannot create a video copy: " + std::string(std::strerror(errno)));
        std::vector<unsigned char> buffer(kCopyChunk);
        off_t offset = 0;
        for (;;) {
            // Reads at an explicit offset, so the shared descriptor's position never matters; n ==
            // 0 marks the end of the source.
            const ssize_t n = ::pread(video.fd->get(), buffer.data(), buffer.size(), offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ::unlink(temporary.c_str());
                wording::refuse(wording::Refusal::FileNotReadable);
            }
            if (n == 0)
                break;
            std::size_t done = 0;
            // write may take fewer bytes than asked; this loop sends the rest of the chunk until
            // all n bytes are written.
            while (done < std::size_t(n)) {
                const ssize_t w = ::write(out.get(), buffer.data() + done, std::size_t(n) - done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    // errno is saved before unlink can change it; a write of zero bytes counts as
                    // a failure too, so the loop cannot spin.
                    const int err = errno;
                    ::unlink(temporary.c_str());
                    throw std::runtime_error("cannot write a video copy: " + std::string(std::strerror(err)));
                }
                done += std::size_t(w);
            }
            offset += n;
        }
    }
    // Until this rename the data exists only under the .part name, so path never names a
    // half-written copy.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot store a video copy");
    }
    // An older link of that name is removed first, since symlink fails when the name exists.
    const std::string link = path + video.ext;
    ::unlink(link.c_str());
    // The link's target is the bare identifier, a relative name resolved in the link's own folder.
    if (::symlink(fileId.c_str(), link.c_str()) != 0) {
        ::unlink(path.c_str());
        throw std::runtime_error("cannot link a video copy");
    }
    return fileId;
}

// The stored video message of this user with that client message id.
struct Stored
{
    std::int64_t id = 0;
    Json message;
    Json content;
};

Stored ownVideo(const Params &params, const session::Account &account, const std::string &sender,
    const std::string &clientMessageId)
{
    // Only messages sent by the signed-in user are reached through this lookup, whatever method
    // calls it.
    if (sender != account.identity.userId)
        params.fail("only a video of this user is prepared here");
    Database &db = *account.db;
    const auto lock = db.lock();
    Statement query = db.prepare(kVideoMessageQuery);
    query.bind(1, sender).bind(2, clientMessageId);
    if (!query.step())
        params.fail("no video message " + clipUtf8(clientMessageId, 80));
    Stored out;
    out.id = query.integer(0);
    out.message = records::messageById(db, out.id);
    // Content that does not parse, or has no "video" object, is refused here before any caller
    // reads content["video"].
    out.content = Json::parse(out.message.value("content", ""), nullptr, false);
    if (!out.content.is_object() || !out.content.contains("video") || !out.content["video"].is_object())
        params.fail("the message does not describe its video");
    return out;
}

// Whether the message still waits for its file (stored by initVideoMessage, not yet finalized).
bool waitsForFile(const Stored &stored)
{
    // Exactly the pair initVideoMessage stores; finalizeVideoMessage sets asset_status to
    // "uploading", so a finalized message fails this test.
    return stored.message["status"] == "sending" && stored.message["asset_status"] == "compressing";
}

void pushMessage(const Json &message)
{
    // Listeners get the new message as a one-element array, then a conversation update naming its
    // chat.
    events::push(Event::chatMessageNew, dumpJson(Json::array({message})));
    events::push(Event::conversationUpdate, message["chat_id"].get<std::string>());
}

} // namespace

Reply initVideoMessage(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string convType = fields.text("conv_type");
    if (convType != "P" && convType != "G")
        call.params.fail("\"conv_type\" must be \"P\" or \"G\"");
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::string path = absolutePath(fields, call.params, "file_path");
    const std::int64_t duration = bounded(fields, call.params, "duration", kMaxDurationMs);
    const std::int64_t width = bounded(fields, call.params, "width", kMaxSide);
    const std::int64_t height = bounded(fields, call.params, "height", kMaxSide);

    const auto account = session::account();
    const outbox::Target target = outbox::resolve(call.params, *account, convType, chatId);
    // Slow mode is checked for groups only, and before the source is copied, so a refusal leaves
    // no file behind.
    if (target.chatType == "G")
        slowmode::requireFree(*account, target.chatId);
    // The source is held to the 4 GiB source cap; the file finally sent is held to the
    // attachments' cap in finalizeVideoMessage.
    const OpenedVideo source = openVideo(path, kMaxSourceBytes);
    const std::string fileId = storeCopy(account->userDir, source);
    const std::string assetPath = assets::localPath(account->userDir, fileId);

    // Placeholders until finalizeVideoMessage: no file_url or thumbnail yet, orientation 0, and
    // the size and extension of the source.
    Json part = Json::object();
    part["file_url"] = "";
    part["duration"] = duration;
    part["width"] = width;
    part["height"] = height;
    part["thumbnail"] = "";
    part["file_ext"] = source.ext;
    part["file_size"] = source.size;
    part["orientation"] = 0;
    Json content = Json::object();
    content["text"] = "";
    content["video"] = part;

    records::NewMessage message;
    message.chatId = target.chatId;
    message.chatType = target.chatType;
    message.senderId = account->identity.userId;
    message.clientMessageId = outbox::newClientMessageId();
    message.content = dumpJson(content);
    message.contentType = "video";
    message.timestamp = nowMs();
    message.status = "sending";
    message.assetFileId = fileId;
    message.assetStatus = "compressing";
    Json stored;
    // Any failure from here on, a duplicate included, removes the copy and its link before the
    // exception goes on.
    try {
        Database &db = *account->db;
        const auto lock = db.lock();
        stored = db.transaction([&] {
            // No row back is taken as the message existing already; the throw ends the transaction
            // and reaches the catch below.
            std::optional<Json> row = records::storeMessage(db, message, false);
            if (!row)
                throw std::runtime_error("the video message was stored before");
            return *row;
        });
    } catch (...) {
        removeStored(assetPath, source.ext);
        throw;
    }
    pushMessage(stored);
    Json answer = Json::object();
    answer["sender_id"] = message.senderId;
    answer["client_message_id"] = message.clientMessageId;
    // The client prepares its file from this copy; handing back this same path to
    // finalizeVideoMessage sends the copy as it is.
    answer["video_asset_local_path"] = assetPath;
    return Reply::ok(std::move(answer));
}

Reply finalizeVideoMessage(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string sender = fields.nonEmptyText("sender_id");
    const std::string clientMessageId = fields.nonEmptyText("client_message_id");
    const std::string path = absolutePath(fields, call.params, "file_path");
    // The media information comes as a whole or not at all.
    const bool described = fields.has("duration") || fields.has("width") || fields.has("height")
        || fields.has("orientation");
    // With none of the four fields given, the values stored at the start stay; with any one given,
    // bounded demands all four.
    std::int64_t duration = 0, width = 0, height = 0, orientation = 0;
    if (described) {
        duration = bounded(fields, call.params, "duration", kMaxDurationMs);
        width = bounded(fields, call.params, "width", kMaxSide);
        height = bounded(fields, call.params, "height", kMaxSide);
        orientation = bounded(fields, call.params, "orientation", 360);
    }
    const auto account = session::account();
    Stored stored = ownVideo(call.params, *account, sender, clientMessageId);
    // Refused unless the row is still as initVideoMessage left it, so a second finalize, or one
    // after failVideoMessage, stops here.
    if (!waitsForFile(stored))
        call.params.fail("the video message " + clipUtf8(clientMessageId, 80) + " is not waiting for its file");

    const std::string oldFileId = stored.message.value("asset_file_id", "");
    const std::string oldPath = assets::localPath(account->userDir, oldFileId);
    const std::string oldExt = stored.content["video"].value("file_ext", "");
    // The file to send is held to the attachments' cap, not the larger source cap.
    const OpenedVideo video = openVideo(path, assets::kMaxAssetBytes);
    // The local copy goes as it is; another file (the compressed one) is copied into the tree.
    std::string fileId = oldFileId;
    // The test compares path text only: another spelling of the copy's path gets copied again as a
    // new file.
    if (path != oldPath)
        fileId = storeCopy(account->userDir, video);
    const std::string finalPath = assets::localPath(account->userDir, fileId);

    Json part = stored.content["video"];
    part["file_url"] = "asset:" + net::newId("");
    if (described) {
        part["duration"] = duration;
        part["width"] = width;
        part["height"] = height;
        part["orientation"] = orientation;
    }
    part["file_size"] = video.size;
    // When the copy goes as it is, its stored extension stays; a new file brings its own.
    part["file_ext"] = fileId == oldFileId ? oldExt : video.ext;
    stored.content["video"] = part;
    Json message;
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        message = db.transaction([&] {
            // Content, file identifier and status change in one transaction; "uploading" takes the
            // message out of the waiting state.
            db.prepare("UPDATE messages SET content = ?2, asset_file_id = ?3,"
                       " asset_status = 'uploading' WHERE id = ?1")
                .bind(1, stored.id)
                .bind(2, dumpJson(stored.content))
                .bind(3, fileId)
                .run();
            return records::messageById(db, stored.id);
        });
    }
    // The old copy is removed only after the row names the new file, so the file the row names is
    // still there if the update fails.
    if (fileId != oldFileId)
        removeStored(oldPath, oldExt);
    pushMessage(message);

    outbox::Sent sent;
    try {
        // The conversation is resolved again from the stored row, so a change since
        // initVideoMessage is caught at this step.
        const outbox::Target target = outbox::resolve(call.params, *account,
            message["chat_type"].get<std::string>(), message["chat_id"].get<std::string>());
        sent = outbox::sendStored(
            *account, target, stored.id, assets::reattach(call.params, *account, message));
    } catch (const MethodError &e) {
        // Refused at the last step (no longer a friend, say): the user reads why on the message.
        outbox::failStored(*account, stored.id, e.what());
        throw;
    }
    // A failure that sendStored reports rather than throws is refused with its reason attached.
    if (!sent.failure.empty())
        wording::fail(wording::Refusal::FileNotSent, "video not sent: " + sent.failure);
    // The answer is the path of the file that went out: the local copy or the new one.
    return Reply::ok(Json(finalPath));
}

Reply failVideoMessage(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string sender = fields.nonEmptyText("sender_id");
    const std::string clientMessageId = fields.nonEmptyText("client_message_id");
    // The reason is clipped to 500 bytes before it is stored.
    const std::string reason = clipUtf8(fields.nonEmptyText("reason"), 500);
    const auto account = session::account();
    const Stored stored = ownVideo(call.params, *account, sender, clientMessageId);
    if (!waitsForFile(stored))
        call.params.fail("the video message " + clipUtf8(clientMessageId, 80) + " is not waiting for its file");
    // The local copy was made for the send only.
    removeStored(assets::localPath(account->userDir, stored.message.value("asset_file_id", "")),
        stored.content["video"].value("file_ext", ""));
    // The copy and its link are removed first, then the message is marked failed and that result
    // is answered.
    return Reply::ok(outbox::failStored(*account, stored.id, reason));
}

Reply updateVideoThumbnail(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string sender = fields.nonEmptyText("sender_id");
    const std::string clientMessageId = fields.nonEmptyText("client_message_id");
    const std::string path = absolutePath(fields, call.params, "file_path");
    struct stat info
    {
    };
    // stat follows symbolic links, so a link to a regular file passes; a folder or a missing path
    // is refused.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        call.params.fail("\"file_path\" does not name a file: " + clipUtf8(path, 200));
    const auto account = session::account();
    // No state check here: any stored video message of this user, finalized or not, can take a
    // thumbnail.
    const Stored stored = ownVideo(call.params, *account, sender, clientMessageId);
    Json message;
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        message = db.transaction([&] {
            // The given path itself is stored as thumbnail_file_id; the file is not copied into
            // the files tree.
            db.prepare("UPDATE messages SET thumbnail_file_id = ?2 WHERE id = ?1")
                .bind(1, stored.id)
                .bind(2, path)
                .run();
            return records::messageById(db, stored.id);
        });
    }
    pushMessage(message);
    return Reply::ok(Json(path));
}

} // namespace qmcore::video
