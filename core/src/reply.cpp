/*
 * Wraps a reply as a code, message and data object, and serialises JSON compactly, replacing
 * invalid UTF-8 instead of throwing.
 */
#include "reply.h"

namespace qmcore {

Json Reply::envelope() const
{
    Json out = Json::object();
    out["code"] = code;
    out["message"] = message;
    out["data"] = data ? *data : Json(nullptr);
    return out;
}

std::string dumpJson(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace qmcore
