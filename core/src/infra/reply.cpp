#include "infra/reply.h"

#include <algorithm>
#include <utility>
#include <vector>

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

int nestingDepth(const Json &value, int limit)
{
    int deepest = 0;
    std::vector<std::pair<const Json *, int>> pending {{&value, 1}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        deepest = std::max(deepest, depth);
        if (deepest > limit)
            return deepest;
        for (const Json &child : *node)
            if (child.is_structured())
                pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

} // namespace qmcore
