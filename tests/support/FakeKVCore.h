/*
 * Synchronous reads in callFunc answer from the account or publicStore map, chosen by a "public."
 * method prefix. kv.getBatch reads only account, unless batchAnswer or batchThrows overrides it.
 * Asynchronous calls apply ".set" and ".del" to the same maps at once, then queue an answer on a
 * zero-delay timer. That answer reaches HandlerAsync::handleApiResponse under the id that was
 * returned. The answers arrive only while an event loop runs. Every call is appended to calls as
 * "<method> <params>".
 */
#pragma once

#include "common/RecordError.h"
#include "libso/Handler.h"
#include "libso/HandlerAsync.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>

// A Handler that keeps the two key-value stores in memory, records every call
// and answers asynchronous calls through HandlerAsync from the event loop.
class FakeKVCore : public Handler
{
public:
    QHash<QString, Json> account;
    QHash<QString, Json> publicStore;
    QHash<QString, qint64> ttls; // last ttl_seconds per account key
    QStringList calls; // "<method> <params>"

    QSet<QString> failingKeys; // get answers code 1
    QSet<QString> throwingKeys; // get throws BridgeError
    Json batchAnswer; // when not null, the answer of kv.getBatch
    bool batchThrows = false;
    bool answerAsync = true; // false: asynchronous calls never answer
    int asyncCode = 0;

    // The method is the first space-separated part and the rest is returned. For example, "kv.get
    // {\"key\":\"a\"}" yields {"key":"a"} for "kv.get".
    QStringList callsOf(const QString &method) const
    {
        QStringList out;
        for (const QString &c : calls) {
            if (c.section(u' ', 0, 0) == method)
                out << c.section(u' ', 1);
        }
        return out;
    }

    Json callFunc(const QString &method, const QString &params) override
    {
        calls << method + u' ' + params;
        // batchThrows is checked before batchAnswer. Requested keys that account lacks are left
        // out of data.
        if (method == QLatin1String("kv.getBatch")) {
            if (batchThrows)
                throw BridgeError("bridge down");
            if (!batchAnswer.is_null())
                return batchAnswer;
            Json data = Json::object();
            const Json request = Json::parse(params.toStdString());
            for (const Json &k : request["keys"]) {
                const QString key = QString::fromStdString(k.get<std::string>());
                if (account.contains(key))
                    data[k.get<std::string>()] = account.value(key);
            }
            return Json {{"code", 0}, {"data", data}};
        }
        const QString key = keyOf(params);
        // A key in both throwingKeys and failingKeys throws, because the throw is checked first.
        if (throwingKeys.contains(key))
            throw BridgeError("bridge down");
        if (failingKeys.contains(key))
            return Json {{"code", 1}, {"message", "failed"}, {"data", "ignored"}};
        // Any method without the "public." prefix reads the account store. A missing key answers
        // code 0 with no data.
        const auto &store = method.startsWith(QLatin1String("public.")) ? publicStore : account;
        if (!store.contains(key))
            return Json {{"code", 0}, {"message", ""}};
        return Json {{"code", 0}, {"data", store.value(key)}};
    }

    void callFuncNoResp(const QString &method, const QString &params) override
    {
        calls << method + u' ' + params;
    }

    QString callFuncAsync(const QString &method, const QString &params) override
    {
        calls << method + u' ' + params;
        const bool pub = method.startsWith(QLatin1String("public."));
        auto &store = pub ? publicStore : account;
        // The map changes when the call is made, before the answer and whatever asyncCode is.
        if (method.endsWith(QLatin1String(".set"))) {
            const Json p = Json::parse(params.toStdString());
            const QString key = QString::fromStdString(p["key"].get<std::string>());
            store.insert(key, p["value"]);
            // ttls records account writes only.
            if (!pub)
                ttls.insert(key, p["ttl_seconds"].get<qint64>());
        } else if (method.endsWith(QLatin1String(".del"))) {
            store.remove(keyOf(params));
        }
        // Ids count up from kv-1, one per asynchronous call, including calls that are never
        // answered.
        const QString id = QStringLiteral("kv-%1").arg(++_counter);
        if (answerAsync) {
            Json result = {
                {"code", asyncCode}, {"message", asyncCode ? "refused" : ""}, {"data", "dropped"}};
            // The lambda copies id, method and result, so it outlives this call. It runs on the
            // event loop's next pass.
            QTimer::singleShot(0, [id, method, result] {
                HandlerAsync::handleApiResponse(Json {{"request_id", id.toStdString()},
                    {"service_name", method.toStdString()}, {"result", result}});
            });
        }
        return id;
    }

    // The bytes are ignored, so a complex call acts as a plain asynchronous one.
    QString callFuncComplexAsync(
        const QString &method, const QString &params, const QByteArray &) override
    {
        return callFuncAsync(method, params);
    }
    Json initPublic() override { return Json::object(); }
    bool initLib(const QString &) override { return true; }
    RespData<QString> registerAndInit(const std::map<QString, QString> &) override { return {}; }

private:
    static QString keyOf(const QString &params)
    {
        // Parsing without exceptions means that non-JSON params, or an object without "key", give
        // an empty key.
        const Json p = Json::parse(params.toStdString(), nullptr, false);
        if (!p.is_object() || !p.contains("key"))
            return QString();
        return QString::fromStdString(p["key"].get<std::string>());
    }
    int _counter = 0;
};
