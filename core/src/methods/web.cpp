/*
 * Checks and fetches web addresses through a libcurl loaded at run time, and pulls link-preview
 * text out of fetched HTML. curl() loads the library once per process, and every address handle
 * and transfer here calls through its function table. checkedUrl and resolve parse addresses with
 * libcurl's URL interface and accept only http or https with a host and no credentials. fetch
 * checks its address the same way, then runs a transfer whose socket callback refuses non-public
 * IP addresses unless the environment allows them, collects the body up to kMaxBodyBytes, and
 * answers a Page. parseHtml works on text alone, reading the title element and selected meta tags.
 */
#include "methods/web.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "infra/library.h"
#include "infra/reply.h"
#include "infra/text.h"

namespace qmcore::web {

namespace {

// Default limit for the whole transfer, and also the highest value the environment may set.
constexpr long kTimeoutMs = 10000;
// A sixth redirect ends the transfer with an error.
constexpr long kMaxRedirects = 5;

// The whole transfer's time limit: 10 s, or less through $QUILLMERE_FETCH_TIMEOUT_MS.
long timeoutMs()
{
    const char *env = std::getenv("QUILLMERE_FETCH_TIMEOUT_MS");
    if (env && *env) {
        // Text that is not a number gives 0 and falls back to the default: "2500" gives 2500 ms,
        // while "20000" or "abc" give 10000.
        const long value = std::strtol(env, nullptr, 10);
        if (value >= 1 && value <= kTimeoutMs)
            return value;
    }
    return kTimeoutMs;
}

// libcurl is opened at the first address to check or fetch, not linked: linked, it made every
// start of the core load and relocate some twenty libraries that nothing before a fetch uses.
// The functions used, typed after the installed header's declarations.
constexpr const char *kCurlLibrary = "libcurl.so.4";

struct Curl
{
    // Each member has the exact type of the function it stands for, so calls through it are
    // checked against the installed header.
    decltype(&curl_global_init) globalInit = nullptr;
    decltype(&curl_free) free = nullptr;
    decltype(&curl_url) url = nullptr;
    decltype(&curl_url_cleanup) urlCleanup = nullptr;
    decltype(&curl_url_get) urlGet = nullptr;
    decltype(&curl_url_set) urlSet = nullptr;
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
};

// The library opened and its functions found, or why not (then the table is empty).
struct LoadedCurl
{
    Curl api;
    std::string failure;
};

// Stores whatever library::function finds, which fills failure when it finds nothing; false then
// stops the chain in loadCurl.
template<class Function> bool resolveInto(void *handle, const char *name, Function &out,
    std::string &failure)
{
    out = reinterpret_cast<Function>(library::function(handle, kCurlLibrary, name, failure));
    return out != nullptr;
}

LoadedCurl loadCurl()
{
    LoadedCurl loaded;
    void *handle = library::open(kCurlLibrary, loaded.failure);
    if (!handle)
        return loaded;
    Curl api;
    // The && chain stops at the first function not found, so failure names that one and the rest
    // stay unresolved.
    const bool found = resolveInto(handle, "curl_global_init", api.globalInit, loaded.failure)
        && resolveInto(handle, "curl_free", api.free, loaded.failure)
        && resolveInto(handle, "curl_url", api.url, loaded.failure)
        && resolveInto(handle, "curl_url_cleanup", api.urlCleanup, loaded.failure)
        && resolveInto(handle, "curl_url_get", api.urlGet, loaded.failure)
        && resolveInto(handle, "curl_url_set", api.urlSet, loaded.failure)
        && resolveInto(handle, "curl_easy_init", api.easyInit, loaded.failure)
        && resolveInto(handle, "curl_easy_cleanup", api.easyCleanup, loaded.failure)
        && resolveInto(handle, "curl_easy_setopt", api.easySetopt, loaded.failure)
        && resolveInto(handle, "curl_easy_perform", api.easyPerform, loaded.failure)
        && resolveInto(handle, "curl_easy_getinfo", api.easyGetinfo, loaded.failure)
        && resolveInto(handle, "curl_easy_strerror", api.easyStrerror, loaded.failure);
    // With any function missing the library is closed and api, still all null, is never copied
    // out.
    if (!found) {
        ::dlclose(handle);
        return loaded;
    }
    // Runs once per process, since loadCurl runs only inside the static initialization in curl().
    if (const CURLcode started = api.globalInit(CURL_GLOBAL_DEFAULT); started != CURLE_OK) {
        loaded.failure = std::string(kCurlLibrary) + " cannot start: "
            + api.easyStrerror(started);
        return loaded;
    }
    // Kept open for the rest of the process.
    loaded.api = api;
    // loaded.api is filled only here, after every function was found and the library started, so
    // the table is all or nothing.
    return loaded;
}

// libcurl's functions, opened once by the first caller (others wait for it). Throws the
// refusal (500) when libcurl cannot be opened or lacks one of them.
const Curl &curl()
{
    // A function-local static is initialized once, with concurrent first callers waiting; a
    // failure is kept too, so later calls throw the same error without trying again.
    static const LoadedCurl loaded = loadCurl();
    if (!loaded.failure.empty())
        throw MethodError(CodeInternal, "fetching from the web is unavailable: " + loaded.failure);
    return loaded.api;
}

struct UrlHandle
{
    // Members are initialized in declaration order: api first, so a missing libcurl throws before
    // any handle exists; handle may still be null, which callers check.
    const Curl &api = curl();
    CURLU *handle = api.url();
    ~UrlHandle()
    {
        if (handle)
            api.urlCleanup(handle);
    }
    UrlHandle() = default;
    UrlHandle(const UrlHandle &) = delete;
    UrlHandle &operator=(const UrlHandle &) = delete;
    // Empty when the part is absent or cannot be read; the text libcurl allocated is freed with
    // curl_free after it is copied.
    std::string part(CURLUPart which) const
    {
        char *text = nullptr;
        if (api.urlGet(handle, which, &text, 0) != CURLUE_OK || !text)
            return {};
        std::string out(text);
        api.free(text);
        return out;
    }
};

std::string lower(std::string text)
{
    // Each char goes through unsigned char so bytes above 127 reach tolower as non-negative
    // values.
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// An address fit to fetch, or empty: http(s), a host, no user name or password.
std::string accepted(const UrlHandle &url)
{
    const std::string scheme = lower(url.part(CURLUPART_SCHEME));
    if (scheme != "http" && scheme != "https")
        return {};
    if (url.part(CURLUPART_HOST).empty() || !url.part(CURLUPART_USER).empty()
        || !url.part(CURLUPART_PASSWORD).empty())
        return {};
    // The address as libcurl renders it from its parsed parts, not the caller's original text.
    return url.part(CURLUPART_URL);
}

// Whether $QUILLMERE_FETCH_ALLOW_LOCAL is "1": then addresses on this machine and private
// networks are fetched too (for tests against a server on loopback).
bool localAddressesAllowed()
{
    const char *env = std::getenv("QUILLMERE_FETCH_ALLOW_LOCAL");
    return env && std::string_view(env) == "1";
}

bool isPublicIpv4(const unsigned char *a)
{
    const auto in = [&](unsigned first, unsigned second, unsigned prefix) {
        const std::uint32_t value = (std::uint32_t(a[0]) << 24) | (std::uint32_t(a[1]) << 16)
            | (std::uint32_t(a[2]) << 8) | a[3];
        const std::uint32_t net = (std::uint32_t(first) << 24) | (std::uint32_t(second) << 16);
        // A prefix of 0 would shift by 32, which is undefined for a 32-bit value, so it gets an
        // empty mask instead.
        const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t(0) << (32 - prefix);
        return (value & mask) == (net & mask);
    };
    // Only 192.0.0.x is refused from the 192.0/16 test, through the third byte being 0.
    return !(in(0, 0, 8) // "this" network
        || in(10, 0, 8) || in(172, 16, 12) || in(192, 168, 16) // private
        || in(100, 64, 10) // shared (carrier-grade NAT)
        || in(127, 0, 8) // loopback
        || in(169, 254, 16) // link-local, cloud metadata
        || (in(192, 0, 16) && a[2] == 0) // protocol assignments
        || in(198, 18, 15) // benchmarking
        || in(224, 0, 4) || in(240, 0, 4)); // multicast, reserved, broadcast
}

bool isPublicIpv6(const unsigned char *a)
{
    static const unsigned char zeros[16] = {};
    // The first ten bytes all zero: only ::ffff:a.b.c.d, an IPv4-mapped address, is judged by its
    // IPv4 part.
    if (std::memcmp(a, zeros, 10) == 0) {
        if (a[10] == 0xff && a[11] == 0xff) // IPv4-mapped
            return isPublicIpv4(a + 12);
        return false; // unspecified, loopback, IPv4-compatible
    }
    // 64:ff9b::/96 carries an IPv4 address in its last four bytes, which is judged instead.
    if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b
        && std::memcmp(a + 4, zeros, 8) == 0) // NAT64
        return isPublicIpv4(a + 12);
    // 2002::/16 carries an IPv4 address in bytes 2 to 5.
    if (a[0] == 0x20 && a[1] == 0x02) // 6to4
        return isPublicIpv4(a + 2);
    // (a[0] & 0xfe) == 0xfc matches both 0xfc and 0xfd, the whole fc00::/7 block.
    return !((a[0] & 0xfe) == 0xfc // unique local
        || (a[0] == 0xfe && (a[1] & 0xc0) == 0x80) // link-local
        || (a[0] == 0xfe && (a[1] & 0xc0) == 0xc0) // site-local
        || a[0] == 0xff); // multicast
}

// The address as text when it is one on this machine or a private network, else empty.
std::string nonPublicAddress(const sockaddr *address)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        if (isPublicIpv4(reinterpret_cast<const unsigned char *>(&in->sin_addr)))
            return {};
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return text;
    }
    if (address->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        if (isPublicIpv6(in6->sin6_addr.s6_addr))
            return {};
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        return text;
    }
    // Families other than IPv4 and IPv6 are always refused, with this text in the error.
    return "a non-IP address";
}

