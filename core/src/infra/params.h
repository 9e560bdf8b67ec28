#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/reply.h"

namespace qmcore {

class Fields;
class ParamsForm;

// The parameters text of one call, read in the form its method asks for. Every accessor that
// finds another form raises a MethodError with CodeBadParams and a message that names the method.
class Params
{
public:
    Params(std::string method, std::string text);

    const std::string &raw() const { return _text; }

    // The method takes no parameters: the text must be empty (blanks allowed).
    void requireEmpty() const;
    // The whole text, as it stands (checked to be UTF-8).
    const std::string &text() const;
    // A JSON object, with keyed accessors.
    Fields object() const;
    // A top-level JSON array.
    const Json &array() const;
    // Checks the text against the form of its method's row: a missing required key, a key of
    // another type and, unless the form is a whole record, a key the form does not list fail
    // naming the method and the key. A null counts as left out. A form that could not be read
    // fails with std::logic_error (a fault of the table, not of the call).
    void requireForm(const ParamsForm &form) const;

    [[noreturn]] void fail(const std::string &detail) const;

private:
    const Json &parsed() const;

    std::string _method;
    std::string _text;
    mutable std::optional<Json> _json;
};

// One "parameters" form of the method table (quillmere_methods.inc), read once: "" none,
// "=text", "=array", or "key:type" fields separated by blanks, "?" after a type for a key that
// may be left out, a last "*" for a whole record (other keys let be) and a last "=text" for a text
// not opening with "{" taken whole instead of the object.
class ParamsForm
{
public:
    enum class Kind { none, text, array, object };
    enum class Type { text, integer, boolean, texts, json };
    struct Field
    {
        std::string key;
        Type type = Type::json;
        bool optional = false;
    };

    explicit ParamsForm(std::string_view form);

    Kind kind() const { return _kind; }
    const std::vector<Field> &fields() const { return _fields; }
    bool wholeRecord() const { return _wholeRecord; }
    bool orText() const { return _orText; }
    // What is wrong with the form as written; empty when it was read.
    const std::string &problem() const { return _problem; }

private:
    // Takes one blank-separated item of an object form; answers what is wrong with it, if anything.
    const char *readItem(std::string_view item);

    Kind _kind = Kind::none;
    std::vector<Field> _fields;
    bool _wholeRecord = false;
    bool _orText = false;
    std::string _problem;
};

// Keyed access to a JSON object of parameters. A key that is absent or null counts as missing.
class Fields
{
public:
    Fields(const Params &params, const Json &object) : _params(params), _object(object) { }

    const Json &json() const { return _object; }
    bool has(const char *key) const;

    std::string text(const char *key) const;
    std::string nonEmptyText(const char *key) const;
    std::int64_t integer(const char *key) const;
    std::optional<std::int64_t> optionalInteger(const char *key) const;
    bool boolean(const char *key) const;
    // Any JSON value but null.
    const Json &value(const char *key) const;
    std::vector<std::string> textList(const char *key) const;

private:
    const Json &require(const char *key) const;

    const Params &_params;
    const Json &_object;
};

} // namespace qmcore
