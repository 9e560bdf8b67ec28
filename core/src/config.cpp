// The app configuration and announcements, read from "app-config.json" in the network directory:
//   {"app_config": {...AppConfig keys...}, "top_news": [...TopNews objects...]}
// An absent file is an empty configuration without announcements. Also the connection state.

#include <fstream>
#include <sstream>

#include "methods.h"
#include "network.h"
#include "params.h"
#include "session.h"

namespace qmcore::config {

namespace {

constexpr std::size_t kMaxFileBytes = 1 << 20;

// The file's JSON object, an empty object when there is none.
Json readFile(const Call &call)
{
    call.params.requireEmpty();
    const auto account = session::account();
    std::ifstream file(net::appConfigPath(account->networkDir), std::ios::binary);
    if (!file)
        return Json::object();
    std::ostringstream text;
    text << file.rdbuf();
    if (text.str().size() > kMaxFileBytes)
        throw MethodError(CodeInternal, "the app-config file is too large");
    try {
        Json parsed = Json::parse(text.str());
        if (!parsed.is_object())
            throw MethodError(CodeInternal, "the app-config file does not hold a JSON object");
        return parsed;
    } catch (const Json::exception &) {
        throw MethodError(CodeInternal, "the app-config file is not valid JSON");
    }
}

} // namespace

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
    // 2: connected, once an account and its network directory are open.
    return Reply::ok(Json(session::accountOrNull() ? 2 : 1));
}

Reply connectedNode(const Call &call)
{
    call.params.requireEmpty();
    const auto account = session::accountOrNull();
    return Reply::ok(Json(account ? "local:" + account->networkDir : std::string()));
}

} // namespace qmcore::config
