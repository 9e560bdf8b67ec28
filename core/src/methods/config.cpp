// The app configuration and announcements, read from "app-config.json" in the network directory:
//   {"app_config": {...AppConfig keys...}, "top_news": [...TopNews objects...]}
// An absent file is an empty configuration without announcements. Also the connection state.

#include "methods/config.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/inbox.h"
#include "methods/methods.h"
#include "net/network.h"
#include "infra/params.h"
#include "infra/safejson.h"
#include "account/session.h"

namespace qmcore::config {

namespace {

// Reads the app-config JSON file of a network directory and checks it before parsing: it must be a
// regular file, at most 1 MiB (1 << 20 bytes), and not nested too deeply. The "app_config" object
// and "top_news" array are served from it, and a missing key or missing file counts as empty.
// forcedUpgradeOf takes the client version from the public store's client_meta row and passes it
// with the file's "app_config" to forcedUpgrade. forcedUpgrade compares versions through
// isVersionLower, which splits them into numeric parts with versionParts. The connection status
// and connected node are read from the inbox link.
constexpr std::size_t kMaxFileBytes = 1 << 20;

// The file's JSON object, an empty object when there is none. The file is anyone's who can
// write the network directory: only a regular file is read, never more than the cap, and its
// nesting is bounded before it is parsed.
Json readFile(const std::string &networkDir)
{
    const std::string path = net::appConfigPath(networkDir);
    // O_NONBLOCK keeps the open from waiting when a FIFO stands where the file should be, and
    // O_NOCTTY stops a terminal device from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Only a missing file counts as an empty configuration; any other open failure is reported
        // with the system's error text.
        if (errno == ENOENT)
            return Json::object();
        throw MethodError(
            CodeInternal, "cannot read the app-config file: " + std::string(std::strerror(errno)));
    }
    std::string text;
    {
        struct stat info
        {
        };
        const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        // A regular file already over the cap by st_size is refused without reading it; the loop
        // below checks again because the file can grow after fstat.
        bool tooLarge = regular && std::uint64_t(info.st_size) > kMaxFileBytes;
        if (regular && !tooLarge) {
            // The size may change while reading: one byte more than the cap tells.
            char chunk[16384];
            for (;;) {
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                text.append(chunk, std::size_t(n));
                // With the 1,048,576-byte cap, a file that grew to 1,048,577 bytes leaves text one
                // byte over, which sets tooLarge and stops reading.
                if (text.size() > kMaxFileBytes) {
                    tooLarge = true;
                    break;
                }
            }
        }
        ::close(fd);
        if (!regular)
            throw MethodError(CodeInternal, "the app-config file is not a regular file");
        if (tooLarge)
            throw MethodError(CodeInternal, "the app-config file is larger than 1 MiB");
    }
    // Nesting is measured on the raw text before parseBounded ever builds a value from it.
    if (jsonDepth(text) > kMaxJsonDepth)
        throw MethodError(CodeInternal,
            "the app-config file nests deeper than " + std::to_string(kMaxJsonDepth) + " levels");
    std::optional<Json> parsed = parseBounded(text, kMaxFileBytes);
    if (!parsed)
        throw MethodError(CodeInternal, "the app-config file is not valid JSON");
    if (!parsed->is_object())
        throw MethodError(CodeInternal, "the app-config file does not hold a JSON object");
    return std::move(*parsed);
}

Json readFile(const Call &call)
{
    call.params.requireEmpty();
    return readFile(session::account()->networkDir);
}

// Splits at every ".", so "1.2a..3" gives parts "1", "2a", "" and "3", read as [1, 0, 0, 3]; a
// part with trailing characters, or an empty part, becomes 0.
std::vector<long long> versionParts(std::string_view version)
{
    std::vector<long long> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = version.find('.', start);
        // For the last part, dot is npos, so dot - start is huge and substr takes the rest of the
        // string.
        const std::string_view part = version.substr(start, dot - start);
        long long value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || end != part.data() + part.size() || part.empty())
            value = 0;
        parts.push_back(value);
        if (dot == std::string_view::npos)
            return parts;
        start = dot + 1;
    }
}

} // namespace

