// A tiny stand-in core for the bridge's tests: it answers what the real core
// never does (null, invalid UTF-8, non-object answers) and can be built without
// any one of its entry points.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// Builds as a shared library that exports the core's C entry points, each answering with canned or
// echoed JSON text. answer serves both synchronous paths: chosen method names give fixed replies,
// stored records are read back, and any other name is echoed with its parameters and byte counts.
// Defining OMIT_<name> at build time drops that entry point from the library.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Returns a malloc'd copy with a terminating NUL; FreeCString releases it with std::free.
char *dup(const std::string &s)
{
    char *p = static_cast<char *>(std::malloc(s.size() + 1));
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

// Only quotes and backslashes get a backslash, so a"b becomes a\"b inside a JSON string.
std::string escape(const char *s)
{
    std::string out;
    for (const char *c = s; *c; ++c) {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out;
}

// Written by CallFuncNoResp and RegisterAndInitC, which return nothing to inspect, and read back
// through the lastNoResp and lastRegister method names.
std::string lastNoResp;
std::string lastRegister;

// Answers by method name.
char *answer(const char *method, const char *params, long bytes)
{
    const std::string m = method;
    if (m == "null")
        return nullptr;
    if (m == "badutf8")
        return dup("{\"code\":0,\"message\":\"\xC3\x28\"}");
    if (m == "overlong")
        return dup("{\"code\":0,\"message\":\"\xC0\xAF\"}");
    if (m == "surrogate")
        return dup("{\"code\":0,\"message\":\"\xED\xA0\x80\"}");
    if (m == "badutf8outside")
        return dup("{\"code\":0}\xFF");
    if (m == "array")
        return dup("[1,2]");
    if (m == "notjson")
        return dup("{code:");
    if (m == "lastNoResp")
        return dup("{\"code\":0,\"data\":\"" + escape(lastNoResp.c_str()) + "\"}");
    if (m == "lastRegister")
        return dup("{\"code\":0,\"data\":\"" + escape(lastRegister.c_str()) + "\"}");
    // Echo: the parameters, their byte length and the raw byte count.
    return dup("{\"code\":0,\"message\":\"\",\"data\":{\"method\":\"" + escape(method)
        + "\",\"params\":\"" + escape(params) + "\",\"params_bytes\":"
        + std::to_string(std::strlen(params)) + ",\"bytes\":" + std::to_string(bytes) + "}}");
}

} // namespace

#ifndef OMIT_InitC
EXPORT bool InitC(char *, char *, char *identity, bool)
{
    // Succeeds only when the identity is "good"; the other arguments are ignored.
    return std::strcmp(identity, "good") == 0;
}
#endif

#ifndef OMIT_InitPublicC
EXPORT char *InitPublicC(char *dir, char *, char *tz, bool)
{
    // The socket address is the given directory plus "/sock", and tz is echoed back.
    return dup("{\"type\":\"unix\",\"address\":\"" + escape(dir)
        + "/sock\",\"token\":\"t\",\"tz\":\"" + escape(tz) + "\"}");
}
#endif

#ifndef OMIT_RegisterAndInitC
EXPORT char *RegisterAndInitC(char *dir, char *cache, char *nickname, char *server, bool)
{
    // The four arguments are joined with "|" so the test can read them back in order.
    lastRegister = std::string(dir) + "|" + cache + "|" + nickname + "|" + server;
    return dup("{\"code\":0,\"message\":\"\",\"data\":\"identity-of-" + escape(nickname) + "\"}");
}
#endif

#ifndef OMIT_FreeCString
EXPORT void FreeCString(char *s)
{
    std::free(s);
}
#endif

#ifndef OMIT_CallFunc
EXPORT char *CallFunc(char *method, char *params)
{
    return answer(method, params, -1);
}
#endif

#ifndef OMIT_CallFuncNoResp
EXPORT void CallFuncNoResp(char *method, char *params)
{
    lastNoResp = std::string(method) + "|" + params;
}
#endif

#ifndef OMIT_CallFuncAsync
EXPORT char *CallFuncAsync(char *method, char *)
{
    if (std::strcmp(method, "null") == 0)
        return nullptr;
    if (std::strcmp(method, "emptyid") == 0)
        return dup("");
    if (std::strcmp(method, "badutf8") == 0)
        return dup("id-\xC3\x28");
    // Other method names get the id "id-" followed by the name, for example id-send.
    return dup(std::string("id-") + method);
}
#endif

#ifndef OMIT_CallFuncComplex
EXPORT char *CallFuncComplex(char *method, char *params, unsigned char *, int32_t len)
{
    return answer(method, params, len);
}
#endif

#ifndef OMIT_CallFuncComplexAsync
EXPORT char *CallFuncComplexAsync(char *method, char *, unsigned char *buf, int32_t len)
{
    // The id carries a checksum of the bytes so the test sees what arrived.
    unsigned sum = 0;
    // For bytes {1, 2} the sum is (0*31+1)*31+2 = 33, so method m gives m:2:33; the unsigned sum
    // wraps on overflow.
    for (int32_t i = 0; i < len; ++i)
        sum = sum * 31 + buf[i];
    return dup(std::string(method) + ":" + std::to_string(len) + ":" + std::to_string(sum));
}
#endif
