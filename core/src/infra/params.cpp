#include "infra/params.h"

#include <algorithm>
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

// One field of a form: "key:type" with an optional trailing "?".
struct FormField
{
    std::string_view key;
    std::string_view type;
    bool optional = false;
};

bool paramsTypeMatches(std::string_view type, const Json &value)
{
    if (type == "text")
        return value.is_string();
    if (type == "int")
        return value.is_number_integer();
    if (type == "bool")
        return value.is_boolean();
    if (type == "texts") {
        return value.is_array()
            && std::all_of(value.begin(), value.end(), [](const Json &v) { return v.is_string(); });
    }
    return type == "json";
}

std::string_view paramsTypeWording(std::string_view type)
{
    if (type == "text")
        return "a text";
    if (type == "int")
        return "an integer";
    if (type == "bool")
        return "a boolean";
    if (type == "texts")
        return "a list of texts";
    return "a value";
}

} // namespace

Params::Params(std::string method, std::string text)
    : _method(std::move(method)), _text(std::move(text))
{ }

void Params::fail(const std::string &detail) const
{
    throw MethodError(CodeBadParams, clipUtf8(_method, 200) + ": " + detail);
}

void Params::requireForm(std::string_view form) const
{
    if (form.empty()) {
        requireEmpty();
        return;
    }
    if (form == "=text") {
        text();
        return;
    }
    if (form == "=array") {
        array();
        return;
    }
    std::vector<FormField> fields;
    bool wholeRecord = false;
    bool orText = false;
    std::size_t at = 0;
    while (at < form.size()) {
        const std::size_t end = std::min(form.find(' ', at), form.size());
        const std::string_view item = form.substr(at, end - at);
        at = end + 1;
        if (item.empty())
            continue;
        if (item == "*") {
            wholeRecord = true;
            continue;
        }
        if (item == "=text") {
            orText = true;
            continue;
        }
        FormField field;
        const std::size_t colon = item.find(':');
        field.key = item.substr(0, colon);
        field.type = colon == std::string_view::npos ? std::string_view("json") : item.substr(colon + 1);
        if (!field.type.empty() && field.type.back() == '?') {
            field.optional = true;
            field.type.remove_suffix(1);
        }
        fields.push_back(field);
    }
    if (orText && (_text.empty() || _text.front() != '{')) {
        text();
        return;
    }
    const Json &json = object().json();
    for (const FormField &field : fields) {
        const auto it = json.find(field.key);
        if (it == json.end() || it->is_null()) {
            if (!field.optional)
                fail("missing key \"" + std::string(field.key) + "\"");
            continue;
        }
        if (!paramsTypeMatches(field.type, *it)) {
            fail("\"" + std::string(field.key) + "\" must be "
                + std::string(paramsTypeWording(field.type)));
        }
    }
    if (wholeRecord)
        return;
    for (const auto &[key, value] : json.items()) {
        const bool listed = std::any_of(fields.begin(), fields.end(),
            [&key](const FormField &field) { return field.key == key; });
        if (!listed)
            fail("unknown key \"" + clipUtf8(key, 64) + "\"");
    }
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
