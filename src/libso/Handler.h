#pragma once

#include "common/Json.h"
#include "libso/RespData.h"

#include <QByteArray>
#include <QString>

#include <map>

// The bridge's interface to the core. NativeHandler is the real one; tests
// put their own behind it with setHandler().
//
// Every operation throws BridgeError for a failure inside the bridge (null or
// invalid UTF-8 answer, allocation failure) and RecordError for an answer of
// the wrong shape.
class Handler
{
public:
    virtual ~Handler() = default;

    // Synchronous call; the answer must be a JSON object.
    virtual Json callFunc(const QString &method, const QString &params) = 0;
    // Fire-and-forget call.
    virtual void callFuncNoResp(const QString &method, const QString &params) = 0;
    // Starts an asynchronous call and returns its request identifier.
    virtual QString callFuncAsync(const QString &method, const QString &params) = 0;
    // Raw-bytes twin of callFuncAsync; the core copies the bytes.
    virtual QString callFuncComplexAsync(
        const QString &method, const QString &params, const QByteArray &bytes)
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
    RespData<T> callFuncResp(const QString &method, const QString &params,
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