// Shared by collect and openSocket through the user pointer libcurl passes back to them.
struct Transfer
{
    std::string body;
    bool tooLarge = false;
    bool localAllowed = false;
    std::string refusedAddress; // the last address not connected to, see openSocket
};

// Every connection, redirects and each resolved address included, is checked here, just
// before it is made: what a name resolves to at that moment is what counts.
curl_socket_t openSocket(void *user, curlsocktype, curl_sockaddr *address)
{
    auto *transfer = static_cast<Transfer *>(user);
    // With local addresses allowed, no address is refused.
    if (!transfer->localAllowed) {
        std::string refused = nonPublicAddress(&address->addr);
        if (!refused.empty()) {
            transfer->refusedAddress = std::move(refused);
            // libcurl does not connect to this address; refusedAddress keeps the latest one
            // refused, for the error that fetch may raise.
            return CURL_SOCKET_BAD;
        }
    }
    // SOCK_CLOEXEC keeps the socket from being inherited across exec.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::size_t collect(char *data, std::size_t size, std::size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const std::size_t length = size * count;
    // Returning fewer bytes than delivered makes libcurl abort the transfer; tooLarge tells fetch
    // why.
    if (transfer->body.size() + length > kMaxBodyBytes) {
        transfer->tooLarge = true;
        return 0;
    }
    transfer->body.append(data, length);
    return length;
}

} // namespace

