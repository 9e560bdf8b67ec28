#pragma once

#include "common/Json.h"
#include "libso/RespData.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// Asynchronous core calls: the request identifier from the core is parked in a
// pending table until its apiResponse event arrives or the time-out passes.
// Every outcome is a JSON answer object; the waiting never throws.
class HandlerAsync
{
public:
    // Time-out when the caller gives none: 15 s for methods containing "http."
    // or "net.", else 5 s.
    static std::chrono::milliseconds timeoutFor(
        const QString &method, std::optional<int> timeoutSeconds = {});

    static QCoro::Task<Json> callAsync(
        QString method, QString params, std::optional<int> timeoutSeconds = {});
    static QCoro::Task<Json> callComplexAsync(QString method, QString params, QByteArray bytes);

    // Await these: they rethrow RecordError from RespData::fromJson.
    template<typename T>
    static QCoro::Task<RespData<T>> callAsyncResp(QString method, QString params,
        std::function<T(const Json &)> converter, std::optional<int> timeoutSeconds = {})
    {
        const Json answer
            = co_await callAsync(std::move(method), std::move(params), timeoutSeconds);
        co_return RespData<T>::fromJson(answer, converter);
    }
    template<typename T>
    static QCoro::Task<RespData<T>> callComplexAsyncResp(
        QString method, QString params, QByteArray bytes, std::function<T(const Json &)> converter)
    {
        const Json answer
            = co_await callComplexAsync(std::move(method), std::move(params), std::move(bytes));
        co_return RespData<T>::fromJson(answer, converter);
    }

    // Completes the pending call named by an apiResponse payload.
    static void handleApiResponse(Json payload);

    // Number of calls waiting (tests and diagnostics).
    static int pendingCount();
    // Scales every time-out (tests); 1.0 by default.
    static void setTimeoutScale(double scale);
};
