/*
 * Loads the core shared library once per process with dlopen, puts its C entry points into the
 * singleton's function pointers, and wraps each call. Each wrapper passes its inputs as freshly
 * malloc'd C strings or byte buffers and takes the answer back as an owned std::string. load()
 * must succeed before any wrapper runs, because the wrappers call the pointers without checking
 * them. call and callComplex parse the answer with readJson, while the async variants return the
 * raw text.
 */
#include "CoreLibrary.h"

#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include "BuildPaths.h"

namespace {

// A fresh malloc'd copy with a trailing NUL, as the client hands texts over.
struct CText
{
    // One byte more than the text, so an empty text still gets a buffer holding only the
    // terminator; "ab" becomes 3 bytes: 'a', 'b', '\0'.
    explicit CText(const std::string &text) : ptr(static_cast<char *>(std::malloc(text.size() + 1)))
    {
        std::memcpy(ptr, text.data(), text.size());
        ptr[text.size()] = '\0';
    }
    ~CText() { std::free(ptr); }
    CText(const CText &) = delete;
    CText &operator=(const CText &) = delete;
    char *ptr;
};

struct CBytes
{
    explicit CBytes(const std::string &bytes)
        : ptr(static_cast<unsigned char *>(std::malloc(bytes.size() ? bytes.size() : 1))),
          len(std::int32_t(bytes.size()))
    {
        std::memcpy(ptr, bytes.data(), bytes.size());
    }
    ~CBytes()
    {
        // Scribbled over before it goes, so a core that kept the pointer reads garbage.
        std::memset(ptr, 0xEE, std::size_t(len ? len : 1));
        std::free(ptr);
    }
    CBytes(const CBytes &) = delete;
    CBytes &operator=(const CBytes &) = delete;
    unsigned char *ptr;
    std::int32_t len;
};

// Casts whatever dlsym finds to the pointer type of out; false only when the name is absent, with
// out left null.
template<class T> bool resolve(void *handle, const char *name, T &out)
{
    out = reinterpret_cast<T>(dlsym(handle, name));
    return out != nullptr;
}

} // namespace

// A null answer becomes std::nullopt rather than an empty string, so callers can tell no answer
// from an empty one; the text is freed with std::free, not with FreeCString.
std::optional<std::string> takeString(char *s)
{
    if (!s)
        return std::nullopt;
    std::string out(s);
    std::free(s);
    return out;
}

CoreLibrary &CoreLibrary::get()
{
    // A function-local static, built on the first call and shared by every later one.
    static CoreLibrary library;
    return library;
}

std::string CoreLibrary::load()
{
    CoreLibrary &lib = get();
    // A non-null CallFunc marks a finished load, so repeated calls return at once.
    if (lib.CallFunc)
        return {};
    // RTLD_NOW resolves all references at open, so an unresolved symbol fails here with dlerror's
    // text.
    void *handle = dlopen(buildPath(QUILLMERE_CORE_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return dlerror();
    // The && chain stops at the first missing name, leaving the pointers resolved before it set.
    const bool ok = resolve(handle, "InitC", lib.InitC)
        && resolve(handle, "InitPublicC", lib.InitPublicC)
        && resolve(handle, "RegisterAndInitC", lib.RegisterAndInitC)
        && resolve(handle, "FreeCString", lib.FreeCString)
        && resolve(handle, "CallFunc", lib.CallFunc)
        && resolve(handle, "CallFuncNoResp", lib.CallFuncNoResp)
        && resolve(handle, "CallFuncAsync", lib.CallFuncAsync)
        && resolve(handle, "CallFuncComplex", lib.CallFuncComplex)
        && resolve(handle, "CallFuncComplexAsync", lib.CallFuncComplexAsync)
        && resolve(handle, "QuillmereTestSetClock", lib.setClock)
        && resolve(handle, "QuillmereTestAdvanceClock", lib.advanceClock)
        && resolve(handle, "QuillmereTestFillDisk", lib.fillDisk)
        && resolve(handle, "QuillmereTestSetDiskSpace", lib.setDiskSpace);
    if (!ok) {
        // Clearing CallFunc keeps a partly resolved library from counting as loaded, so a later
        // load() tries again.
        lib.CallFunc = nullptr;
        return "an entry point is missing";
    }
    return {};
}

std::optional<std::string> CoreLibrary::initPublic(const std::string &appSupportDir)
{
    // The CText copies live until the function returns, so their pointers stay valid for the whole
    // call and are freed afterwards.
    CText dir(appSupportDir), setId(""), zone("Europe/Berlin");
    return takeString(InitPublicC(dir.ptr, setId.ptr, zone.ptr, false));
}

std::optional<std::string> CoreLibrary::registerAndInit(
    const std::string &appSupportDir, const std::string &cacheDir, const std::string &nickname)
{
    CText dir(appSupportDir), cache(cacheDir), nick(nickname), server("");
    return takeString(RegisterAndInitC(dir.ptr, cache.ptr, nick.ptr, server.ptr, false));
}

bool CoreLibrary::initC(
    const std::string &appSupportDir, const std::string &cacheDir, const std::string &identity)
{
    CText dir(appSupportDir), cache(cacheDir), id(identity);
    return InitC(dir.ptr, cache.ptr, id.ptr, false);
}

Json CoreLibrary::call(const std::string &method, const std::string &params)
{
    CText m(method), p(params);
    const std::optional<std::string> answer = takeString(CallFunc(m.ptr, p.ptr));
    // A null answer yields a null Json, while an answer that is not JSON throws from readJson.
    return answer ? readJson(*answer) : Json();
}

std::string CoreLibrary::callAsync(const std::string &method, const std::string &params)
{
    CText m(method), p(params);
    // A null answer and an empty answer both come back as "".
    return takeString(CallFuncAsync(m.ptr, p.ptr)).value_or("");
}

void CoreLibrary::callNoResp(const std::string &method, const std::string &params)
{
    CText m(method), p(params);
    CallFuncNoResp(m.ptr, p.ptr);
}

Json CoreLibrary::callComplex(
    const std::string &method, const std::string &params, const std::string &bytes)
{
    CText m(method), p(params);
    // b is overwritten and freed as soon as the call returns, so the core must copy the bytes it
    // keeps.
    CBytes b(bytes);
    const std::optional<std::string> answer
        = takeString(CallFuncComplex(m.ptr, p.ptr, b.ptr, b.len));
    return answer ? readJson(*answer) : Json();
}

std::string CoreLibrary::callComplexAsync(
    const std::string &method, const std::string &params, const std::string &bytes)
{
    CText m(method), p(params);
    CBytes b(bytes);
    return takeString(CallFuncComplexAsync(m.ptr, p.ptr, b.ptr, b.len)).value_or("");
}
