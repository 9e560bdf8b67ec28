#pragma once

#include "FakeHandler.h"
#include "common/RecordError.h"
#include "libso/HandlerAsync.h"

#include <QHash>
#include <QSet>
#include <QTimer>

#include <optional>

// A handler with the two key-value stores of the core inside. Reads (M::Kv::get,
// M::PublicKv::get, M::Kv::getBatch) answer from the maps; writes and deletions change them and
// answer through apiResponse from the event loop, as the core does. Other
// sync methods answer from syncAnswers, else go to onCall; other async methods answer with
// onAsyncAnswer's envelope, or never when it gives nullopt. A test's onAsync, when set, takes
// every asynchronous call. With autoAnswer off, asynchronous calls wait in pending until the
// test answers them (answer, answerFirst); a held write changes its store when it is answered.
class FakeKvHandler : public FakeHandler
{
public:
    struct Pending
    {
        QString id;
        QString method;
        QString params;
    };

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
    // Answers of synchronous methods, by method (before onCall).
    QHash<QString, Json> syncAnswers;
    // Writes of these keys, and calls of these asynchronous methods, answer failureCode with
    // failureMessage; a refused write changes nothing.
    QSet<QString> failingKeys;
    QSet<QString> failingMethods;
    int failureCode = 7;
    std::string failureMessage = "disk full";
    bool autoAnswer = true;
    QList<Pending> pending;
    QStringList answered; // methods in the order their answers were given

    // Answers one waiting call now. The id is taken by value: it may name an entry of pending,
    // which this removes.
    void answer(QString id)
    {
        for (qsizetype i = 0; i < pending.size(); ++i) {
            if (pending.at(i).id != id)
                continue;
            const Pending call = pending.takeAt(i);
            if (const auto result = settle(call.method, call.params)) {
                answered << call.method;
                HandlerAsync::handleApiResponse(apiResponse(call.id, call.method, *result));
            }
            return;
        }
    }
    void answerFirst()
    {
        if (!pending.isEmpty())
            answer(pending.first().id);
    }

    // The parameters of the asynchronous calls of one method so far, in order.
    QStringList asyncCalls(const quillmere::MethodSpec &method) const
    {
        const QString prefix = recordedCall("async", method, QString());
        QStringList out;
        for (const QString &c : calls) {
            if (c.startsWith(prefix))
                out << c.mid(prefix.size());
        }
        return out;
    }
    // The values written to one key through one method (M::Kv::set, M::PublicKv::set), in order.
    QList<Json> writtenValues(const quillmere::MethodSpec &method, const QString &key) const
    {
        QList<Json> out;
        for (const QString &c : asyncCalls(method)) {
            const Json p = Json::parse(c.toStdString(), nullptr, false);
            if (p.is_object() && p.value("key", std::string()) == key.toStdString())
                out << p["value"];
        }
        return out;
    }
    // The keys written through one method, in order.
    QStringList writtenKeys(const quillmere::MethodSpec &method) const
    {
        QStringList out;
        for (const QString &c : asyncCalls(method)) {
            const Json p = Json::parse(c.toStdString(), nullptr, false);
            out << (p.is_object() ? QString::fromStdString(p.value("key", std::string()))
                                  : QString());
        }
        return out;
    }

    // Back to an empty fake with the default answers (the scripts stay).
    void reset()
    {
        account.clear();
        publicStore.clear();
        ttls.clear();
        syncAnswers.clear();
        failingKeys.clear();
        failingMethods.clear();
        failureCode = 7;
        failureMessage = "disk full";
        autoAnswer = true;
        kvWriteCode = 0;
        kvWritesAnswer = true;
        pending.clear();
        answered.clear();
        writes.clear();
        calls.clear();
    }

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
        const Json payload = apiResponse(requestId, service, result);
        QTimer::singleShot(0, [payload] { HandlerAsync::handleApiResponse(payload); });
    }
    static Json apiResponse(const QString &requestId, const QString &service, const Json &result)
    {
        Json payload = Json::object();
        payload["request_id"] = requestId.toStdString();
        payload["service_name"] = service.toStdString();
        payload["result"] = result;
        return payload;
    }

protected:
    Json callText(const QString &method, const QString &params) override
    {
        calls << QStringLiteral("sync ") + method + u' ' + params;
        if (isMethod(method, M::Kv::getBatch))
            return batch(params);
        if (isMethod(method, M::Kv::get) || isMethod(method, M::PublicKv::get)) {
            const QString key = keyOf(params);
            if (throwingKeys.contains(key))
                throw BridgeError("bridge down");
            if (unreadable.contains(key)) {
                Json refused = envelope(1);
                refused["data"] = "ignored"; // a failed read's data means nothing
                return refused;
            }
            const auto &store = isMethod(method, M::Kv::get) ? account : publicStore;
            if (const auto it = store.constFind(key); it != store.constEnd())
                return envelope(0, *it);
            return envelope(0);
        }
        if (const auto it = syncAnswers.constFind(method); it != syncAnswers.constEnd())
            return *it;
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
        if (!autoAnswer) {
            pending << Pending {id, method, params};
            return id;
        }
        if (const auto result = settle(method, params)) {
            answered << method;
            answerLater(id, method, *result);
        }
        return id;
    }

private:
    // Carries out a call as it is answered: a key-value write changes its store unless it is
    // refused. The answer, or nullopt for none.
    std::optional<Json> settle(const QString &method, const QString &params)
    {
        const bool accountStore = isInFamily(method, "Kv");
        const bool publicKv = isInFamily(method, "PublicKv");
        const bool fails = failingMethods.contains(method)
            || ((accountStore || publicKv) && failingKeys.contains(keyOf(params)));
        Json failure = envelope(failureCode);
        failure["message"] = failureMessage;
        if (accountStore || publicKv) {
            write(accountStore ? account : publicStore, accountStore, method, params,
                fails ? failureCode : kvWriteCode);
            if (!kvWritesAnswer)
                return std::nullopt;
            return fails ? failure : writeAnswer(kvWriteCode);
        }
        if (fails)
            return failure;
        return onAsyncAnswer(method, params);
    }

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
        const QString &params, int code)
    {
        const Json p = Json::parse(params.toStdString(), nullptr, false);
        const QString key = keyOf(params);
        if (isMethod(method, M::Kv::set) || isMethod(method, M::PublicKv::set)) {
            writes << QStringLiteral("set ") + key;
            if (code != 0 || !p.is_object())
                return;
            store.insert(key, p.value("value", Json()));
            if (accountStore && p.contains("ttl_seconds") && p["ttl_seconds"].is_number_integer())
                ttls.insert(key, p["ttl_seconds"].get<qint64>());
        } else if (isMethod(method, M::Kv::del) || isMethod(method, M::PublicKv::del)) {
            writes << QStringLiteral("del ") + key;
            if (code == 0)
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
