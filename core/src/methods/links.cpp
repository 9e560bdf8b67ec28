// Link previews and images fetched from the web (see web.h for the limits). Images go to
// <appCache>/images/<sha256 of the address>.<ext>, their path to the public store.

#include <cstdio>
#include <fstream>
#include <memory>

#include <sodium.h>

#include "infra/files.h"
#include "methods/avatars.h"
#include "methods/methods.h"
#include "infra/params.h"
#include "account/session.h"
#include "infra/text.h"
#include "methods/web.h"

namespace qmcore::links {

namespace {

// Downloads the image of the address given as bare text, keeps it in the cache and records its
// path in the public store under keyPrefix + address. Answers the path.
Reply downloadImage(const Call &call, std::string_view keyPrefix)
{
    const std::string &url = call.params.text();
    if (web::checkedUrl(url).empty())
        call.params.fail("needs an http or https address without credentials");
    // The account is not held while the image is fetched (that may take seconds), so that a
    // deletion need not wait for it; it is held again to keep the image, if it is still open.
    std::weak_ptr<Database> store;
    std::string networkDir;
    {
        const auto account = session::account();
        if (account->appCacheDir.empty())
            return Reply::error(CodeInternal, "the account has no cache directory");
        store = account->db;
        networkDir = account->networkDir;
    }
    web::Page page;
    if (avatars::isStoredAddress(url)) {
        std::optional<std::string> stored = avatars::readStored(networkDir, url);
        if (!stored)
            return Reply::error(CodeUpstream, "no such picture in the picture store");
        page.url = url;
        page.body = std::move(*stored);
    } else {
        try {
            page = web::fetch(url);
        } catch (const web::HttpStatusError &e) {
            // The status goes with the refusal, for the saves that name it.
            Reply refused = Reply::error(e.code(), e.what());
            refused.data = Json {{"http_status", e.status()}};
            return refused;
        }
    }
    const std::string extension = avatars::imageExtension(page.body);
    if (extension.empty())
        return Reply::error(
            CodeUpstream, "the address does not lead to a PNG, JPEG, GIF, WebP or BMP image");
    avatars::requireShowable(page.body);

    if (sodium_init() < 0)
        return Reply::error(CodeInternal, "libsodium cannot start");
    const auto account = session::account();
    if (store.lock() != account->db)
        return Reply::error(CodeNotInitialised,
            "the account was closed while the image was fetched; the image was not kept");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(url.data()), url.size());
    const std::string dir = joinPath(account->appCacheDir, kImageCacheFolder);
    makePrivateDirs(dir);
    const std::string path = joinPath(dir, toHex(digest) + "." + extension);

    // Written beside and renamed, so a reader never sees half an image.
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    const std::string partial = path + ".part-" + toHex(random);
    {
        std::ofstream file(partial, std::ios::binary | std::ios::trunc);
        file.write(page.body.data(), std::streamsize(page.body.size()));
        file.close();
        if (!file) {
            std::remove(partial.c_str());
            return Reply::error(CodeInternal, "cannot write the image into the cache");
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        return Reply::error(CodeInternal, "cannot write the image into the cache");
    }

    const auto db = session::publicStore();
    const auto lock = db->lock();
    db->transaction([&] {
        db->prepare("INSERT INTO kv (key, value, expires_at) VALUES (?1, ?2, 0)"
                    " ON CONFLICT(key) DO UPDATE SET value = excluded.value, expires_at = 0")
            .bind(1, std::string(keyPrefix) + url)
            .bind(2, dumpJson(Json(path)))
            .run();
    });
    return Reply::ok(Json(path));
}

} // namespace

Reply downloadAvatar(const Call &call)
{
    return downloadImage(call, kAvatarPathKeyPrefix);
}

Reply downloadPreview(const Call &call)
{
    return downloadImage(call, kPreviewPathKeyPrefix);
}

Reply fetchLinkPreview(const Call &call)
{
    const std::string url = call.params.object().nonEmptyText("url");
    if (web::checkedUrl(url).empty())
        call.params.fail("\"url\" must be an http or https address without credentials");
    const web::Page page = web::fetch(url);
    if (page.contentType != "text/html" && page.contentType != "application/xhtml+xml")
        return Reply::error(CodeUpstream,
            "the address does not lead to an HTML page ("
                + (page.contentType.empty() ? std::string("no content type") : page.contentType)
                + ")");
    const web::Preview preview = web::parseHtml(page.body);
    Json data = Json::object();
    data["url"] = url;
    data["title"] = preview.title;
    data["description"] = preview.description;
    data["image_url"] = web::resolve(page.url, preview.image);
    data["site_name"] = preview.siteName;
    return Reply::ok(std::move(data));
}

} // namespace qmcore::links
