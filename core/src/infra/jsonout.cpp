/*
 * Writes JSON text incrementally. appendJsonString escapes with the same rules as dumpJson and
 * hands malformed UTF-8 to dumpJson itself. JsonOut keeps one flag per open container, so
 * separate() puts a comma between items but never right after a key. Callers must close containers
 * in the reverse order they opened them.
 */
#include "infra/jsonout.h"

#include <charconv>

#include "infra/reply.h"
#include "infra/text.h"

namespace qmcore {

namespace {

// The escape of a byte below 0x20, or of '"' and '\\'; empty when the byte stands as it is.
std::string_view escapeOf(unsigned char byte, char (&buffer)[7])
{
    switch (byte) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case '\b':
        return "\\b";
    case '\f':
        return "\\f";
    case '\n':
        return "\\n";
    case '\r':
        return "\\r";
    case '\t':
        return "\\t";
    default:
        break;
    }
    // Bytes from 0x20 upward, other than '"' and '\\', are written as they are.
    if (byte >= 0x20)
        return {};
    static const char digits[] = "0123456789abcdef";
    buffer[0] = '\\';
    buffer[1] = 'u';
    buffer[2] = '0';
    buffer[3] = '0';
    buffer[4] = digits[byte >> 4];
    buffer[5] = digits[byte & 0xF];
    return {buffer, 6};
}

} // namespace

void appendJsonString(std::string &out, std::string_view s)
{
    const std::size_t start = out.size();
    out += '"';
    // plain marks the start of the run not yet copied, so unescaped stretches are appended in one
    // piece.
    std::size_t plain = 0;
    char buffer[7];
    for (std::size_t i = 0; i < s.size();) {
        const auto byte = static_cast<unsigned char>(s[i]);
        if (byte >= 0x80) {
            const std::size_t length = utf8SequenceLength(s, i);
            // On a malformed sequence, everything written since start is dropped and dumpJson
            // writes the whole string, so the repaired output matches the tree serializer's.
            if (length == 0) {
                // Rare: the serializer's own repair, so that the text stays the same.
                out.resize(start);
                out += dumpJson(Json(std::string(s)));
                return;
            }
            // A valid multibyte sequence is skipped over and later copied unchanged as part of the
            // plain run.
            i += length;
            continue;
        }
        const std::string_view escape = escapeOf(byte, buffer);
        if (!escape.empty()) {
            out.append(s.data() + plain, i - plain);
            out += escape;
            plain = i + 1;
        }
        ++i;
    }
    out.append(s.data() + plain, s.size() - plain);
    out += '"';
}

JsonOut &JsonOut::key(std::string_view name)
{
    separate();
    appendJsonString(_text, name);
    _text += ':';
    _afterKey = true;
    return *this;
}

JsonOut &JsonOut::string(std::string_view value)
{
    separate();
    appendJsonString(_text, value);
    return *this;
}

JsonOut &JsonOut::integer(std::int64_t value)
{
    separate();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    _text.append(digits, end);
    return *this;
}

JsonOut &JsonOut::null()
{
    separate();
    _text += "null";
    return *this;
}

JsonOut &JsonOut::open(char bracket)
{
    separate();
    _text += bracket;
    _filled.push_back(false);
    return *this;
}

JsonOut &JsonOut::close(char bracket)
{
    // No separate() call here: a closing bracket takes no comma, and the parent's flag was already
    // set when the container opened.
    _text += bracket;
    _filled.pop_back();
    return *this;
}

void JsonOut::separate()
{
    // A value directly after its key takes no comma and leaves alone the flag that key() set.
    if (_afterKey) {
        _afterKey = false;
        return;
    }
    // Outside any container no comma is written.
    if (_filled.empty())
        return;
    if (_filled.back())
        _text += ',';
    _filled.back() = true;
}

} // namespace qmcore
