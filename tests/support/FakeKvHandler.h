#pragma once

#include "FakeHandler.h"
#include "common/RecordError.h"
#include "libso/HandlerAsync.h"

#include <QHash>
#include <QSet>
#include <QTimer>

#include <optional>

// A handler with the two key-value stores of the core inside. "kv.get", "public.kv.get" and
// "kv.getBatch" answer from the maps; writes and deletions ("kv.set", "public.kv.del", ...)
// change them and answer through apiResponse from the event loop, as the core does. Other
// sync methods go to onCall; other async methods answer with onAsyncAnswer's envelope, or
// never when it gives nullopt. A test's onAsync, when set, takes every asynchronous call.
class FakeKvHandler : public FakeHandler
{
public:
    QHash<QString, Json> account;
    QHash<QString, Json> publicStore;
    QHash<QString, qint64> ttls; // the last ttl_seconds written per account key
    QSet<QString> unreadable; // a read of these answers an error code
    QSet<QString> throwingKeys; // a read of these fails in the bridge (BridgeError)
    Json batchAnswer; // when not null, the answer of kv.getBatch
    bool batchThrows = false;
    // The code of every write's answer; a refused write changes nothing.
    int kvWriteCode = 0;
    // False: writes never answer.
    bool kvWritesAnswer = true;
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

    // The answer to a key-value write: a success, or the store's refusal for another code.
    // It carries data that the store has to drop.
    static Json writeAnswer(int code)
    {
        Json answer = envelope(code, Json("dropped"));
        if (code != 0)
            answer["message"] = "store refused";
        return answer;
    }

    // Completes a pending call from the event loop, without naming its method.
    static void answerLater(const QString &requestId, const Json &result)
    {
        answerLater(requestId, QStringLiteral("fake"), result);
    }
    // Completes a pending call from the event loop.
    static void answerLater(const QString &requestId, const QString &service, const Json &result)
    {
        QTimer::singleShot(0, [requestId, service, result] {
            Json payload = Json::object();
            payload["request_id"] = requestId.toStdString();
            payload["service_name"] = service.toStdString();
            payload["result"] = result;
            HandlerAsync::handleApiResponse(payload);
        });
    }

protected:
    Json callText(const QString &method, const QString &params) override
    {
        calls << QStringLiteral("sync ") + method + QStringLiteral(" ") + params;
        if (method == QLatin1String("kv.getBatch"))
            return batch(params);
        if (method == QLatin1String("kv.get") || method == QLatin1String("public.kv.get")) {
            const QString key = keyOf(params);
            if (throwingKeys.contains(key))
                throw BridgeError("bridge down");
            if (unreadable.contains(key)) {
                Json refused = envelope(1);
                refused["data"] = "ignored"; // a failed read's data means nothing
                return refused;
            }
            const auto &store = method == QLatin1String("kv.get") ? account : publicStore;
            if (const auto it = store.constFind(key); it != store.constEnd())
                return envelope(0, *it);
            return envelope(0);
        }
        return onCall(method, params);
    }

    QString callTextAsync(const QString &method, const QString &params) override
    {
        calls << QStringLiteral("async ") + method + QStringLiteral(" ") + params;
        return onAsync ? onAsync(method, params) : answerAsync(method, params);
    }

public:
    // The handling of an asynchronous call by the stores and onAsyncAnswer, without its record:
    // a test's onAsync may hold some calls and hand the others on to it.
    QString answerAsync(const QString &method, const QString &params)
    {
        const QString id = QStringLiteral("req-%1").arg(++asyncCounter);
        const bool accountStore = method.startsWith(QLatin1String("kv."));
        const bool publicKv = method.startsWith(QLatin1String("public.kv."));
        if (accountStore || publicKv) {
            write(accountStore ? account : publicStore, accountStore, method, params);
            if (kvWritesAnswer)
                answerLater(id, method, writeAnswer(kvWriteCode));
            return id;
        }
        if (const auto answer = onAsyncAnswer(method, params))
            answerLater(id, method, *answer);
        return id;
    }

private:
    Json batch(const QString &params) const
    {
        if (batchThrows)
            throw BridgeError("bridge down");
        if (!batchAnswer.is_null())
            return batchAnswer;
        Json data = Json::object();
        const Json request = Json::parse(params.toStdString(), nullptr, false);
        if (request.is_object() && request.contains("keys") && request["keys"].is_array()) {
            for (const Json &k : request["keys"]) {
                if (!k.is_string())
                    continue;
                const QString key = QString::fromStdString(k.get<std::string>());
                if (const auto it = account.constFind(key); it != account.constEnd())
                    data[k.get<std::string>()] = *it;
            }
        }
        return envelope(0, data);
    }

    void write(QHash<QString, Json> &store, bool accountStore, const QString &method,
        const QString &params)
    {
        const Json p = Json::parse(params.toStdString(), nullptr, false);
        const QString key = keyOf(params);
        if (method.endsWith(QLatin1String(".set"))) {
            writes << QStringLiteral("set ") + key;
            if (kvWriteCode != 0 || !p.is_object())
                return;
            store.insert(key, p.value("value", Json()));
            if (accountStore && p.contains("ttl_seconds") && p["ttl_seconds"].is_number_integer())
                ttls.insert(key, p["ttl_seconds"].get<qint64>());
        } else if (method.endsWith(QLatin1String(".del"))) {
            writes << QStringLiteral("del ") + key;
            if (kvWriteCode == 0)
                store.remove(key);
        }
    }

    static QString keyOf(const QString &params)
    {
        const Json p = Json::parse(params.toStdString(), nullptr, false);
        if (!p.is_object() || !p.contains("key") || !p["key"].is_string())
            return {};
        return QString::fromStdString(p["key"].get<std::string>());
    }
};
