#pragma once

// A handler in front of another (the local core's, say) that counts the methods the client asks
// for, by name: what a screen reads, told without a scripted core.

#include "libso/Handler.h"

#include <QHash>
#include <QString>

// The handler the client calls through, counting the methods it is asked for.
class CountingHandler : public Handler
{
public:
    explicit CountingHandler(Handler &inner) : _inner(inner) { }
    QHash<QString, int> counts;

    int of(const char *method) const { return counts.value(QString::fromLatin1(method)); }
    Json callFunc(const CoreText &method, const CoreText &params) override
    {
        note(method);
        return _inner.callFunc(method, params);
    }
    void callFuncNoResp(const CoreText &method, const CoreText &params) override
    {
        note(method);
        _inner.callFuncNoResp(method, params);
    }
    std::string callFuncAsync(const CoreText &method, const CoreText &params) override
    {
        note(method);
        return _inner.callFuncAsync(method, params);
    }
    std::string callFuncComplexAsync(
        const CoreText &method, const CoreText &params, QByteArrayView bytes) override
    {
        note(method);
        return _inner.callFuncComplexAsync(method, params, bytes);
    }
    Json initPublic() override { return _inner.initPublic(); }
    bool initLib(const QString &identity) override { return _inner.initLib(identity); }
    RespData<QString> registerAndInit(const std::map<QString, QString> &args) override
    {
        return _inner.registerAndInit(args);
    }

private:
    void note(const CoreText &method) { ++counts[method.toString()]; }
    Handler &_inner;
};
