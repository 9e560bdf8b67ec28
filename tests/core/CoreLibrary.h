#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "EventClient.h"
#include "TestMethods.h"
#include "quillmere_core.h"
#include "quillmere_core_testing.h"

// The built core, opened with dlopen as the client opens it, with its nine entry points.
struct CoreLibrary
{
    // The entry points' types, from the core's header.
    using InitFn = decltype(&::InitC);
    using InitPublicFn = decltype(&::InitPublicC);
    using RegisterFn = decltype(&::RegisterAndInitC);
    using FreeFn = decltype(&::FreeCString);
    using CallFn = decltype(&::CallFunc);
    using CallNoRespFn = decltype(&::CallFuncNoResp);
    using CallComplexFn = decltype(&::CallFuncComplex);

    // Opens the library once per process; empty on success, else the reason.
    static std::string load();
    static CoreLibrary &get();

    InitFn InitC = nullptr;
    InitPublicFn InitPublicC = nullptr;
    RegisterFn RegisterAndInitC = nullptr;
    FreeFn FreeCString = nullptr;
    CallFn CallFunc = nullptr;
    CallNoRespFn CallFuncNoResp = nullptr;
    CallFn CallFuncAsync = nullptr;
    CallComplexFn CallFuncComplex = nullptr;
    CallComplexFn CallFuncComplexAsync = nullptr;
    // The core's clock: setClock(ms) stops it at ms (ms < 0: the system's time again),
    // advanceClock(ms) moves it on.
    decltype(&::QuillmereTestSetClock) setClock = nullptr;
    decltype(&::QuillmereTestAdvanceClock) advanceClock = nullptr;
    // Every later write of the core under the folder fails as on a full disk; "" ends it.
    decltype(&::QuillmereTestFillDisk) fillDisk = nullptr;
    // Every later reading of the disk's space answers these bytes free of so many
    // (free < 0: the disk's own figures again).
    decltype(&::QuillmereTestSetDiskSpace) setDiskSpace = nullptr;

    // Wrappers that pass fresh malloc'd copies (freed after the call, as the client does) and
    // take ownership of the answer. A null answer becomes std::nullopt.
    std::optional<std::string> initPublic(const std::string &appSupportDir);
    std::optional<std::string> registerAndInit(
        const std::string &appSupportDir, const std::string &cacheDir, const std::string &nickname);
    bool initC(
        const std::string &appSupportDir, const std::string &cacheDir, const std::string &identity);
    Json call(const std::string &method, const std::string &params = {});
    std::string callAsync(const std::string &method, const std::string &params = {});
    void callNoResp(const std::string &method, const std::string &params = {});
    Json callComplex(
        const std::string &method, const std::string &params, const std::string &bytes);
    std::string callComplexAsync(
        const std::string &method, const std::string &params, const std::string &bytes);
};

// Takes a string the core returned: its text, then free().
std::optional<std::string> takeString(char *s);
