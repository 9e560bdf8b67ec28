// The methods of files attached to messages: sending a file by its path or an image by its
// bytes, and fetching a received file again. The copies, the upload and the fetch are the
// network's (net/assets.h).

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "account/session.h"
#include "events/events.h"
#include "infra/log.h"
#include "infra/params.h"
#include "infra/text.h"
#include "infra/media.h"
#include "methods/methods.h"
#include "infra/wording.h"
#include "net/assets.h"
#include "net/outbox.h"

namespace qmcore::assets {

namespace {

// The first bytes of a file that its MIME type is guessed from.
constexpr std::size_t kSniffBytes = 4096;
// This is one day in seconds (86400), the longest duration a voice or video message may state.
constexpr std::int64_t kMaxDurationSeconds = 24 * 60 * 60;

std::string fileNameOf(const std::string &path)
{
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
    return path.substr(path.rfind('/') + 1);
}

std::string convTypeOf(const Fields &fields, const Params &params)
{
    // Both send methods validate conv_type the same way.
    const std::string type = fields.text("conv_type");
    if (type != "P" && type != "G")
        params.fail("\"conv_type\" must be \"P\" or \"G\"");
    return type;
}

std::vector<unsigned char> headOf(const CacheFile &file)
{
    // At most 4096 bytes are read, fewer for a smaller file, and the buffer shrinks to what was
    // actually read: a 100-byte file gives a 100-byte head.
    std::vector<unsigned char> head(std::size_t(std::min<std::int64_t>(file.size(), kSniffBytes)));
    const std::size_t n = media::FileSource(file.fd(), std::uint64_t(file.size())).read(0, head);
    head.resize(n);
    return head;
}

Json imagePart(const media::ImageInfo &info, std::int64_t size)
{
    Json part = Json::object();
    part["width"] = info.width;
    part["height"] = info.height;
    part["file_ext"] = info.ext;
    part["file_size"] = size;
    return part;
}

// Whether a received message's file waits for room on the disk.
bool lowOnSpace(const Json &message)
{
    // Missing metadata parses from an empty string to a discarded value, which is not an object,
    // so the answer is false. Only an asset part whose reason equals kLowDiskSpace counts.
    const Json metadata = Json::parse(message.value("metadata", ""), nullptr, false);
    return metadata.is_object() && metadata.contains("asset") && metadata["asset"].is_object()
        && metadata["asset"].value("reason", "") == kLowDiskSpace;
}

} // namespace

// Checks the parameters, resolves the recipients, copies the file into the account's cache,
// describes the copy by its content type and hands it to sendPrepared. Recipients are resolved
// before the file is opened, so a wrong conversation is refused without reading anything.
Reply startSendAsset(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string convType = convTypeOf(fields, call.params);
    const std::string chatId = fields.nonEmptyText("chat_id");
    const std::string path = fields.nonEmptyText("file_path");
    const std::string contentType = fields.text("content_type");
    if (contentType != "image" && contentType != "video" && contentType != "voice"
        && contentType != "file")
        call.params.fail("\"content_type\" must be \"image\", \"video\", \"voice\" or \"file\"");
    // Pictures go as they are: "original" is checked but changes nothing.
    if (fields.has("original"))
        fields.boolean("original");
    // duration is 0 when absent. Its range of 0 to 86400 seconds is checked for every content
    // type, though only voice and video store it.
    const std::int64_t duration = fields.optionalInteger("duration").value_or(0);
    if (duration < 0 || duration > kMaxDurationSeconds)
        call.params.fail("\"duration\" must be between 0 and " + std::to_string(kMaxDurationSeconds)
            + " seconds");
    const std::string effect = fields.has("effect") ? fields.text("effect") : std::string();
    // effect is limited to 64 bytes and is stored only for voice.
    if (effect.size() > 64)
        call.params.fail("\"effect\" is too long");
    // A NUL inside the path would cut c_str short, so open would see a different path from the one
    // checked.
    if (path.front() != '/' || path.size() > 4096 || path.find('\0') != std::string::npos)
        call.params.fail("\"file_path\" must be an absolute path");

    const auto account = session::account();
    const outbox::Target target = outbox::resolve(call.params, *account, convType, chatId);

    // O_NONBLOCK keeps the open from waiting on a FIFO or device, O_NOCTTY keeps a terminal from
    // becoming the controlling one, and O_CLOEXEC keeps the descriptor out of child processes.
    // Only ENOENT and ENOTDIR mean not found; other errors are logged and refused as unreadable.
    Fd source(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (source.get() < 0) {
        // errno is saved before logging, which may change it.
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            wording::refuse(wording::Refusal::FileNotFound);
        debugLog("asset: a file cannot be opened: %s", std::strerror(err));
        wording::refuse(wording::Refusal::FileNotReadable);
    }
    struct stat info
    {
    };
    // fstat runs on the open descriptor, so the checks describe the very file that is then read.
    if (::fstat(source.get(), &info) != 0)
        wording::refuse(wording::Refusal::FileNotReadable);
    if (S_ISDIR(info.st_mode))
        wording::refuse(wording::Refusal::FileIsFolder);
    if (!S_ISREG(info.st_mode))
        wording::refuse(wording::Refusal::FileNotRegular);
    // The size is checked here and again while copying, because the file may grow between fstat
    // and the reads.
    if (info.st_size > kMaxAssetBytes)
        refuseTooLarge();

    // The copy is what gets examined and sent, so a file changed meanwhile cannot disagree with
    // its message.
    CacheFile copy(account->userDir, newFileId());
    std::vector<unsigned char> buffer(kChunkBytes);
    for (;;) {
        // A read interrupted by a signal is retried.
        const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            debugLog("asset: a file cannot be read: %s", std::strerror(errno));
            wording::refuse(wording::Refusal::FileNotReadable);
        }
        if (n == 0)
            break;
        // Copying stops as soon as the next chunk would take the copy past kMaxAssetBytes, before
        // that chunk is written.
        if (copy.size() + n > kMaxAssetBytes)
            refuseTooLarge();
        copy.write(std::span(buffer.data(), std::size_t(n)));
    }
    // The source is closed here; only the copy is used from now on.
    source.reset();

    // The name is the last path component, clipped to 255 bytes of UTF-8.
    const std::string name = clipUtf8(fileNameOf(path), 255);
    Prepared prepared;
    prepared.contentType = contentType;
    // An image is probed from the copy and takes its extension from the probe, not from the file
    // name.
    if (contentType == "image") {
        std::string error;
        const auto image
            = media::probeImage(media::FileSource(copy.fd(), std::uint64_t(copy.size())), error);
        if (!image) {
            debugLog("asset: not a readable image: %s", error.c_str());
            wording::refuse(wording::Refusal::NotAnImage);
        }
        prepared.ext = image->ext;
        prepared.part = imagePart(*image, copy.size());
    } else {
        // Other kinds take their extension from the name, and their MIME type from the first bytes
        // together with the name.
        prepared.ext = media::extensionOf(name);
        const std::vector<unsigned char> head = headOf(copy);
        const std::string mime = media::sniffMime(head, name);
        Json part = Json::object();
        if (contentType == "file") {
            part["file_name"] = name;
            part["file_ext"] = prepared.ext;
            part["file_size"] = copy.size();
            part["mime_type"] = mime;
        } else {
            // A recording is known by its first bytes, not by its name.
            const std::string recorded = media::mimeFromBytes(head, name);
            // Both voice and video need bytes that read as audio or video. rfind at position 0
            // tests for the prefix.
            if (recorded.rfind("audio/", 0) != 0 && recorded.rfind("video/", 0) != 0)
                wording::refuse(wording::Refusal::NotARecording);
            // Voice keeps its duration in seconds, with effect defaulting to "original". Video
            // stores the duration in milliseconds (12 seconds as 12000), with zero width, height
            // and orientation and an empty thumbnail.
            if (contentType == "voice") {
                part["file_ext"] = prepared.ext;
                part["duration"] = duration;
                part["file_size"] = copy.size();
                part["effect"] = effect.empty() ? std::string("original") : effect;
            } else {
                part["duration"] = duration * 1000;
                part["width"] = 0;
                part["height"] = 0;
                part["thumbnail"] = "";
                part["file_ext"] = prepared.ext;
                part["file_size"] = copy.size();
                part["orientation"] = 0;
            }
        }
        prepared.part = std::move(part);
    }
    return sendPrepared(*account, target, copy, prepared);
}

// Sends an image given as bytes. ext is lowercased for ASCII letters only and must be one of five
// extensions, yet the stored extension and format come from probing the bytes. Bytes that are
// absent, empty or not a readable image are treated as the caller's mistake, and too many go to
// refuseTooLarge. All of this is checked before the account and recipients are looked up.
Reply startSendAssetImageRawBytes(const Call &call)
{
    const Fields fields = call.params.object();
    std::string ext = fields.text("ext");
    std::transform(ext.begin(), ext.end(), ext.begin(),
        [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".gif" && ext != ".webp")
        call.params.fail("\"ext\" must be \".png\", \".jpg\", \".gif\" or \".webp\"");
    const std::string convType = convTypeOf(fields, call.params);
    const std::string chatId = fields.nonEmptyText("chat_id");
    if (!call.bytes)
        call.params.fail("needs the image's bytes (CallFuncComplex or CallFuncComplexAsync)");
    const std::vector<unsigned char> &bytes = *call.bytes;
    if (bytes.empty())
        call.params.fail("the image's bytes are empty");
    if (std::int64_t(bytes.size()) > kMaxAssetBytes)
        refuseTooLarge();
    std::string error;
    // The bytes decide the format; the extension is only the caller's guess.
    const auto image = media::probeImage(media::MemorySource(bytes), error);
    if (!image)
        call.params.fail("the bytes are not a readable image (" + error + ")");

    const auto account = session::account();
    const outbox::Target target = outbox::resolve(call.params, *account, convType, chatId);
    // The bytes are written whole into a new cache file, which sendPrepared then sends like a
    // copied file.
    CacheFile copy(account->userDir, newFileId());
    copy.write(bytes);
    Prepared prepared;
    prepared.contentType = "image";
    prepared.ext = image->ext;
    prepared.part = imagePart(*image, copy.size());
    return sendPrepared(*account, target, copy, prepared);
}

// Fetches a received file again. A message is found only when it comes from another user and has a
// row in received_assets, and fetchReceived returning nothing means there is nothing left to
// fetch. The changed message and its conversation are pushed before the status is judged, so the
// client sees the new state even when the method then refuses. It answers DiskFull with
// CodeDiskFull when the file waits for room; any other asset_status but "done" fails with
// FileNotFetched and CodeUpstream.
Reply retryDownload(const Call &call)
{
    const Fields fields = call.params.object();
    const std::string clientMessageId = fields.nonEmptyText("client_message_id");
    const std::string sender = fields.nonEmptyText("sender_id");
    const auto account = session::account();
    if (sender == account->identity.userId)
        call.params.fail("only a received file is fetched again");
    std::optional<std::int64_t> messageId;
    {
        Database &db = *account->db;
        const auto lock = db.lock();
        Statement query = db.prepare("SELECT m.id FROM messages m JOIN received_assets r"
                                     " ON r.message_id = m.id WHERE m.sender_id = ?1"
                                     " AND m.client_message_id = ?2");
        query.bind(1, sender).bind(2, clientMessageId);
        if (query.step())
            messageId = query.integer(0);
    }
    if (!messageId)
        call.params.fail("no file to fetch for message " + clipUtf8(clientMessageId, 80) + " from "
            + clipUtf8(sender, 80));
    const std::optional<Json> updated
        = fetchReceived(*account, *account->net, *messageId, FetchBy::user);
    if (!updated)
        wording::refuse(wording::Refusal::FileAlreadyFetched);
    events::push(Event::chatMessageNew, dumpJson(Json::array({*updated})));
    events::push(Event::conversationUpdate, (*updated)["chat_id"].get<std::string>());
    if ((*updated)["asset_status"] != "done" && lowOnSpace(*updated))
        wording::refuse(wording::Refusal::DiskFull, CodeDiskFull);
    if ((*updated)["asset_status"] != "done")
        wording::fail(wording::Refusal::FileNotFetched, "asset: the fetch failed", CodeUpstream);
    return Reply::ok(*updated);
}

} // namespace qmcore::assets