std::string checkedUrl(const std::string &url)
{
    // Empty, over 8192 bytes or not valid UTF-8 is rejected before libcurl sees it.
    if (url.empty() || url.size() > 8192 || !isValidUtf8(url))
        return {};
    UrlHandle handle;
    if (!handle.handle
        || handle.api.urlSet(handle.handle, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return {};
    return accepted(handle);
}

std::string resolve(const std::string &base, const std::string &reference)
{
    if (reference.empty() || reference.size() > 8192)
        return {};
    UrlHandle handle;
    if (!handle.handle
        || handle.api.urlSet(handle.handle, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK
        || handle.api.urlSet(handle.handle, CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK)
        return {};
    return accepted(handle);
}

Page fetch(const std::string &url)
{
    // fetch checks its address itself, so a caller that skipped checkedUrl cannot bypass the
    // rules.
    const std::string address = checkedUrl(url);
    if (address.empty())
        throw MethodError(
            CodeBadParams, "only http and https addresses without credentials can be fetched");
    const Curl &api = curl();
    // easyCleanup is the deleter, so the handle is released on every throw below.
    std::unique_ptr<CURL, void (*)(CURL *)> handle(api.easyInit(), api.easyCleanup);
    if (!handle)
        throw MethodError(CodeInternal, "cannot start a transfer");
    Transfer transfer;
    // Read anew on each fetch, so setting the variable takes effect without a restart.
    transfer.localAllowed = localAddressesAllowed();
    // In the options set below, the protocol lists hold redirects to http and https too; NOSIGNAL
    // keeps libcurl from using signals; .netrc is ignored and UNRESTRICTED_AUTH 0 keeps
    // credentials from going to another host after a redirect; MAXFILESIZE_LARGE refuses a
    // declared size over kMaxBodyBytes before the body arrives, while collect covers bodies of
    // unknown size.
    CURL *c = handle.get();
    // Every option is one the limits above rely on: a libcurl that refuses one fetches nothing.
    const auto set = [&](CURLoption option, auto value) {
        if (const CURLcode result = api.easySetopt(c, option, value); result != CURLE_OK)
            throw MethodError(CodeInternal,
                std::string("cannot set up the transfer: ") + api.easyStrerror(result));
    };
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_TIMEOUT_MS, timeoutMs());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
    set(CURLOPT_UNRESTRICTED_AUTH, 0L);
    // Also for the addresses that redirects lead to.
    set(CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);
    set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBodyBytes));
    set(CURLOPT_USERAGENT, "Quillmere-core");
    set(CURLOPT_WRITEFUNCTION, &collect);
    set(CURLOPT_WRITEDATA, static_cast<void *>(&transfer));
    set(CURLOPT_OPENSOCKETFUNCTION, &openSocket);
    set(CURLOPT_OPENSOCKETDATA, static_cast<void *>(&transfer));
    // Through a proxy only the proxy's address could be checked: none is used.
    if (!transfer.localAllowed)
        set(CURLOPT_PROXY, "");
    const CURLcode result = api.easyPerform(c);
    // Checked first because an abort from collect surfaces as a write error, not as a size error.
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
        throw MethodError(CodeUpstream, "the answer is larger than 1 MiB");
    // A refusal counts only when the transfer failed: if another address of the same name
    // connected, result is OK and the refusal is ignored.
    if (result != CURLE_OK && !transfer.refusedAddress.empty())
        throw MethodError(CodeBadParams,
            "the address leads to " + transfer.refusedAddress
                + ", on this machine or a private network, which is not fetched");
    if (result != CURLE_OK)
        throw MethodError(CodeUpstream, std::string("cannot fetch: ") + api.easyStrerror(result));
    long status = 0;
    // The code of the last response, after any redirects; it stays 0 when none came.
    api.easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Anything outside 200 to 299, 0 included, is thrown with its status.
    if (status < 200 || status >= 300)
        throw HttpStatusError(status);
    Page page;
    char *effective = nullptr;
    api.easyGetinfo(c, CURLINFO_EFFECTIVE_URL, &effective);
    // The address after redirects, or the checked one when libcurl gives none.
    page.url = effective ? effective : address;
    char *type = nullptr;
    api.easyGetinfo(c, CURLINFO_CONTENT_TYPE, &type);
    if (type) {
        // Lower-cased, parameters after ';' dropped and trailing space trimmed: "Text/HTML;
        // charset=UTF-8" becomes "text/html".
        std::string text = lower(type);
        text = text.substr(0, text.find(';'));
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        page.contentType = text;
    }
    page.body = std::move(transfer.body);
    return page;
}

namespace {

void appendUtf8(std::string &out, unsigned long cp)
{
    // 0, values above 0x10FFFF and UTF-16 surrogates become U+FFFD; e.g. 0xE9 encodes as the two
    // bytes C3 A9.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Character references decoded, runs of white space made one space, ends trimmed, clipped.
std::string cleanText(std::string_view raw, std::size_t maxBytes)
{
    std::string out;
    bool space = false;
    // A space is written only before the next visible character and never at the start, so runs
    // collapse and both ends come out trimmed.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const unsigned char c = raw[i];
        if (std::isspace(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        if (c != '&') {
            out += char(c);
            continue;
        }
        const std::size_t end = raw.find(';', i);
        // An '&' with no ';' within the next 10 bytes is kept as it is.
        if (end == std::string_view::npos || end - i > 10) {
            out += '&';
            continue;
        }
        const std::string name(raw.substr(i + 1, end - i - 1));
        static const std::pair<const char *, const char *> named[] = {{"amp", "&"}, {"lt", "<"},
            {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
        bool done = false;
        for (const auto &[key, value] : named) {
            if (name == key) {
                out += value;
                done = true;
            }
        }
        // Numeric references: "&#65;" and "&#x41;" both give 'A'; at most 7 digits keeps stoul
        // from overflowing.
        if (!done && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const std::string digits = name.substr(hex ? 2 : 1);
            if (!digits.empty() && digits.size() <= 7
                && std::all_of(digits.begin(), digits.end(),
                    [hex](unsigned char d) { return hex ? std::isxdigit(d) : std::isdigit(d); })) {
                appendUtf8(out, std::stoul(digits, nullptr, hex ? 16 : 10));
                done = true;
            }
        }
        // An unknown reference keeps its '&' and the scan goes on from the next byte, so the name
        // is copied as plain text.
        if (!done) {
            out += '&';
            continue;
        }
        // The loop's ++i then starts after the ';'.
        i = end;
    }
    // Clipped once, after decoding, to maxBytes bytes.
    return clipUtf8(out, maxBytes);
}

// The '>' that ends the tag starting at pos, outside quoted values; npos when there is none.
std::size_t tagEnd(const std::string &html, std::size_t pos)
{
    // A '>' inside a quoted value does not end the tag; an unclosed quote runs to the end, giving
    // npos.
    char quote = 0;
    for (std::size_t i = pos; i < html.size(); ++i) {
        const char c = html[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// The attributes of a tag (names lower-cased), text being what follows the tag name.
std::vector<std::pair<std::string, std::string>> attributesOf(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    // '/' is skipped like white space, so a self-closing "/>" adds no attribute.
    const auto skipSpace = [&] {
        while (i < text.size()
            && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == '/'))
            ++i;
    };
    for (;;) {
        skipSpace();
        if (i >= text.size())
            break;
        std::size_t start = i;
        while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))
            && text[i] != '=' && text[i] != '/')
            ++i;
        std::string name = lower(std::string(text.substr(start, i - start)));
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
                ++i;
            // A quoted value runs to the matching quote, or to the end of text when none follows;
            // an unquoted one stops at white space.
            if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                const char quote = text[i++];
                const std::size_t end = text.find(quote, i);
                const std::size_t stop = end == std::string_view::npos ? text.size() : end;
                value = std::string(text.substr(i, stop - i));
                i = stop == text.size() ? stop : stop + 1;
            } else {
                start = i;
                while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
                    ++i;
                value = std::string(text.substr(start, i - start));
            }
        }
        // An entry with no name, such as a stray '=', is dropped.
        if (name.empty()) {
            ++i;
            continue;
        }
        out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

} // namespace

Preview parseHtml(const std::string &html)
{
    // lower maps byte to byte, so positions found in lowered index html too; values are cut from
    // html with their case kept.
    const std::string lowered = lower(html);
    Preview preview;
    std::string ogTitle;
    std::string ogDescription;
    std::string description;

    const std::size_t titleOpen = lowered.find("<title");
    if (titleOpen != std::string::npos) {
        // The title is the text between the first '>' after "<title" and the next "</title";
        // without both nothing is set.
        const std::size_t start = lowered.find('>', titleOpen);
        const std::size_t end = start == std::string::npos ? start : lowered.find("</title", start);
        if (end != std::string::npos)
            preview.title
                = cleanText(std::string_view(html).substr(start + 1, end - start - 1), 512);
    }

    for (std::size_t pos = lowered.find("<meta"); pos != std::string::npos;
         pos = lowered.find("<meta", pos + 5)) {
        const std::size_t end = tagEnd(html, pos);
        // A tag with no closing '>' ends the scan; later meta tags are not read.
        if (end == std::string::npos)
            break;
        std::string key;
        std::string content;
        for (auto &[name, value] :
            attributesOf(std::string_view(html).substr(pos + 5, end - pos - 5))) {
            // The first property or name attribute names the tag; a later content attribute
            // replaces an earlier one.
            if ((name == "property" || name == "name") && key.empty())
                key = lower(value);
            else if (name == "content")
                content = std::move(value);
        }
        // For each key only the first tag that carries it counts.
        if (key == "og:title" && ogTitle.empty())
            ogTitle = cleanText(content, 512);
        else if (key == "og:description" && ogDescription.empty())
            ogDescription = cleanText(content, 2048);
        else if (key == "description" && description.empty())
            description = cleanText(content, 2048);
        else if ((key == "og:image" || key == "og:image:url") && preview.image.empty())
            preview.image = cleanText(content, 4096);
        else if (key == "og:site_name" && preview.siteName.empty())
            preview.siteName = cleanText(content, 256);
    }
    // og:title wins over the title element, and og:description over the plain description.
    if (!ogTitle.empty())
        preview.title = ogTitle;
    preview.description = ogDescription.empty() ? description : ogDescription;
    return preview;
}

} // namespace qmcore::web
