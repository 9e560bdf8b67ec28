/*
 * Turns a Reply into its envelope, either as a Json tree or straight as text; the text path
 * splices dataText in unchanged and writes everything else through dumpJson, so a long answer is
 * never parsed into a tree on its way out.
 */
#include "infra/reply.h"

#include "infra/jsonout.h"

namespace qmcore {

Json Reply::envelope() const
{
    Json out = Json::object();
    out["code"] = code;
    out["message"] = message;
    out["data"] = dataText ? Json::parse(*dataText) : data ? *data : Json(nullptr);
    return out;
}

std::string Reply::envelopeHead() const
{
    std::string out = "{\"code\":" + std::to_string(code) + ",\"message\":";
    appendJsonString(out, message);
    out += ",\"data\":";
    return out;
}

std::string Reply::envelopeText() const
{
    std::string out = envelopeHead();
    if (dataText)
        out += *dataText;
    else
        out += data ? dumpJson(*data) : std::string("null");
    out += '}';
    return out;
}

std::string dumpJson(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace qmcore
