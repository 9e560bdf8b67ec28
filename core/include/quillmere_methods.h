/*
 * The core's method table (quillmere_methods.inc) as constants for its callers: a method is named
 * by quillmere::methods::<family>::<typed name>, never by a spelt name. No dependency beyond C++20.
 */
#ifndef QUILLMERE_METHODS_H
#define QUILLMERE_METHODS_H

#include <algorithm>
#include <string_view>

namespace quillmere {

// The entry points a method is called through.
enum EntryPoint : unsigned {
    Sync = 1u << 0,
    Async = 1u << 1,
    NoResp = 1u << 2,
    Bytes = 1u << 3,
    BytesSync = 1u << 4,
};

struct MethodSpec
{
    const char *name;
    const char *family;
    const char *typedName;
    const char *lane;
    unsigned entryPoints;
    // See quillmere_methods.inc for the forms.
    const char *params;
    const char *answer;

    constexpr bool allows(EntryPoint entry) const { return (entryPoints & entry) != 0; }
};

namespace methodtable {

// Whether the parameters of spec are a JSON object with the key (a field of any type).
constexpr bool hasField(const MethodSpec &spec, std::string_view key, std::string_view type = {})
{
    const std::string_view fields(spec.params);
    if (fields.empty() || fields.front() == '=')
        return false;
    std::size_t at = 0;
    while (at < fields.size()) {
        const std::size_t end = std::min(fields.find(' ', at), fields.size());
        const std::string_view field = fields.substr(at, end - at);
        const std::size_t colon = field.find(':');
        if (field.substr(0, colon) == key) {
            if (type.empty())
                return true;
            std::string_view declared = field.substr(colon + 1);
            if (!declared.empty() && declared.back() == '?')
                declared.remove_suffix(1);
            return declared == type;
        }
        at = end + 1;
    }
    return false;
}

} // namespace methodtable

namespace methods {

#define QM_METHOD(family, typedName, name, handler, lane, entries, params, answer)                 \
    namespace family {                                                                             \
    inline constexpr MethodSpec typedName {name, #family, #typedName, lane, entries, params, answer}; \
    }
#include "quillmere_methods.inc"
#undef QM_METHOD

// Every method of the table, in its order.
inline constexpr const MethodSpec *all[] = {
#define QM_METHOD(family, typedName, name, handler, lane, entries, params, answer) &family::typedName,
#include "quillmere_methods.inc"
#undef QM_METHOD
};

} // namespace methods

} // namespace quillmere

#endif /* QUILLMERE_METHODS_H */
