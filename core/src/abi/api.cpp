// The C entry points. Each copies its arguments, runs the work and answers a malloc'd string;
// nothing thrown inside gets past them.

#include "quillmere_core.h"

#include <cstdlib>
#include <cstring>

#include "abi/dispatch.h"
#include "events/events.h"
#include "account/session.h"
#include "infra/text.h"

using namespace qmcore;

namespace {

// A null text becomes the empty string, as the interface promises.
std::string argument(const char *text)
{
    return text ? std::string(text) : std::string();
}

// Allocates with malloc, so the caller can release the copy with free or FreeCString; answers
// nullptr when the allocation fails.
char *copyOut(std::string_view text) noexcept
{
    char *out = static_cast<char *>(std::malloc(text.size() + 1));
    if (!out)
        return nullptr;
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

// The fixed answer used when building any other answer throws.
constexpr std::string_view kInternalEnvelope
    = R"({"code":500,"message":"internal error","data":null})";

// When dataText is set, the code writes the head, then the data, then '}' and a NUL, hence the +
// 2. Otherwise the whole envelope text is copied. Any exception becomes the internal-error
// envelope.
char *answer(const Reply &reply) noexcept
{
    try {
        if (reply.dataText) {
            // A long answer goes into the caller's buffer in one copy.
            const std::string head = reply.envelopeHead();
            const std::string &data = *reply.dataText;
            char *out = static_cast<char *>(std::malloc(head.size() + data.size() + 2));
            if (!out)
                return nullptr;
            std::memcpy(out, head.data(), head.size());
            std::memcpy(out + head.size(), data.data(), data.size());
            out[head.size() + data.size()] = '}';
            out[head.size() + data.size() + 1] = '\0';
            return out;
        }
        return copyOut(reply.envelopeText());
    } catch (...) {
        return copyOut(kInternalEnvelope);
    }
}

// The call starts with no bytes (nullopt); only takeBytes fills them, for the Complex entry
// points.
Call makeCall(const char *method, const char *params)
{
    std::string name = argument(method);
    return Call {name, Params(name, argument(params)), std::nullopt};
}

// The bytes of a Complex call, or the refusal of a bad buffer.
std::optional<Reply> takeBytes(Call &call, const unsigned char *buf, std::int32_t len)
{
    if (len < 0)
        return Reply::error(CodeBadParams, "the byte count must not be negative");
    if (!buf && len > 0)
        return Reply::error(CodeBadParams, "the byte buffer is missing");
    call.bytes.emplace(buf, buf + len);
    return std::nullopt;
}

// Starts an asynchronous call and answers its request identifier; a refusal found before the
// start is answered through the apiResponse like any other.
char *startAsync(const char *method, const char *params, const unsigned char *buf, std::int32_t len,
    bool complex) noexcept
{
    // Declared outside the try, so the catch can tell whether an identifier already exists. If
    // newRequestId itself throws, the caller gets nullptr.
    std::string requestId;
    try {
        requestId = newRequestId();
        Call call = makeCall(method, params);
        if (complex) {
            // A refused buffer is still answered through the event under the same identifier, so
            // the caller always waits on the event.
            if (std::optional<Reply> refused = takeBytes(call, buf, len)) {
                events::pushApiResponse(requestId, call.method, *refused);
                return copyOut(requestId);
            }
        }
        dispatchAsync(requestId, std::move(call));
        return copyOut(requestId);
    } catch (...) {
        // Once an identifier exists, the caller gets it back together with an internal-error
        // apiResponse. A failure in pushing that event is swallowed.
        if (requestId.empty())
            return nullptr;
        try {
            events::pushApiResponse(
                requestId, argument(method), Reply::error(CodeInternal, "internal error"));
        } catch (...) { }
        return copyOut(requestId);
    }
}

} // namespace

extern "C" {

// The identity is copied into text and passed to wipe once initAccount returns. The unnamed flag
// is ignored.
bool InitC(char *appSupportDir, char *appCacheDir, char *identity, bool)
{
    try {
        std::string text = argument(identity);
        const bool ok = session::initAccount(argument(appSupportDir), argument(appCacheDir), text);
        wipe(text);
        return ok;
    } catch (...) {
        return false;
    }
}

// An exception anywhere gives the {"error":...} form instead of the socket information.
char *InitPublicC(char *appSupportDir, char *appSetId, char *timeZoneName, bool)
{
    try {
        return copyOut(dumpJson(session::initPublic(
            argument(appSupportDir), argument(appSetId), argument(timeZoneName))));
    } catch (...) {
        return copyOut(R"({"error":"internal error"})");
    }
}

char *RegisterAndInitC(
    char *appSupportDir, char *appCacheDir, char *nickname, char *customServerURL, bool)
{
    try {
        return answer(session::registerAccount(argument(appSupportDir), argument(appCacheDir),
            argument(nickname), argument(customServerURL)));
    } catch (...) {
        return copyOut(kInternalEnvelope);
    }
}

// Matches the malloc of copyOut and answer.
void FreeCString(char *s)
{
    std::free(s);
}

char *CallFunc(char *method, char *params)
{
    try {
        return answer(dispatch(makeCall(method, params)));
    } catch (...) {
        return copyOut(kInternalEnvelope);
    }
}

// Nothing is answered, and every exception is swallowed.
void CallFuncNoResp(char *method, char *params)
{
    try {
        dispatchNoResp(makeCall(method, params));
    } catch (...) { }
}

char *CallFuncAsync(char *method, char *params)
{
    return startAsync(method, params, nullptr, 0, false);
}

// The synchronous form of the byte check: a refused buffer is answered at once as an envelope,
// without dispatching.
char *CallFuncComplex(char *method, char *params, unsigned char *buf, int32_t len)
{
    try {
        Call call = makeCall(method, params);
        if (std::optional<Reply> refused = takeBytes(call, buf, len))
            return answer(*refused);
        return answer(dispatch(call));
    } catch (...) {
        return copyOut(kInternalEnvelope);
    }
}

char *CallFuncComplexAsync(char *method, char *params, unsigned char *buf, int32_t len)
{
    return startAsync(method, params, buf, len, true);
}

} // extern "C"
