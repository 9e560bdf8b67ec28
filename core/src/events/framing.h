#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere_events.h"

// The frames of the event socket: a 4-byte header (type, 0, body length big-endian) and a body
// of at most 65,535 bytes. Events travel as "<name>:<payload>" bodies of type 0x02.
namespace qmcore::framing {

constexpr std::size_t kMaxBody = 65535;

enum Type : unsigned char {
    Hello = 0x01,
    Event = 0x02,
    Heartbeat = 0x03,
};

// Header and body of one frame; body must not exceed kMaxBody.
std::string encode(Type type, std::string_view body);

// The bodies that carry one event, each of at most kMaxBody bytes. An event that fits travels
// whole. A "chatMessageNew" list that does not fit is split into several lists of whole messages
// (a single message too large for a frame is left out). An "apiResponse" whose result does not
// fit keeps its request_id and service_name and gets a CodeTooLarge envelope as result. Anything
// else too large yields no body; *dropped (when given) then says why.
std::vector<std::string> eventBodies(
    quillmere::Event event, std::string_view payload, std::string *dropped = nullptr);

} // namespace qmcore::framing
