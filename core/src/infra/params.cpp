#include "infra/params.h"

#include <limits>

#include "infra/safejson.h"
#include "infra/text.h"

namespace qmcore {

namespace {

bool isBlank(const std::string &text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string quoted(const char *key)
{
    return std::string("\"") + key + "\"";
}

} // namespace

Params::Params(std::string method, std::string text)
    : _method(std::move(method)), _text(std::move(text))
{ }

void Params::fail(const std::string &detail) const
{
    throw MethodError(CodeBadParams, clipUtf8(_method, 200) + ": " + detail);
}

void Params::requireEmpty() const
{
    if (!isBlank(_text))
        fail("takes no parameters");
}

const std::string &Params::text() const
{
    if (!isValidUtf8(_text))
        fail("parameters are not valid UTF-8");
    return _text;
}

const Json &Params::parsed() const
{
    if (!_json) {
        if (isBlank(_text))
            fail("parameters are missing");
        // The object around a value of the deepest nesting allowed, and no deeper: the
        // parser recurses once a level.
        if (jsonDepth(_text, kMaxJsonDepth + 1) > kMaxJsonDepth + 1)
            fail("parameters nest deeper than " + std::to_string(kMaxJsonDepth + 1) + " levels");
        try {
            _json = Json::parse(_text);
        } catch (const Json::parse_error &e) {
            fail("parameters are not valid JSON (at byte " + std::to_string(e.byte) + ")");
        } catch (const Json::exception &) {
            // A number beyond the range of a double, as in a bare "1e999".
            fail("parameters are not valid JSON (a number is out of range)");
        }
    }
    return *_json;
}

Fields Params::object() const
{
    const Json &json = parsed();
    if (!json.is_object())
        fail("parameters must be a JSON object");
    return Fields(*this, json);
}

const Json &Params::array() const
{
    const Json &json = parsed();
    if (!json.is_array())
        fail("parameters must be a JSON array");
    return json;
}

bool Fields::has(const char *key) const
{
    const auto it = _object.find(key);
    return it != _object.end() && !it->is_null();
}

const Json &Fields::require(const char *key) const
{
    const auto it = _object.find(key);
    if (it == _object.end() || it->is_null())
        _params.fail("missing key " + quoted(key));
    return *it;
}

std::string Fields::text(const char *key) const
{
    const Json &value = require(key);
    if (!value.is_string())
        _params.fail(quoted(key) + " must be a text");
    return value.get<std::string>();
}

std::string Fields::nonEmptyText(const char *key) const
{
    std::string out = text(key);
    if (out.empty())
        _params.fail(quoted(key) + " must not be empty");
    return out;
}

std::int64_t Fields::integer(const char *key) const
{
    const Json &value = require(key);
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            _params.fail(quoted(key) + " is out of range");
        return std::int64_t(value.get<std::uint64_t>());
    }
    if (!value.is_number_integer())
        _params.fail(quoted(key) + " must be an integer");
    return value.get<std::int64_t>();
}

std::optional<std::int64_t> Fields::optionalInteger(const char *key) const
{
    if (!has(key))
        return std::nullopt;
    return integer(key);
}

bool Fields::boolean(const char *key) const
{
    const Json &value = require(key);
    if (!value.is_boolean())
        _params.fail(quoted(key) + " must be a boolean");
    return value.get<bool>();
}

const Json &Fields::value(const char *key) const
{
    return require(key);
}

std::vector<std::string> Fields::textList(const char *key) const
{
    const Json &value = require(key);
    if (!value.is_array())
        _params.fail(quoted(key) + " must be a list of texts");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const Json &item : value) {
        if (!item.is_string())
            _params.fail(quoted(key) + " must be a list of texts");
        out.push_back(item.get<std::string>());
    }
    return out;
}

} // namespace qmcore
