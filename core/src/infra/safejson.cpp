/*
 * Guards the parsing of JSON from outside. jsonDepth measures bracket nesting with a cheap
 * character scan that skips strings, and parseBounded refuses text over the size or depth limit
 * before handing it to nlohmann's non-throwing parser.
 */
#include "infra/safejson.h"

namespace qmcore {

int jsonDepth(std::string_view text, int maxDepth)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the next character, so an escaped quote inside a string does not
            // end it.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > maxDepth)
                    return deepest;
            }
        } else if (c == ']' || c == '}') {
            // An unmatched closer never takes the depth below zero.
            if (depth > 0)
                --depth;
        }
    }
    return deepest;
}

std::optional<Json> parseBounded(std::string_view text, std::size_t maxBytes, int maxDepth)
{
    if (text.size() > maxBytes || jsonDepth(text, maxDepth) > maxDepth)
        return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace qmcore
