/*
 * Loads the core's shared library with dlopen, resolves its C entry points once into an
 * EntryPoints table, and forwards every Handler call through them. Each string the core returns is
 * taken over and released with std::free. A synchronous answer must parse as a JSON object, and an
 * asynchronous call yields a request identifier text. PlatformPaths supplies the directories and
 * zone name given to the init calls. handler() hands out one process-wide instance, built from the
 * default path on first use unless setHandler installed another.
 */
#include "libso/NativeHandler.h"

#include "common/JsonParse.h"
#include "libso/BridgeLog.h"

#include "quillmere_core.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimeZone>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <memory>
#include <unistd.h>

namespace {

// A string returned by the core, freed when it goes out of scope.
using Returned = std::unique_ptr<char, decltype(&std::free)>;

std::string_view viewOf(const Returned &returned)
{
    // The returned view borrows the owned buffer, so it stays valid only while that Returned
    // lives.
    if (!returned)
        throw BridgeError("core returned a null pointer");
    return std::string_view(returned.get());
}

// Takes a request identifier returned by the core: strict UTF-8.
std::string takeText(char *returned)
{
    // Ownership is taken before any check, so the string is freed even when a check throws.
    const Returned owned(returned, &std::free);
    const std::string_view text = viewOf(owned);
    if (!isValidUtf8(text))
        throw BridgeError("format error: answer is not valid UTF-8");
    return std::string(text);
}

// Takes an answer returned by the core: a JSON object in strict UTF-8, read from its bytes.
Json takeObject(char *returned)
{
    const Returned owned(returned, &std::free);
    const std::string_view text = viewOf(owned);
    Json value = jsonparse::parse(text);
    // The UTF-8 check runs only after a failed parse, to pick which reason the BridgeError gives.
    if (value.is_discarded()) {
        if (!isValidUtf8(text))
            throw BridgeError("format error: answer is not valid UTF-8");
        throw BridgeError("format error: answer is not JSON");
    }
    if (!value.is_object())
        throw RecordError("type error: answer is not a JSON object");
    return value;
}

template<typename Fn> Fn lookup(void *library, const char *name)
{
    // Calling dlerror first clears any earlier error state before the lookup.
    dlerror();
    void *symbol = dlsym(library, name);
    if (!symbol)
        throw BridgeError(std::string("core library has no entry point ") + name);
    return reinterpret_cast<Fn>(symbol);
}

// The socket information without its token, for diagnostics.
QString redactedSocketInfo(Json value)
{
    // The value is a by-value parameter, so masking the token leaves the caller's answer
    // untouched; only a top-level "token" key is masked.
    if (value.contains("token"))
        value["token"] = "<redacted>";
    return QString::fromStdString(value.dump());
}

} // namespace

struct NativeHandler::EntryPoints
{
    decltype(&::InitC) initC = nullptr;
    decltype(&::InitPublicC) initPublicC = nullptr;
    decltype(&::RegisterAndInitC) registerAndInitC = nullptr;
    decltype(&::CallFunc) callFunc = nullptr;
    decltype(&::CallFuncNoResp) callFuncNoResp = nullptr;
    decltype(&::CallFuncAsync) callFuncAsync = nullptr;
    decltype(&::CallFuncComplexAsync) callFuncComplexAsync = nullptr;
};

NativeHandler::NativeHandler(const QString &libraryPath)
{
    qCDebug(lcBridge).noquote() << "Loading dylib from:" << libraryPath;
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than on a
    // later call. RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void *library = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        throw BridgeError("cannot load the core library " + libraryPath.toStdString() + ": "
            + (why ? why : "unknown error"));
    }
    // The table is filled in a local pointer and stored only after every lookup succeeds, so a
    // throw leaves _entry unset.
    auto entry = std::make_unique<EntryPoints>();
    entry->initC = lookup<decltype(&::InitC)>(library, "InitC");
    entry->initPublicC = lookup<decltype(&::InitPublicC)>(library, "InitPublicC");
    entry->registerAndInitC = lookup<decltype(&::RegisterAndInitC)>(library, "RegisterAndInitC");
    // FreeCString and CallFuncComplex are looked up only so that a library lacking them fails at
    // load; their pointers are not kept.
    lookup<decltype(&::FreeCString)>(library, "FreeCString");
    entry->callFunc = lookup<decltype(&::CallFunc)>(library, "CallFunc");
    entry->callFuncNoResp = lookup<decltype(&::CallFuncNoResp)>(library, "CallFuncNoResp");
    entry->callFuncAsync = lookup<decltype(&::CallFuncAsync)>(library, "CallFuncAsync");
    lookup<decltype(&::CallFuncComplex)>(library, "CallFuncComplex");
    entry->callFuncComplexAsync
        = lookup<decltype(&::CallFuncComplexAsync)>(library, "CallFuncComplexAsync");
    _entry = std::move(entry);
    // The library stays open for the whole run.
}

NativeHandler::~NativeHandler() = default;

QString NativeHandler::defaultLibraryPath()
{
    const QString dir = QCoreApplication::applicationDirPath();
    qCDebug(lcBridge).noquote() << "Executable path:" << dir;
    return dir + QLatin1String("/../Frameworks/libgo_macos.dylib");
}

