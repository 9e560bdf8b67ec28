#pragma once

#include <cstddef>
#include <string>

#include "infra/reply.h"

// Fetching from the web for previews and images: http and https only (redirects included, at
// most 5), 10 s in all ($QUILLMERE_FETCH_TIMEOUT_MS may make it shorter), no credentials, no
// cookies, and a cap on the body's size. Addresses given by others must not reach this machine
// or its networks: loopback, link-local, private and other non-public addresses are refused
// wherever a name or a redirect leads, and no proxy is used (only its address could be
// checked), unless $QUILLMERE_FETCH_ALLOW_LOCAL is "1".
namespace qmcore::web {

constexpr std::size_t kMaxBodyBytes = std::size_t(1) << 20;

struct Page
{
    std::string url; // where the last redirect led
    std::string contentType; // lower case, without parameters
    std::string body;
};

// The address answered an HTTP status outside 2xx (CodeUpstream).
class HttpStatusError : public MethodError
{
public:
    explicit HttpStatusError(long status)
        : MethodError(CodeUpstream, "the address answered HTTP " + std::to_string(status)),
          _status(status)
    { }
    long status() const { return _status; }

private:
    long _status;
};

// Throws MethodError (HttpStatusError for an HTTP error): CodeBadParams when the address is not an http(s) address without
// credentials, CodeUpstream when it cannot be fetched within the limits or answers an HTTP error.
Page fetch(const std::string &url);

// The address if it is an absolute http(s) address without credentials, else empty.
std::string checkedUrl(const std::string &url);

// The reference resolved against base; empty unless the result is an http(s) address.
std::string resolve(const std::string &base, const std::string &reference);

struct Preview
{
    std::string title;
    std::string description;
    std::string image;
    std::string siteName;
};

// The title, description, image reference (as written) and site name of an HTML page.
Preview parseHtml(const std::string &html);

} // namespace qmcore::web
