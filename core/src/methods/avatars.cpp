// "http.uploadAvatar": a picture from a local file into the picture store.

#include "methods/avatars.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sodium.h>

#include "account/session.h"
#include "infra/files.h"
#include "infra/media.h"
#include "infra/params.h"
#include "infra/text.h"
#include "methods/methods.h"
#include "methods/web.h"

namespace qmcore::avatars {

namespace {

// Pictures come resized by the client; a larger file is no avatar. A stored picture is read
// within the cap of a web fetch, so whatever is uploaded is read back.
constexpr std::uintmax_t kMaxAvatarBytes = web::kMaxBodyBytes;

// The store is the folder <networkDir>/cdn/avatars, where uploadAvatar writes and readStored
// reads.
std::string storeDir(const std::string &networkDir)
{
    return joinPath(joinPath(networkDir, "cdn"), "avatars");
}

// A stored name is 64 lowercase hex digits (a SHA-256 digest as uploadAvatar writes it), a dot and
// one of five exact extensions. Because the first '.' must be at position 64, neither '/' nor ".."
// can reach the path joined onto the store.
bool isStoredName(std::string_view name)
{
    const std::size_t dot = name.find('.');
    if (dot != 2 * crypto_hash_sha256_BYTES)
        return false;
    for (const char c : name.substr(0, dot))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    const std::string_view extension = name.substr(dot + 1);
    return extension == "png" || extension == "jpg" || extension == "gif" || extension == "webp"
        || extension == "bmp";
}

} // namespace

std::string imageExtension(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.starts_with("\xff\xd8\xff"))
        return "jpg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "gif";
    // A WebP needs 12 bytes so that bytes 8 to 11 can hold its tag.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "webp";
    if (bytes.starts_with("BM"))
        return "bmp";
    return {};
}

bool isStoredAddress(std::string_view url)
{
    return url.starts_with(kCdnBase);
}

// Only the header is probed. A picture whose size cannot be read passes here.
void requireShowable(std::string_view bytes)
{
    std::string why;
    const auto info = media::probeImage(
        media::MemorySource(std::span(reinterpret_cast<const unsigned char *>(bytes.data()),
            bytes.size())),
        why);
    // A header this reader does not follow is left to the client's decoder, which refuses it.
    if (info && info->width * info->height > kMaxPicturePixels)
        throw MethodError(CodeUpstream,
            "the picture is too large to show (" + std::to_string(info->width) + " x "
                + std::to_string(info->height) + " pixels)");
}

std::optional<std::string> readStored(const std::string &networkDir, std::string_view url)
{
    if (!isStoredAddress(url))
        return std::nullopt;
    const std::string_view name = url.substr(kCdnBase.size());
    if (!isStoredName(name))
        return std::nullopt;
    // Anyone who can write the network directory writes the store: a link, a FIFO, a device or
    // a huge file there is refused before it is read.
    BoundedRead why = BoundedRead::Missing;
    std::optional<std::string> bytes
        = readBoundedFile(joinPath(storeDir(networkDir), name), kMaxAvatarBytes, &why);
    if (bytes)
        return bytes;
    // Missing answers nothing, as for an address outside the store. The other reasons each throw
    // with their own message.
    switch (why) {
    case BoundedRead::Missing:
        return std::nullopt;
    case BoundedRead::NotRegular:
        throw MethodError(CodeUpstream, "the stored picture is not a regular file");
    case BoundedRead::TooLarge:
        throw MethodError(CodeUpstream,
            "the stored picture is larger than "
                + std::to_string(kMaxAvatarBytes / (1024 * 1024)) + " MiB");
    // Unreadable falls through to the generic throw after the switch.
    case BoundedRead::Unreadable:
        break;
    }
    throw MethodError(CodeUpstream, "the stored picture cannot be read");
}

// Names the picture by the SHA-256 of its bytes plus its detected extension and stores it once.
// The returned cdn_url is kCdnBase plus that name, which readStored accepts.
Reply uploadAvatar(const Call &call)
{
    const std::string path = call.params.object().nonEmptyText("local_file_path");
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::is_regular_file(status))
        return Reply::error(CodeBadParams, "\"local_file_path\" is not a readable file");
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // An empty file is refused along with one whose size cannot be read.
    if (error || size == 0)
        return Reply::error(CodeBadParams, "\"local_file_path\" is not a readable file");
    if (size > kMaxAvatarBytes)
        return Reply::error(CodeTooLarge,
            "the picture is too large for an avatar (at most "
                + std::to_string(kMaxAvatarBytes / (1024 * 1024)) + " MiB)");
    std::string bytes;
    {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream read;
        read << file.rdbuf();
        if (!file)
            return Reply::error(CodeBadParams, "\"local_file_path\" is not a readable file");
        bytes = std::move(read).str();
    }
    const std::string extension = imageExtension(bytes);
    if (extension.empty())
        return Reply::error(CodeBadParams, "the file is not a PNG, JPEG, GIF, WebP or BMP picture");

    const auto account = session::account();
    // sodium_init must succeed before the hash and randombytes_buf are used.
    if (sodium_init() < 0)
        return Reply::error(CodeInternal, "libsodium cannot start");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(
        digest, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
    const std::string name = toHex(digest) + "." + extension;
    const std::string dir = storeDir(account->networkDir);
    makePrivateDirs(dir);
    const std::string target = joinPath(dir, name);
    // The same picture has the same name: one already there is that picture.
    if (!std::filesystem::exists(target, error)) {
        unsigned char random[8];
        randombytes_buf(random, sizeof random);
        // A random suffix keeps concurrent uploads of the same picture from sharing one partial
        // file. Each then renames the same bytes into place.
        const std::string partial = target + ".part-" + toHex(random);
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), std::streamsize(bytes.size()));
        file.close();
        // On a failed write or rename, the partial file is removed so that no stray file stays in
        // the store.
        if (!file || std::rename(partial.c_str(), target.c_str()) != 0) {
            std::remove(partial.c_str());
            return Reply::error(CodeInternal, "cannot store the picture");
        }
    }
    Json data = Json::object();
    data["cdn_url"] = std::string(kCdnBase) + name;
    return Reply::ok(std::move(data));
}

} // namespace qmcore::avatars
