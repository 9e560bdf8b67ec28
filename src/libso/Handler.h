#pragma once

#include "common/Json.h"
#include "libso/CoreText.h"
#include "libso/RespData.h"

#include <QByteArrayView>
#include <QString>

#include <map>
#include <string>

// The bridge's interface to the core. NativeHandler is the real one; tests
// put their own behind it with setHandler(). Methods and parameters go in as
// UTF-8 (CoreText), answers come out as Json and request identifiers as UTF-8.
//
// Every operation throws BridgeError for a failure inside the bridge (null or
// invalid UTF-8 answer, allocation failure) and RecordError for an answer of
// the wrong shape.
class Handler
{
public:
    virtual ~Handler() = default;

    // Synchronous call; the answer must be a JSON object.
    virtual Json callFunc(const CoreText &method, const CoreText &params) = 0;
    // Fire-and-forget call.
    virtual void callFuncNoResp(const CoreText &method, const CoreText &params) = 0;
    // Starts an asynchronous call and returns its request identifier.
    virtual std::string callFuncAsync(const CoreText &method, const CoreText &params) = 0;
    // Raw-bytes twin of callFuncAsync; the core copies the bytes.
    virtual std::string callFuncComplexAsync(
        const CoreText &method, const CoreText &params, QByteArrayView bytes)
        = 0;

    // Public initialisation: answers the socket information.
    virtual Json initPublic() = 0;
    // Account initialisation with a stored identity.
    virtual bool initLib(const QString &identity) = 0;
    // Registration; needs "nickname", "appSupportDir" and "appCacheDir",
    // "customServerURL" counts as "" when absent. Safe to call from a worker.
    virtual RespData<QString> registerAndInit(const std::map<QString, QString> &args) = 0;

    // Synchronous call read into a RespData.
    template<typename T>
    RespData<T> callFuncResp(const CoreText &method, const CoreText &params,
        const std::function<T(const Json &)> &converter)
    {
        return RespData<T>::fromJson(callFunc(method, params), converter);
    }
};

// The process-wide handler; the NativeHandler is made (and the library opened)
// on first use unless a test has set another one.
Handler &handler();
// Replaces the process-wide handler (tests). Passing nullptr restores the default.
void setHandler(Handler *h);
