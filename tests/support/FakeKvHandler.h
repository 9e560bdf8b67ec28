#pragma once

#include "FakeHandler.h"
#include "libso/HandlerAsync.h"

#include <QHash>
#include <QSet>
#include <QTimer>

#include <optional>

// A handler with the two key-value stores inside: "kv.*" and "public.kv.*"
// reads answer from the maps, writes and deletions change them and answer
// through apiResponse from the event loop, as the core does. Keys listed in
// unreadable answer an error code. Other sync methods go to onCall; other async
// methods answer with onAsyncAnswer's envelope, or never when it gives nullopt.
class FakeKvHandler : public FakeHandler
{
public:
    QHash<QString, Json> account;
    QHash<QString, Json> publicStore;
    QSet<QString> unreadable;
    // "set pinHash", "del duressPin", ... in the order the writes arrived.
    QStringList writes;
    std::function<std::optional<Json>(const QString &, const QString &)> onAsyncAnswer
        = [](const QString &, const QString &) { return std::optional<Json>(); };

    static Json envelope(int code, std::optional<Json> data = std::nullopt)
    {
        Json j = Json::object();
        j["code"] = code;
        j["message"] = code == 0 ? "" : "failed";
        if (data)
            j["data"] = *data;
        return j;
    }

    // Completes a pending call from the event loop.
    static void answerLater(const QString &requestId, const Json &result)
    {
        QTimer::singleShot(0, [requestId, result] {
            Json payload = Json::object();
            payload["request_id"] = requestId.toStdString();
            payload["service_name"] = "fake";
            payload["result"] = result;
            HandlerAsync::handleApiResponse(payload);
        });
    }

    Json callFunc(const QString &method, const QString &params) override
    {
        calls << QStringLiteral("sync ") + method + QStringLiteral(" ") + params;
        if (method == QLatin1String("kv.get") || method == QLatin1String("public.kv.get")) {
            const QString key = keyOf(params);
            if (unreadable.contains(key))
                return envelope(1);
            const auto &store = method == QLatin1String("kv.get") ? account : publicStore;
            if (const auto it = store.constFind(key); it != store.constEnd())
                return envelope(0, *it);
            return envelope(0);
        }
        return onCall(method, params);
    }

    QString callFuncAsync(const QString &method, const QString &params) override
    {
        calls << QStringLiteral("async ") + method + QStringLiteral(" ") + params;
        const QString id = QStringLiteral("req-%1").arg(++asyncCounter);
        const bool accountStore = method.startsWith(QLatin1String("kv."));
        const bool publicKv = method.startsWith(QLatin1String("public.kv."));
        if (accountStore || publicKv) {
            auto &store = accountStore ? account : publicStore;
            const Json p = Json::parse(params.toStdString());
            const QString key = QString::fromStdString(p.value("key", std::string()));
            if (method.endsWith(QLatin1String(".set"))) {
                store.insert(key, p["value"]);
                writes << QStringLiteral("set ") + key;
            } else if (method.endsWith(QLatin1String(".del"))) {
                store.remove(key);
                writes << QStringLiteral("del ") + key;
            }
            answerLater(id, envelope(0));
            return id;
        }
        if (const auto answer = onAsyncAnswer(method, params))
            answerLater(id, *answer);
        return id;
    }

private:
    static QString keyOf(const QString &params)
    {
        const Json p = Json::parse(params.toStdString(), nullptr, false);
        if (!p.is_object() || !p.contains("key") || !p["key"].is_string())
            return {};
        return QString::fromStdString(p["key"].get<std::string>());
    }
};
