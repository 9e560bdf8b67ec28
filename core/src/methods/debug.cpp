// Developer checks of the interface itself, and the debug server's routes.

#include <sodium.h>

#include "methods/methods.h"
#include "infra/text.h"

namespace qmcore::debug {

// The length and SHA-256 of the byte buffer handed over with CallFuncComplex(Async).
Reply describeBytes(const Call &call)
{
    call.params.requireEmpty();
    if (!call.bytes)
        call.params.fail("needs a byte buffer (CallFuncComplex or CallFuncComplexAsync)");
    if (sodium_init() < 0)
        return Reply::error(CodeInternal, "libsodium cannot start");
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, call.bytes->data(), call.bytes->size());
    Json data = Json::object();
    data["length"] = call.bytes->size();
    data["sha256"] = toHex(digest);
    return Reply::ok(std::move(data));
}

// The local core runs no debug server, so there is no address, password or route to give.
Reply routes(const Call &call)
{
    call.params.requireEmpty();
    return Reply::error(CodeUnavailable, "debug server not available");
}

} // namespace qmcore::debug
