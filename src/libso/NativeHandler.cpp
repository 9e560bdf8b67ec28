#include "libso/NativeHandler.h"

#include "libso/BridgeLog.h"

#include "quillmere_core.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimeZone>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <limits>
#include <memory>
#include <unistd.h>

namespace {

// A malloc'd, NUL-terminated UTF-8 copy of a text, freed when it goes out of scope.
struct CString
{
    char *ptr = nullptr;

    explicit CString(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        ptr = static_cast<char *>(std::malloc(static_cast<size_t>(utf8.size()) + 1));
        if (!ptr)
            throw BridgeError("allocation failed");
        std::memcpy(ptr, utf8.constData(), static_cast<size_t>(utf8.size()));
        ptr[utf8.size()] = '\0';
    }
    CString(const CString &) = delete;
    CString &operator=(const CString &) = delete;
    ~CString() { std::free(ptr); }
};

// Takes ownership of a string returned by the core: decodes it as strict UTF-8 and frees it.
QString takeString(char *returned)
{
    if (!returned)
        throw BridgeError("core returned a null pointer");
    const size_t length = std::strlen(returned);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(returned, static_cast<qsizetype>(length)));
    const bool bad = decoder.hasError();
    std::free(returned);
    if (bad)
        throw BridgeError("format error: answer is not valid UTF-8");
    return text;
}

Json parseObject(const QString &text)
{
    Json value = Json::parse(text.toStdString(), nullptr, false);
    if (value.is_discarded())
        throw BridgeError("format error: answer is not JSON");
    if (!value.is_object())
        throw RecordError("type error: answer is not a JSON object");
    return value;
}

template<typename Fn> Fn lookup(void *library, const char *name)
{
    dlerror();
    void *symbol = dlsym(library, name);
    if (!symbol)
        throw BridgeError(std::string("core library has no entry point ") + name);
    return reinterpret_cast<Fn>(symbol);
}

// The socket information without its token, for diagnostics.
QString redactedSocketInfo(const QString &answer)
{
    Json value = Json::parse(answer.toStdString(), nullptr, false);
    if (value.is_object() && value.contains("token"))
        value["token"] = "<redacted>";
    return value.is_discarded() ? QStringLiteral("<not JSON>")
                                : QString::fromStdString(value.dump());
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
    void *library = dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        throw BridgeError("cannot load the core library " + libraryPath.toStdString() + ": "
            + (why ? why : "unknown error"));
    }
    auto entry = std::make_unique<EntryPoints>();
    entry->initC = lookup<decltype(&::InitC)>(library, "InitC");
    entry->initPublicC = lookup<decltype(&::InitPublicC)>(library, "InitPublicC");
    entry->registerAndInitC = lookup<decltype(&::RegisterAndInitC)>(library, "RegisterAndInitC");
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

Json NativeHandler::callFunc(const QString &method, const QString &params)
{
    CString m(method);
    CString p(params);
    const QString answer = takeString(_entry->callFunc(m.ptr, p.ptr));
    return parseObject(answer);
}

void NativeHandler::callFuncNoResp(const QString &method, const QString &params)
{
    CString m(method);
    CString p(params);
    _entry->callFuncNoResp(m.ptr, p.ptr);
}

QString NativeHandler::callFuncAsync(const QString &method, const QString &params)
{
    CString m(method);
    CString p(params);
    return takeString(_entry->callFuncAsync(m.ptr, p.ptr));
}

QString NativeHandler::callFuncComplexAsync(
    const QString &method, const QString &params, const QByteArray &bytes)
{
    if (bytes.size() > std::numeric_limits<int32_t>::max())
        throw BridgeError("byte buffer too large for the core");
    CString m(method);
    CString p(params);
    // The core copies the bytes before it returns; the buffer is freed right after.
    std::unique_ptr<unsigned char, decltype(&std::free)> buffer(
        static_cast<unsigned char *>(std::malloc(bytes.isEmpty() ? 1 : size_t(bytes.size()))),
        &std::free);
    if (!buffer)
        throw BridgeError("allocation failed");
    if (!bytes.isEmpty())
        std::memcpy(buffer.get(), bytes.constData(), size_t(bytes.size()));
    return takeString(
        _entry->callFuncComplexAsync(m.ptr, p.ptr, buffer.get(), int32_t(bytes.size())));
}

Json NativeHandler::initPublic()
{
    qCDebug(lcBridge) << "pid:" << ::getpid();
    const QString supportDir = PlatformPaths::appSupportDir();
    qCDebug(lcBridge).noquote() << "ApplicationSupportDirectory:" << supportDir;
    const QString zone = PlatformPaths::timeZoneName();
    const QString appSetId = PlatformPaths::appSetId();
    CString dir(supportDir);
    CString setId(appSetId);
    CString tz(zone);
    const QString answer = takeString(_entry->initPublicC(dir.ptr, setId.ptr, tz.ptr, false));
    qCDebug(lcBridge).noquote() << "initPublic result:" << redactedSocketInfo(answer);
    return parseObject(answer);
}

bool NativeHandler::initLib(const QString &identity)
{
    qCDebug(lcBridge) << "pid:" << ::getpid();
    const QString supportDir = PlatformPaths::appSupportDir();
    qCDebug(lcBridge).noquote() << "ApplicationSupportDirectory:" << supportDir;
    CString dir(supportDir);
    CString cache(PlatformPaths::appCacheDir());
    CString id(identity);
    const bool ok = _entry->initC(dir.ptr, cache.ptr, id.ptr, false);
    qCDebug(lcBridge) << "initLib success" << ok;
    return ok;
}

RespData<QString> NativeHandler::registerAndInit(const std::map<QString, QString> &args)
{
    auto required = [&](const char *key) {
        const auto it = args.find(QString::fromLatin1(key));
        if (it == args.end())
            throw BridgeError(std::string("registerAndInit: missing ") + key);
        return it->second;
    };
    CString dir(required("appSupportDir"));
    CString cache(required("appCacheDir"));
    CString nickname(required("nickname"));
    const auto server = args.find(QStringLiteral("customServerURL"));
    CString serverUrl(server == args.end() ? QString() : server->second);
    const QString answer = takeString(
        _entry->registerAndInitC(dir.ptr, cache.ptr, nickname.ptr, serverUrl.ptr, false));
    return RespData<QString>::fromJson(parseObject(answer), RespConvert::text);
}

namespace PlatformPaths {

QString appSupportDir()
{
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
Handler *overrideHandler = nullptr;
}

Handler &handler()
{
    if (overrideHandler)
        return *overrideHandler;
    static NativeHandler impl(NativeHandler::defaultLibraryPath());
    return impl;
}

void setHandler(Handler *h)
{
    overrideHandler = h;
}