// Only b's parts are walked, and a missing part of a counts as 0. For example, "1.2.9" against
// "1.3" is lower (2 < 3), "1" against "1.0.1" is lower, and "1.2.1" against "1.2" is not, because
// a's third part is never compared.
bool isVersionLower(std::string_view a, std::string_view b)
{
    const std::vector<long long> x = versionParts(a);
    const std::vector<long long> y = versionParts(b);
    for (std::size_t i = 0; i < y.size(); ++i) {
        const long long left = i < x.size() ? x[i] : 0;
        if (left != y[i])
            return left < y[i];
    }
    return false;
}

std::optional<Json> forcedUpgrade(const Json &appConfig, const std::string &runningVersion)
{
    if (!appConfig.is_object() || runningVersion.empty())
        return std::nullopt;
    // A key of the wrong kind makes the whole configuration unreadable, as for the client.
    auto text = [&](const char *key, std::string &out) {
        const auto it = appConfig.find(key);
        if (it == appConfig.end() || it->is_null())
            return true;
        if (!it->is_string())
            return false;
        out = it->get<std::string>();
        return true;
    };
    std::string latest, url, below;
    bool force = false;
    std::vector<std::string> versions;
    // Each of these three texts stays empty when its key is absent or null; a value of another
    // type ends the whole check with nothing.
    if (!text("macos_latest_version", latest) || !text("macos_download_url", url)
        || !text("macos_force_below_version", below))
        return std::nullopt;
    if (const auto it = appConfig.find("macos_force_upgrade");
        it != appConfig.end() && !it->is_null()) {
        if (!it->is_boolean())
            return std::nullopt;
        force = it->get<bool>();
    }
    if (const auto it = appConfig.find("macos_force_versions");
        it != appConfig.end() && !it->is_null()) {
        if (!it->is_array())
            return std::nullopt;
        for (const Json &v : *it) {
            if (!v.is_string())
                return std::nullopt;
            versions.push_back(v.get<std::string>());
        }
    }
    // No upgrade is offered unless a non-empty latest version lies strictly above the running one.
    if (latest.empty() || !isVersionLower(runningVersion, latest))
        return std::nullopt;
    // For example, running "2.1" with latest "2.3" and below "2.2" is forced because 2.1 < 2.2.
    // Running "2.2" is forced only if force is set or "2.2" is listed in macos_force_versions.
    const bool needed = force || (!below.empty() && isVersionLower(runningVersion, below))
        || std::find(versions.begin(), versions.end(), runningVersion) != versions.end();
    if (!needed)
        return std::nullopt;
    return Json {{"latest_version", latest}, {"download_url", url}};
}

std::optional<Json> forcedUpgradeOf(const std::string &networkDir)
{
    std::string version;
    {
        // The public store is locked only for this query, and the lock is released before the file
        // is read.
        const auto db = session::publicStore();
        const auto lock = db->lock();
        Statement row = db->prepare("SELECT version FROM client_meta WHERE id = 1");
        if (row.step())
            version = row.text(0);
    }
    if (version.empty())
        return std::nullopt;
    const Json file = readFile(networkDir);
    const auto it = file.find("app_config");
    return it == file.end() ? std::nullopt : forcedUpgrade(*it, version);
}

Reply appConfig(const Call &call)
{
    const Json file = readFile(call);
    const auto it = file.find("app_config");
    if (it == file.end() || it->is_null())
        return Reply::ok(Json::object());
    if (!it->is_object())
        return Reply::error(CodeInternal, "\"app_config\" in the app-config file is not an object");
    return Reply::ok(*it);
}

Reply topNews(const Call &call)
{
    const Json file = readFile(call);
    const auto it = file.find("top_news");
    if (it == file.end() || it->is_null())
        return Reply::ok(Json::array());
    if (!it->is_array())
        return Reply::error(CodeInternal, "\"top_news\" in the app-config file is not an array");
    return Reply::ok(*it);
}

Reply connectionStatus(const Call &call)
{
    call.params.requireEmpty();
    return Reply::ok(Json(inbox::link().status));
}

Reply connectedNode(const Call &call)
{
    call.params.requireEmpty();
    return Reply::ok(Json(inbox::link().node));
}

} // namespace qmcore::config
