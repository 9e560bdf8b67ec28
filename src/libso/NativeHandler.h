#pragma once

#include "libso/Handler.h"

#include <QString>

// The bridge over the core library's C entry points.
class NativeHandler : public Handler
{
public:
    // Opens the library at the given absolute path and looks up all nine entry
    // points. Throws BridgeError naming the path or the missing symbol.
    explicit NativeHandler(const QString &libraryPath);

    // "<dir of the executable>/../Frameworks/libgo_macos.dylib", the ".." kept.
    static QString defaultLibraryPath();

    Json callFunc(const QString &method, const QString &params) override;
    void callFuncNoResp(const QString &method, const QString &params) override;
    QString callFuncAsync(const QString &method, const QString &params) override;
    QString callFuncComplexAsync(
        const QString &method, const QString &params, const QByteArray &bytes) override;
    Json initPublic() override;
    bool initLib(const QString &identity) override;
    RespData<QString> registerAndInit(const std::map<QString, QString> &args) override;

    using InitCFn = bool (*)(char *, char *, char *, bool);
    using InitPublicCFn = char *(*)(char *, char *, char *, bool);
    using RegisterAndInitCFn = char *(*)(char *, char *, char *, char *, bool);
    using FreeCStringFn = void (*)(char *);
    using CallFuncFn = char *(*)(char *, char *);
    using CallFuncNoRespFn = void (*)(char *, char *);
    using CallFuncAsyncFn = char *(*)(char *, char *);
    using CallFuncComplexFn = char *(*)(char *, char *, unsigned char *, int32_t);
    using CallFuncComplexAsyncFn = char *(*)(char *, char *, unsigned char *, int32_t);

private:
    InitCFn _initC = nullptr;
    InitPublicCFn _initPublicC = nullptr;
    RegisterAndInitCFn _registerAndInitC = nullptr;
    CallFuncFn _callFunc = nullptr;
    CallFuncNoRespFn _callFuncNoResp = nullptr;
    CallFuncAsyncFn _callFuncAsync = nullptr;
    CallFuncComplexAsyncFn _callFuncComplexAsync = nullptr;
};

// Where the platform keeps the application's directories and zone name.
namespace PlatformPaths {
QString appSupportDir();
QString appCacheDir();
// Throws BridgeError when the platform gives no zone name.
QString timeZoneName();
QString appSetId();
} // namespace PlatformPaths
