#pragma once

#include "FakeHandler.h"
#include "libso/HandlerAsync.h"

#include <QHash>
#include <QTimer>

// A fake core for screen states: an in-memory account key-value store, and
// scripted answers by method for synchronous and asynchronous calls. An
// asynchronous answer arrives on the next turn of the event loop, as the
// socket would bring it; a method without a script gets no answer at all.
class ScreenFake : public FakeHandler
{
public:
    using Answer = std::function<Json(const QString &params)>;
    QHash<QString, Answer> sync;
    QHash<QString, Answer> async;
    QHash<QString, Json> kv;
    // When set, every kv write and deletion answers this code.
    int kvWriteCode = 0;

    static Json ok(Json data = nullptr)
    {
        Json j = Json::object();
        j["code"] = 0;
        j["message"] = "";
        j["data"] = std::move(data);
        return j;
    }
    static Json fail(int code, const char *message)
    {
        Json j = Json::object();
        j["code"] = code;
        j["message"] = message;
        j["data"] = nullptr;
        return j;
    }

    ScreenFake()
    {
        onCall = [this](const QString &method, const QString &params) {
            return answerSync(method, params);
        };
        onAsync = [this](const QString &method, const QString &params) {
            const QString id = QStringLiteral("req-%1").arg(++asyncCounter);
            Json answer;
            if (method == QLatin1String("kv.set") || method == QLatin1String("kv.del")) {
                const Json p = Json::parse(params.toStdString());
                if (kvWriteCode == 0) {
                    const QString key = QString::fromStdString(p.value("key", std::string()));
                    if (method == QLatin1String("kv.set"))
                        kv.insert(key, p["value"]);
                    else
                        kv.remove(key);
                    answer = ok();
                } else {
                    answer = fail(kvWriteCode, "store refused");
                }
            } else if (auto it = async.constFind(method); it != async.constEnd()) {
                answer = (*it)(params);
            } else {
                return id;
            }
            QTimer::singleShot(0, [id, answer] {
                Json payload = Json::object();
                payload["request_id"] = id.toStdString();
                payload["result"] = answer;
                HandlerAsync::handleApiResponse(payload);
            });
            return id;
        };
    }

    Json answerSync(const QString &method, const QString &params)
    {
        if (method == QLatin1String("kv.get")) {
            const Json p = Json::parse(params.toStdString());
            const QString key = QString::fromStdString(p.value("key", std::string()));
            return kv.contains(key) ? ok(kv.value(key)) : ok();
        }
        if (method == QLatin1String("kv.getBatch")) {
            const Json p = Json::parse(params.toStdString());
            Json out = Json::object();
            for (const Json &k : p["keys"]) {
                const QString key = QString::fromStdString(k.get<std::string>());
                if (kv.contains(key))
                    out[k.get<std::string>()] = kv.value(key);
            }
            return ok(out);
        }
        if (auto it = sync.constFind(method); it != sync.constEnd())
            return (*it)(params);
        return ok();
    }

    int count(const QString &prefix) const { return int(calls.filter(prefix).size()); }
};
