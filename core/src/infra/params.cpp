/*
 * Checks the parameters text of one call against the form its method declares, and reads keyed
 * values out of it. ParamsForm splits a form string such as "id:int name:text? *" into typed
 * fields once, and Params::requireForm checks a call against that result. Params parses its text
 * on first need and caches the JSON, so later accessors reuse it. Fields keeps references to the
 * Params and to that cached JSON, so it must not outlive the Params it came from. Every rejection
 * goes through Params::fail, which throws.
 */
#include "infra/params.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "infra/safejson.h"
#include "infra/text.h"

namespace qmcore {

namespace {

// Also true for an empty string, so "" and "  \n" both count as no parameters.
bool isBlank(const std::string &text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string quoted(const char *key)
{
    return std::string("\"") + key + "\"";
}

// Maps the type word after the colon in a form item; an unknown word gives nullopt, which readItem
// reports as a problem of the form.
std::optional<ParamsForm::Type> typeNamed(std::string_view name)
{
    using Type = ParamsForm::Type;
    if (name == "text")
        return Type::text;
    if (name == "int")
        return Type::integer;
    if (name == "bool")
        return Type::boolean;
    if (name == "texts")
        return Type::texts;
    if (name == "json")
        return Type::json;
    return std::nullopt;
}

// Null never reaches this, since requireForm treats a null as a left-out key; an empty array
// passes as texts.
bool hasType(const Json &value, ParamsForm::Type type)
{
    using Type = ParamsForm::Type;
    switch (type) {
    case Type::text:
        return value.is_string();
    case Type::integer:
        return value.is_number_integer();
    case Type::boolean:
        return value.is_boolean();
    case Type::texts:
        return value.is_array()
            && std::all_of(value.begin(), value.end(), [](const Json &v) { return v.is_string(); });
    case Type::json:
        return true;
    }
    return false;
}

// As the keyed accessors word it.
const char *typeWording(ParamsForm::Type type)
{
    using Type = ParamsForm::Type;
    switch (type) {
    case Type::text:
        return "a text";
    case Type::integer:
        return "an integer";
    case Type::boolean:
        return "a boolean";
    case Type::texts:
        return "a list of texts";
    case Type::json:
        return "a value";
    }
    return "a value";
}

} // namespace

// An empty form leaves the kind at none. On a bad item the kind stays object but the fields are
// cleared and _problem is set, so requireForm throws before it uses them.
ParamsForm::ParamsForm(std::string_view form)
{
    if (form.empty())
        return;
    if (form == "=text") {
        _kind = Kind::text;
        return;
    }
    if (form == "=array") {
        _kind = Kind::array;
        return;
    }
    _kind = Kind::object;
    std::size_t at = 0;
    while (at < form.size()) {
        // When no blank follows, find gives npos and min clamps it to the end; at then moves past
        // the end and the loop stops.
        const std::size_t end = std::min(form.find(' ', at), form.size());
        const std::string_view item = form.substr(at, end - at);
        at = end + 1;
        // Two blanks in a row give an empty item, which is skipped.
        if (item.empty())
            continue;
        // Example: "id:int id:text" fails on the second item with the message "\"id:text\" lists
        // its key twice".
        if (const char *why = readItem(item)) {
            _problem = "\"" + std::string(item) + "\" " + why;
            _fields.clear();
            return;
        }
    }
}

const char *ParamsForm::readItem(std::string_view item)
{
    if (item == "*" || item == "=text") {
        bool &marker = item == "*" ? _wholeRecord : _orText;
        if (marker)
            return "is written twice";
        marker = true;
        return nullptr;
    }
    // Once either marker is set, any later key:type item fails, so "*" and "=text" can only close
    // a form.
    if (_wholeRecord || _orText)
        return "comes after \"*\" or \"=text\"";
    const std::size_t colon = item.find(':');
    // A leading colon would give an empty key; an item without a colon has no type.
    if (colon == 0 || colon == std::string_view::npos)
        return "is not key:type";
    Field field;
    field.key = std::string(item.substr(0, colon));
    std::string_view type = item.substr(colon + 1);
    // Only the last character is taken as the marker, so "int?" is an optional integer.
    if (!type.empty() && type.back() == '?') {
        field.optional = true;
        type.remove_suffix(1);
    }
    const std::optional<Type> known = typeNamed(type);
    if (!known)
        return "has a type the table does not know";
    field.type = *known;
    if (std::any_of(_fields.begin(), _fields.end(),
            [&field](const Field &f) { return f.key == field.key; }))
        return "lists its key twice";
    _fields.push_back(std::move(field));
    return nullptr;
}

Params::Params(std::string method, std::string text)
    : _method(std::move(method)), _text(std::move(text))
{ }

// Clips the method name to 200 with clipUtf8, so a long name cannot swell the message.
void Params::fail(const std::string &detail) const
{
    throw MethodError(CodeBadParams, clipUtf8(_method, 200) + ": " + detail);
}

void Params::requireForm(const ParamsForm &form) const
{
    if (!form.problem().empty())
        throw std::logic_error(clipUtf8(_method, 200) + ": the table's form of its parameters is unreadable: "
            + form.problem());
    switch (form.kind()) {
    case ParamsForm::Kind::none:
        requireEmpty();
        return;
    case ParamsForm::Kind::text:
        text();
        return;
    case ParamsForm::Kind::array:
        array();
        return;
    case ParamsForm::Kind::object:
        break;
    }
    // text() runs first, so invalid UTF-8 fails even here; an empty text or one whose first
    // character is not "{" (a leading blank included) is then accepted whole.
    if (form.orText() && (text().empty() || _text.front() != '{'))
        return;
    const Json &json = object().json();
    const std::vector<ParamsForm::Field> &fields = form.fields();
    // Declared fields are checked before unknown keys, so a missing or mistyped key is reported
    // first.
    for (const ParamsForm::Field &field : fields) {
        const auto it = json.find(field.key);
        if (it == json.end() || it->is_null()) {
            if (!field.optional)
                fail("missing key \"" + field.key + "\"");
            continue;
        }
        if (!hasType(*it, field.type))
            fail("\"" + field.key + "\" must be " + typeWording(field.type));
    }
    if (form.wholeRecord())
        return;
    // The reported key is clipped to 64, since it comes from the call.
    for (const auto &[key, value] : json.items()) {
        if (std::none_of(fields.begin(), fields.end(),
                [&key](const ParamsForm::Field &f) { return f.key == key; }))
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
    // Only the first successful parse is stored; a failed parse throws before _json is set, so a
    // later call tries again and fails the same way.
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

// The Fields returned refers to the cached JSON, which lives as long as this Params.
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

// A value above the int64 maximum is stored as unsigned and fails as out of range, for example
// 9223372036854775808; a float such as 1.0 fails as not an integer.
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

// Absent or null gives nullopt; any other value goes through integer() and its checks.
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

// An empty array gives an empty list; a single non-text item fails the whole list.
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
