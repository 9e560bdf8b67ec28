#pragma once

#include "common/Json.h"
#include "common/RecordError.h"
#include "libso/BridgeLog.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

// The result of every core call: code 0 on success, 100000 for the bridge's own failures.
template<typename T> struct RespData
{
    static constexpr int bridgeFailureCode = 100000;

    int code = 0;
    QString message;
    std::optional<T> data;

    bool isSuccess() const { return code == 0; }
    bool hasData() const { return data.has_value(); }

    // Reads an answer envelope. Throws RecordError when "code" is not an integer,
    // "message" is not a text, or the converter rejects the payload. The converter
    // is called only when "data" is present and not null.
    static RespData fromJson(const Json &map, const std::function<T(const Json &)> &converter)
    {
        if (!map.is_object())
            throw RecordError("answer is not a JSON object");
        RespData r;
        if (auto it = map.find("code"); it != map.end() && !it->is_null()) {
            if (!it->is_number_integer())
                throw RecordError("\"code\" is not an integer");
            r.code = it->template get<int>();
        }
        if (auto it = map.find("message"); it != map.end() && !it->is_null()) {
            if (!it->is_string())
                throw RecordError("\"message\" is not a text");
            r.message = QString::fromStdString(it->template get<std::string>());
        }
        if (auto it = map.find("data"); it != map.end() && !it->is_null())
            r.data = converter(*it);
        return r;
    }

    // As fromJson, but an answer that cannot be read becomes a bridge failure with the reason.
    static RespData read(const Json &map, const std::function<T(const Json &)> &converter)
    {
        try {
            return fromJson(map, converter);
        } catch (const std::exception &e) {
            return failure(bridgeFailureCode, QString::fromUtf8(e.what()));
        }
    }

    // Writes {code, message, data} in this order; data is null when absent.
    Json toJson(const std::function<Json(const T &)> &writer) const
    {
        Json j = Json::object();
        j["code"] = code;
        j["message"] = message.toStdString();
        j["data"] = data ? writer(*data) : Json(nullptr);
        return j;
    }

    // What a screen shows for this failed answer: the core's own sentence, else ours. The
    // bridge's texts (a time-out, an exception's words) are for the log, never for the user.
    QString userText(const QString &ours) const
    {
        if (code != bridgeFailureCode && !message.isEmpty())
            return message;
        qCWarning(lcBridge).noquote() << "call failed:" << code << message;
        return ours;
    }

    static RespData failure(int code, const QString &message)
    {
        RespData r;
        r.code = code;
        r.message = message;
        return r;
    }
};

// Converters for the common payload kinds.
namespace RespConvert {
inline Json json(const Json &v)
{
    return v;
}
inline QString text(const Json &v)
{
    if (!v.is_string())
        throw RecordError("payload is not a text");
    return QString::fromStdString(v.get<std::string>());
}
} // namespace RespConvert

// The bridge's own failure answer as a JSON envelope.
inline Json bridgeFailure(const QString &message)
{
    Json j = Json::object();
    j["code"] = RespData<Json>::bridgeFailureCode;
    j["message"] = message.toStdString();
    j["data"] = nullptr;
    return j;
}

// The answer of a synchronous call of the core, or the bridge's failure answer with the
// exception's words when the call throws.
template<typename Call> Json guardedAnswer(Call &&call)
{
    try {
        return call();
    } catch (const std::exception &e) {
        return bridgeFailure(QString::fromUtf8(e.what()));
    }
}
