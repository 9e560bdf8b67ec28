#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Compact JSON text written straight from values, without building a tree first: for long
// answers. The text is the one dumpJson (reply.h) writes for the same values: the same escapes,
// and malformed UTF-8 in strings repaired the same way.
namespace qmcore {

// Appends s as a JSON string (quoted and escaped).
void appendJsonString(std::string &out, std::string_view s);

class JsonOut
{
public:
    JsonOut &beginArray() { return open('['); }
    JsonOut &endArray() { return close(']'); }
    JsonOut &beginObject() { return open('{'); }
    JsonOut &endObject() { return close('}'); }

    // The key of the next value, inside an object.
    JsonOut &key(std::string_view name);
    JsonOut &string(std::string_view value);
    JsonOut &integer(std::int64_t value);
    JsonOut &null();

    // The text so far; complete once every container is closed.
    const std::string &text() const { return _text; }
    std::string take() { return std::move(_text); }
    void reserve(std::size_t bytes) { _text.reserve(bytes); }

private:
    JsonOut &open(char bracket);
    JsonOut &close(char bracket);
    // Before a value or a key: the comma after the container's previous item.
    void separate();

    std::string _text;
    // Per open container: whether it holds an item already.
    std::vector<bool> _filled;
    bool _afterKey = false;
};

} // namespace qmcore
