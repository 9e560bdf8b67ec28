#pragma once

#include "TestMethods.h"
#include "libso/Handler.h"

#include <QStringList>

#include <functional>

// A call as FakeHandler::calls records it: "<kind> <method>", then " <params>" when given.
inline QString recordedCall(const char *kind, const quillmere::MethodSpec &method)
{
    return QString::fromLatin1(kind) + u' ' + nameOf(method);
}
inline QString recordedCall(
    const char *kind, const quillmere::MethodSpec &method, const QString &params)
{
    return recordedCall(kind, method) + u' ' + params;
}

// A Handler that records calls and answers from scripts set by the test.
class FakeHandler : public Handler
{
public:
    std::function<Json(const QString &, const QString &)> onCall
        = [](const QString &, const QString &) { return Json::object(); };
    std::function<QString(const QString &, const QString &)> onAsync;
    // "sync <method> <params>", "async ...", "noresp ...", "complex <method> <params> <bytes>".
    QStringList calls;
    int asyncCounter = 0;

    // The parameters of every call of one method, of any kind, in their order.
    QStringList callsOf(const quillmere::MethodSpec &method) const
    {
        QStringList out;
        for (const QString &c : calls) {
            if (c.section(u' ', 1, 1) == QLatin1String(method.name))
                out << c.section(u' ', 2);
        }
        return out;
    }

    Json callFunc(const CoreText &method, const CoreText &params) override
    {
        return callText(method.toString(), params.toString());
    }
    void callFuncNoResp(const CoreText &method, const CoreText &params) override
    {
        calls << QStringLiteral("noresp ") + method.toString() + QStringLiteral(" ")
                + params.toString();
    }
    std::string callFuncAsync(const CoreText &method, const CoreText &params) override
    {
        return callTextAsync(method.toString(), params.toString()).toStdString();
    }
    std::string callFuncComplexAsync(
        const CoreText &method, const CoreText &params, QByteArrayView bytes) override
    {
        const QString m = method.toString();
        const QString p = params.toString();
        calls << QStringLiteral("complex %1 %2 %3").arg(m, p).arg(bytes.size());
        if (onAsync)
            return onAsync(m, p).toStdString();
        return QStringLiteral("req-%1").arg(++asyncCounter).toStdString();
    }

protected:
    // The calls as texts, for fakes built on this one.
    virtual Json callText(const QString &method, const QString &params)
    {
        calls << QStringLiteral("sync ") + method + QStringLiteral(" ") + params;
        return onCall(method, params);
    }
    virtual QString callTextAsync(const QString &method, const QString &params)
    {
        calls << QStringLiteral("async ") + method + QStringLiteral(" ") + params;
        if (onAsync)
            return onAsync(method, params);
        return QStringLiteral("req-%1").arg(++asyncCounter);
    }

public:
    Json initPublic() override { return Json::object(); }
    bool initLib(const QString &) override { return true; }
    RespData<QString> registerAndInit(const std::map<QString, QString> &) override { return {}; }
};
