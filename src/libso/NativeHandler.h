#pragma once

#include "libso/Handler.h"

#include <QString>

#include <memory>

// The bridge over the core library's C entry points.
class NativeHandler : public Handler
{
public:
    // Opens the library at the given absolute path and looks up all nine entry
    // points. Throws BridgeError naming the path or the missing symbol.
    explicit NativeHandler(const QString &libraryPath);
    ~NativeHandler() override;

    // "<dir of the executable>/../Frameworks/libgo_macos.dylib", the ".." kept.
    static QString defaultLibraryPath();

    Json callFunc(const CoreText &method, const CoreText &params) override;
    void callFuncNoResp(const CoreText &method, const CoreText &params) override;
    std::string callFuncAsync(const CoreText &method, const CoreText &params) override;
    std::string callFuncComplexAsync(
        const CoreText &method, const CoreText &params, QByteArrayView bytes) override;
    Json initPublic() override;
    bool initLib(const QString &identity) override;
    RespData<QString> registerAndInit(const std::map<QString, QString> &args) override;

private:
    // The entry points, with their types from the core's header.
    struct EntryPoints;
    std::unique_ptr<const EntryPoints> _entry;
};

// Where the platform keeps the application's directories and zone name.
namespace PlatformPaths {
QString appSupportDir();
QString appCacheDir();
// Throws BridgeError when the platform gives no zone name.
QString timeZoneName();
QString appSetId();
} // namespace PlatformPaths
