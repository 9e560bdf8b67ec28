#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "infra/reply.h"

namespace qmcore {

class Fields;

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

    [[noreturn]] void fail(const std::string &detail) const;

private:
    const Json &parsed() const;

    std::string _method;
    std::string _text;
    mutable std::optional<Json> _json;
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
