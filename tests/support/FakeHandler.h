#pragma once

#include "libso/Handler.h"

#include <QStringList>

#include <functional>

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
    QStringList callsOf(const QString &method) const
    {
        QStringList out;
        for (const QString &c : calls) {
            if (c.section(u' ', 1, 1) == method)
                out << c.section(u' ', 2);
        }
        return out;
    }

    Json callFunc(const QString &method, const QString &params) override
    {
        calls << QStringLiteral("sync ") + method + QStringLiteral(" ") + params;
        return onCall(method, params);
    }
    void callFuncNoResp(const QString &method, const QString &params) override
    {
        calls << QStringLiteral("noresp ") + method + QStringLiteral(" ") + params;
    }
    QString callFuncAsync(const QString &method, const QString &params) override
    {
        calls << QStringLiteral("async ") + method + QStringLiteral(" ") + params;
        if (onAsync)
            return onAsync(method, params);
        return QStringLiteral("req-%1").arg(++asyncCounter);
    }
    QString callFuncComplexAsync(
        const QString &method, const QString &params, const QByteArray &bytes) override
    {
        calls << QStringLiteral("complex %1 %2 %3").arg(method, params).arg(bytes.size());
        if (onAsync)
            return onAsync(method, params);
        return QStringLiteral("req-%1").arg(++asyncCounter);
    }
    Json initPublic() override { return Json::object(); }
    bool initLib(const QString &) override { return true; }
    RespData<QString> registerAndInit(const std::map<QString, QString> &) override { return {}; }
};
