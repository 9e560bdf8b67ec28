#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// Reads JSON text into an ordered_json in time linear in its size. The library's own reader
// looks each key up in the object it fills, key by key, so an object of n keys costs n² steps
// (a large group's member map has thousands). The result is the library's: the same values,
// keys in their order, a repeated key keeping its first place and its last value, a discarded
// value for text that is no JSON.
namespace jsonparse {

using Value = nlohmann::ordered_json;

class Builder
{
public:
    using Number = Value::number_integer_t;
    using Unsigned = Value::number_unsigned_t;
    using Float = Value::number_float_t;
    using String = Value::string_t;

    bool null() { return put(Value(nullptr)); }
    bool boolean(bool v) { return put(Value(v)); }
    bool number_integer(Number v) { return put(Value(v)); }
    bool number_unsigned(Unsigned v) { return put(Value(v)); }
    bool number_float(Float v, const String &) { return put(Value(v)); }
    bool string(String &v) { return put(Value(std::move(v))); }
    bool binary(Value::binary_t &v) { return put(Value::binary(std::move(v))); }
    bool start_object(std::size_t) { return open(Value::object()); }
    bool start_array(std::size_t) { return open(Value::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(String &k)
    {
        _stack.back().key = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        _failed = true;
        return false;
    }

    bool failed() const { return _failed; }
    Value take() { return std::move(_root); }

private:
    // Objects from this size on find their keys through an index.
    static constexpr std::size_t kIndexFrom = 32;

    // An object's members are gathered apart and moved into it whole when it closes: the
    // object's own vector holds constant keys, which it would copy (values and all) each time
    // it grew.
    struct Open
    {
        Value *value = nullptr;
        String key;
        std::vector<std::pair<String, Value>> members;
        std::unordered_map<String, std::size_t> index;
    };

    // Places a value where the reader stands; answers where it lies. A container's place does
    // not move while it is open: nothing is added to its parent until it closes.
    Value *place(Value &&v)
    {
        if (_stack.empty()) {
            _root = std::move(v);
            return &_root;
        }
        Open &at = _stack.back();
        if (at.value->is_array()) {
            Value::array_t &items = at.value->get_ref<Value::array_t &>();
            items.push_back(std::move(v));
            return &items.back();
        }
        auto &members = at.members;
        if (members.size() < kIndexFrom) {
            for (auto &member : members)
                if (member.first == at.key) {
                    member.second = std::move(v);
                    return &member.second;
                }
        } else {
            if (at.index.empty())
                for (std::size_t i = 0; i < members.size(); ++i)
                    at.index.emplace(members[i].first, i);
            if (const auto found = at.index.find(at.key); found != at.index.end()) {
                members[found->second].second = std::move(v);
                return &members[found->second].second;
            }
            at.index.emplace(at.key, members.size());
        }
        members.emplace_back(std::move(at.key), std::move(v));
        return &members.back().second;
    }

    bool put(Value &&v)
    {
        place(std::move(v));
        return true;
    }

    bool open(Value &&container)
    {
        Value *placed = place(std::move(container));
        _stack.push_back({placed, {}, {}, {}});
        return true;
    }

    bool close()
    {
        Open &at = _stack.back();
        if (at.value->is_object()) {
            Value::object_t &entries = at.value->get_ref<Value::object_t &>();
            entries.reserve(at.members.size());
            for (auto &member : at.members)
                entries.Value::object_t::Container::emplace_back(
                    std::move(member.first), std::move(member.second));
        }
        _stack.pop_back();
        return true;
    }

    Value _root;
    std::vector<Open> _stack;
    bool _failed = false;
};

inline Value parse(std::string_view text)
{
    Builder builder;
    const bool read = Value::sax_parse(text.begin(), text.end(), &builder);
    if (!read || builder.failed())
        return Value(Value::value_t::discarded);
    return builder.take();
}

} // namespace jsonparse
