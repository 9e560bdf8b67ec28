/*
 * The event table (quillmere_events.inc) as constants: an event is named by
 * quillmere::Event::<name>, never by a spelt name. No dependency beyond C++20.
 */
#ifndef QUILLMERE_EVENTS_H
#define QUILLMERE_EVENTS_H

#include <cstddef>
#include <string_view>

namespace quillmere {

// Each value is the event's fixed index (see quillmere_events.inc).
enum class Event : unsigned char {
#define QM_EVENT(name, wire, index) name = index,
#include "quillmere_events.inc"
#undef QM_EVENT
};

struct EventSpec
{
    Event event;
    const char *name;
};

namespace eventtable {

// Every event of the table, in its order.
inline constexpr EventSpec all[] = {
#define QM_EVENT(name, wire, index) {Event::name, wire},
#include "quillmere_events.inc"
#undef QM_EVENT
};

// The wire name of an event of the table.
constexpr const char *nameOf(Event event)
{
    switch (event) {
#define QM_EVENT(name, wire, index)                                                                \
    case Event::name:                                                                              \
        return wire;
#include "quillmere_events.inc"
#undef QM_EVENT
    }
    return "";
}

// The event of a wire name; false when the table has none of that name.
constexpr bool find(std::string_view name, Event *event)
{
    for (const EventSpec &spec : all) {
        if (name == spec.name) {
            *event = spec.event;
            return true;
        }
    }
    return false;
}

} // namespace eventtable

} // namespace quillmere

#endif /* QUILLMERE_EVENTS_H */