Json NativeHandler::callFunc(const CoreText &method, const CoreText &params)
{
    return takeObject(_entry->callFunc(method.forCall(), params.forCall()));
}

void NativeHandler::callFuncNoResp(const CoreText &method, const CoreText &params)
{
    _entry->callFuncNoResp(method.forCall(), params.forCall());
}

std::string NativeHandler::callFuncAsync(const CoreText &method, const CoreText &params)
{
    return takeText(_entry->callFuncAsync(method.forCall(), params.forCall()));
}

std::string NativeHandler::callFuncComplexAsync(
    const CoreText &method, const CoreText &params, QByteArrayView bytes)
{
    // The core takes the length as int32_t, so a buffer larger than 2147483647 bytes is refused
    // before the call.
    if (bytes.size() > std::numeric_limits<int32_t>::max())
        throw BridgeError("byte buffer too large for the core");
    // The core copies the bytes before it returns and never writes to them.
    static unsigned char none = 0;
    // An empty view may carry a null data pointer, so the static byte gives the core a non-null
    // address together with a length of 0.
    unsigned char *buffer = bytes.isEmpty()
        ? &none
        : const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(bytes.data()));
    return takeText(_entry->callFuncComplexAsync(
        method.forCall(), params.forCall(), buffer, int32_t(bytes.size())));
}

Json NativeHandler::initPublic()
{
    qCDebug(lcBridge) << "pid:" << ::getpid();
    const QString supportDir = PlatformPaths::appSupportDir();
    qCDebug(lcBridge).noquote() << "ApplicationSupportDirectory:" << supportDir;
    const QString zone = PlatformPaths::timeZoneName();
    const QString appSetId = PlatformPaths::appSetId();
    const CoreText dir(supportDir);
    const CoreText setId(appSetId);
    const CoreText tz(zone);
    // Every CoreText stays alive until the call returns, so the pointers from forCall remain valid
    // throughout.
    Json answer = takeObject(_entry->initPublicC(dir.forCall(), setId.forCall(), tz.forCall(), false));
    // The answer is logged with its token masked, and it is returned unmasked.
    qCDebug(lcBridge).noquote() << "initPublic result:" << redactedSocketInfo(answer);
    return answer;
}

bool NativeHandler::initLib(const QString &identity)
{
    qCDebug(lcBridge) << "pid:" << ::getpid();
    const QString supportDir = PlatformPaths::appSupportDir();
    qCDebug(lcBridge).noquote() << "ApplicationSupportDirectory:" << supportDir;
    const CoreText dir(supportDir);
    const CoreText cache(PlatformPaths::appCacheDir());
    const CoreText id(identity);
    const bool ok = _entry->initC(dir.forCall(), cache.forCall(), id.forCall(), false);
    qCDebug(lcBridge) << "initLib success" << ok;
    return ok;
}

RespData<QString> NativeHandler::registerAndInit(const std::map<QString, QString> &args)
{
    // Each required argument throws BridgeError naming the missing key; customServerURL is
    // optional, and when it is absent the empty text is sent.
    auto required = [&](const char *key) {
        const auto it = args.find(QString::fromLatin1(key));
        if (it == args.end())
            throw BridgeError(std::string("registerAndInit: missing ") + key);
        return it->second;
    };
    const CoreText dir(required("appSupportDir"));
    const CoreText cache(required("appCacheDir"));
    const CoreText nickname(required("nickname"));
    const auto server = args.find(QStringLiteral("customServerURL"));
    const CoreText serverUrl(server == args.end() ? QString() : server->second);
    // fromJson is strict, so data that is not a text throws RecordError instead of becoming a
    // failure answer.
    return RespData<QString>::fromJson(takeObject(_entry->registerAndInitC(dir.forCall(),
                                           cache.forCall(), nickname.forCall(),
                                           serverUrl.forCall(), false)),
        RespConvert::text);
}

namespace PlatformPaths {

QString appSupportDir()
{
    // A non-empty environment variable overrides the platform location. mkpath creates the
    // directory and its result is ignored, and absolutePath resolves a relative override against
    // the current directory.
    const QString overridden = qEnvironmentVariable("QUILLMERE_APP_SUPPORT_DIR");
    const QString dir = overridden.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        : overridden;
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

QString appCacheDir()
{
    const QString overridden = qEnvironmentVariable("QUILLMERE_APP_CACHE_DIR");
    const QString dir = overridden.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        : overridden;
    QDir().mkpath(dir);
    return QDir(dir).absolutePath();
}

QString timeZoneName()
{
    const QByteArray id = QTimeZone::systemTimeZoneId();
    if (id.isEmpty())
        throw BridgeError("the platform gives no time-zone name");
    return QString::fromUtf8(id);
}

QString appSetId()
{
    // Linux has no app-set identifier.
    return QString();
}

} // namespace PlatformPaths

// --- the process-wide handler ---

namespace {
// The installed handler is not owned: the caller keeps it alive while it is installed, and
// setHandler(nullptr) returns to the native one.
Handler *overrideHandler = nullptr;
}

Handler &handler()
{
    if (overrideHandler)
        return *overrideHandler;
    // The static is built on the first call made without an override. If its constructor throws,
    // the exception propagates and the next call tries again.
    static NativeHandler impl(NativeHandler::defaultLibraryPath());
    return impl;
}

void setHandler(Handler *h)
{
    overrideHandler = h;
}
