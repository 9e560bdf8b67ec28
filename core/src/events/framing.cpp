/*
 * Encodes event-socket frames and turns one event into frame bodies that each fit kMaxBody. encode
 * prepends the 4-byte header, and eventBodies sends a fitting event whole. If an event does not
 * fit, eventBodies hands chatMessageNew lists to splitMessages, hands apiResponse payloads to
 * replaceResult, and drops anything else. The helpers report losses through note, which writes
 * only when the caller passed a string.
 */
#include "events/framing.h"

#include "infra/reply.h"
#include "infra/text.h"

namespace qmcore::framing {

namespace {

std::string body(std::string_view name, std::string_view payload)
{
    std::string out;
    out.reserve(name.size() + 1 + payload.size());
    out.append(name).append(":").append(payload);
    return out;
}

void note(std::string *dropped, std::string reason)
{
    if (dropped)
        *dropped = std::move(reason);
}

std::vector<std::string> splitMessages(
    std::string_view name, std::string_view payload, std::string *dropped)
{
    Json list;
    try {
        list = Json::parse(payload);
    } catch (const Json::exception &) {
        note(dropped, "payload is not JSON");
        return {};
    }
    if (!list.is_array()) {
        note(dropped, "payload is not a JSON array");
        return {};
    }
    const std::string head = std::string(name) + ":[";
    std::vector<std::string> out;
    std::string current = head;
    std::size_t skipped = 0;
    for (const Json &message : list) {
        const std::string text = dumpJson(message);
        // A message is left out when even alone it cannot fit: with head "chatMessageNew:[" (16
        // bytes), a 65,519-byte message needs 16 + 65519 + 1 for ']' = 65,536 > 65,535.
        if (head.size() + text.size() + 1 > kMaxBody) {
            ++skipped;
            continue;
        }
        const bool first = current.size() == head.size();
        // Adding this message (plus its comma and the closing ']') would overflow, so the current
        // list is closed and the message starts a fresh one; the check at 175 guarantees it fits
        // there.
        if (current.size() + (first ? 0 : 1) + text.size() + 1 > kMaxBody) {
            current += ']';
            out.push_back(std::move(current));
            current = head;
        } else if (!first) {
            current += ',';
        }
        current += text;
    }
    // An empty array, or one whose messages were all skipped, yields no body at all.
    if (current.size() > head.size()) {
        current += ']';
        out.push_back(std::move(current));
    }
    if (skipped > 0)
        note(dropped, std::to_string(skipped) + " message(s) too large for one frame");
    return out;
}

// Reads an apiResponse payload through, building only the request's identifier and method
// name: the result, which may be an object of thousands of keys, is never built.
class ResponseHead
{
public:
    Json requestId;
    Json serviceName;
    bool isObject = false;

    bool null() { return value(Json(nullptr)); }
    bool boolean(bool v) { return value(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return value(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return value(Json(v)); }
    bool number_float(Json::number_float_t v, const Json::string_t &) { return value(Json(v)); }
    // Only top-level strings are copied; strings inside the result are skipped without building
    // them.
    bool string(Json::string_t &v) { return _depth == 1 ? value(Json(std::move(v))) : true; }
    bool binary(Json::binary_t &) { return true; }
    bool start_object(std::size_t) { return enter(true); }
    bool start_array(std::size_t) { return enter(false); }
    bool end_object() { return leave(); }
    bool end_array() { return leave(); }
    bool key(Json::string_t &k)
    {
        if (_depth == 1)
            _key = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        return false;
    }

private:
    // Nested scalars reach here too but are ignored, because _key changes only at depth 1 and the
    // depth check fails.
    bool value(Json v)
    {
        if (_depth == 1 && _key == "request_id")
            requestId = std::move(v);
        else if (_depth == 1 && _key == "service_name")
            serviceName = std::move(v);
        return true;
    }
    bool enter(bool object)
    {
        if (_depth == 0)
            isObject = object;
        ++_depth;
        return true;
    }
    bool leave()
    {
        --_depth;
        return true;
    }

    int _depth = 0;
    std::string _key;
};

std::vector<std::string> replaceResult(
    std::string_view name, std::string_view payload, std::string *dropped)
{
    ResponseHead head;
    // parse_error returns false, so any syntax error makes sax_parse fail here.
    if (!Json::sax_parse(payload.begin(), payload.end(), &head)) {
        note(dropped, "payload is not JSON");
        return {};
    }
    if (!head.isObject) {
        note(dropped, "payload is not a JSON object");
        return {};
    }
    const Reply tooLarge = Reply::error(CodeTooLarge,
        "result too large for the event socket (" + std::to_string(payload.size()) + " bytes)");
    Json replaced = Json::object();
    // A missing request_id or service_name stays a default Json and is sent as null.
    replaced["request_id"] = std::move(head.requestId);
    replaced["service_name"] = std::move(head.serviceName);
    replaced["result"] = tooLarge.envelope();
    std::string text = body(name, dumpJson(replaced));
    // Long identifiers can still overflow the frame, so strings are clipped to 256 with clipUtf8
    // and non-string values become null.
    if (text.size() > kMaxBody) {
        for (const char *key : {"request_id", "service_name"}) {
            if (replaced[key].is_string())
                replaced[key] = clipUtf8(replaced[key].get<std::string>(), 256);
            else
                replaced[key] = nullptr;
        }
        text = body(name, dumpJson(replaced));
    }
    // Set whenever the result is replaced, even though the first attempt fit.
    note(dropped, "result replaced: too large");
    return {std::move(text)};
}

} // namespace

std::string encode(Type type, std::string_view body)
{
    std::string frame;
    frame.reserve(4 + body.size());
    frame += char(type);
    frame += char(0);
    // Only the low 16 bits of the length are written, so body must not exceed kMaxBody; a 300-byte
    // body gives bytes 0x01, 0x2C.
    frame += char((body.size() >> 8) & 0xFF);
    frame += char(body.size() & 0xFF);
    frame.append(body);
    return frame;
}

std::vector<std::string> eventBodies(
    quillmere::Event event, std::string_view payload, std::string *dropped)
{
    const std::string_view name = quillmere::eventtable::nameOf(event);
    // The 1 counts the ':' that body puts between name and payload.
    if (name.size() + 1 + payload.size() <= kMaxBody)
        return {body(name, payload)};
    if (event == quillmere::Event::chatMessageNew)
        return splitMessages(name, payload, dropped);
    if (event == quillmere::Event::apiResponse)
        return replaceResult(name, payload, dropped);
    note(dropped, "event too large for one frame");
    return {};
}

} // namespace qmcore::framing
