#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace qmcore {

using Json = nlohmann::ordered_json;

// The codes of the core's answers (listed for the client in quillmere_core.h).
enum Code : int {
    CodeOk = 0,
    CodeBadParams = 400,
    CodeUnknownMethod = 404,
    CodeNotInitialised = 409,
    CodeTooLarge = 413,
    CodeTooSoon = 429,
    CodeInternal = 500,
    CodeUpstream = 502,
    CodeUnavailable = 503,
    CodeDamagedStore = 507,
    // The disk of the device is full: nothing was written.
    CodeDiskFull = 508,
    // A folder the core keeps data in can be changed by others or is another user's.
    CodeUnsafeFolder = 423,
    // A restore would leave another account's folder on this device: it asks first.
    CodeOtherAccountHere = 412,
};

// What a method answers: the envelope {"code","message","data"}.
struct Reply
{
    int code = CodeOk;
    std::string message;
    std::optional<Json> data;
    // The data already written as compact JSON text (see jsonout.h), in place of data: for long
    // answers, which then never become a tree.
    std::optional<std::string> dataText;

    static Reply ok() { return {}; }
    static Reply ok(Json data) { return {CodeOk, {}, std::move(data), {}}; }
    static Reply okText(std::string jsonText) { return {CodeOk, {}, {}, std::move(jsonText)}; }
    static Reply error(int code, std::string message) { return {code, std::move(message), {}, {}}; }

    Json envelope() const;
    // dumpJson(envelope()), without building the envelope; the head is its text up to the data.
    std::string envelopeText() const;
    std::string envelopeHead() const;
};

// A refusal raised inside a method; the dispatcher turns it into the Reply it names.
class MethodError : public std::runtime_error
{
public:
    MethodError(int code, const std::string &message) : std::runtime_error(message), _code(code) { }
    // A refusal that tells more than its words (the seconds a send is held back, say).
    MethodError(int code, const std::string &message, Json data)
        : std::runtime_error(message), _code(code), _data(std::move(data))
    { }
    int code() const { return _code; }
    const std::optional<Json> &data() const { return _data; }

private:
    int _code;
    std::optional<Json> _data;
};

// Compact JSON text; malformed UTF-8 in strings becomes U+FFFD instead of throwing.
std::string dumpJson(const Json &value);

} // namespace qmcore
