/*
 * Turns an event's name and JSON payload into frame bodies and frames for the event socket.
 * eventBodies joins them as "name:payload" when that fits kMaxBody. Otherwise a chatMessageNew
 * array is split over several bodies, an apiResponse gives up its result for a CodeTooLarge error,
 * and any other event yields nothing. encode puts a four-byte header before a body. Refusals are
 * told through the optional dropped text rather than thrown.
 */
#include "abi/framing.h"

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

// dropped may be null, and a later reason replaces an earlier one.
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
        // A message that cannot fit alone between the head and the closing ']' is counted and left
        // out, so the check below never closes a frame that holds no message.
        if (head.size() + text.size() + 1 > kMaxBody) {
            ++skipped;
            continue;
        }
        const bool first = current.size() == head.size();
        // The trailing 1 keeps room for ']'; a message that does not fit closes this frame and
        // opens the next one, with no comma before it.
        if (current.size() + (first ? 0 : 1) + text.size() + 1 > kMaxBody) {
            current += ']';
            out.push_back(std::move(current));
            current = head;
        } else if (!first) {
            current += ',';
        }
        current += text;
    }
    if (current.size() > head.size()) {
        current += ']';
        out.push_back(std::move(current));
    }
    if (skipped > 0)
        note(dropped, std::to_string(skipped) + " message(s) too large for one frame");
    return out;
}

std::vector<std::string> replaceResult(
    std::string_view name, std::string_view payload, std::string *dropped)
{
    Json response;
    try {
        response = Json::parse(payload);
    } catch (const Json::exception &) {
        note(dropped, "payload is not JSON");
        return {};
    }
    if (!response.is_object()) {
        note(dropped, "payload is not a JSON object");
        return {};
    }
    const Reply tooLarge = Reply::error(CodeTooLarge,
        "result too large for the event socket (" + std::to_string(payload.size()) + " bytes)");
    Json replaced = Json::object();
    replaced["request_id"] = response.value("request_id", Json());
    replaced["service_name"] = response.value("service_name", Json());
    replaced["result"] = tooLarge.envelope();
    std::string text = body(name, dumpJson(replaced));
    // Only the two kept members can still be too large: strings are clipped to 256, any other
    // value becomes null, and the text is not measured again.
    if (text.size() > kMaxBody) {
        for (const char *key : {"request_id", "service_name"}) {
            if (replaced[key].is_string())
                replaced[key] = clipUtf8(replaced[key].get<std::string>(), 256);
            else
                replaced[key] = nullptr;
        }
        text = body(name, dumpJson(replaced));
    }
    // Noted although a body is returned, so the caller learns that the result was replaced.
    note(dropped, "result replaced: too large");
    return {std::move(text)};
}

} // namespace

std::string encode(Type type, std::string_view body)
{
    std::string frame;
    frame.reserve(4 + body.size());
    // Type byte, a zero byte, then the body length in two bytes, high byte first: a 300-byte body
    // gives 0x01 0x2C.
    frame += char(type);
    frame += char(0);
    frame += char((body.size() >> 8) & 0xFF);
    frame += char(body.size() & 0xFF);
    frame.append(body);
    return frame;
}

std::vector<std::string> eventBodies(
    std::string_view name, std::string_view payload, std::string *dropped)
{
    if (name.size() + 1 + payload.size() <= kMaxBody)
        return {body(name, payload)};
    if (name == "chatMessageNew")
        return splitMessages(name, payload, dropped);
    if (name == "apiResponse")
        return replaceResult(name, payload, dropped);
    note(dropped, "event too large for one frame");
    return {};
}

} // namespace qmcore::framing
