#pragma once

#include "common/Json.h"
#include "libso/CoreText.h"
#include "libso/RespData.h"

#include <QByteArrayView>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <string_view>

// Asynchronous core calls: the request identifier from the core is parked in a
// pending table until its apiResponse frame arrives (the event socket hands it
// here) or the time-out passes. Every outcome is a JSON answer object; the
// waiting never throws. The call starts before these functions return, so the
// parameters need to live only for the call expression.
//
// An answer longer than an event frame comes back as the core's 413 refusal;
// when the method table gives the method a sync call, the same call is made
// again through it on a worker thread and its answer is this call's answer,
// still within the first time-out. Raw-bytes calls keep the refusal.
class HandlerAsync
{
public:
    // Time-out when the caller gives none: 15 s for methods containing "http."
    // or "net.", else 5 s.
    static std::chrono::milliseconds timeoutFor(
        const QString &method, std::optional<int> timeoutSeconds = {});
    static std::chrono::milliseconds timeoutFor(
        std::string_view method, std::optional<int> timeoutSeconds = {});

    static QCoro::Task<Json> callAsync(
        const QString &method, const CoreText &params, std::optional<int> timeoutSeconds = {});
    static QCoro::Task<Json> callComplexAsync(
        const QString &method, const CoreText &params, QByteArrayView bytes);
    // The same for a method named by the method table: a UTF-8 name that lives for the program.
    static QCoro::Task<Json> callAsync(
        const char *method, const CoreText &params, std::optional<int> timeoutSeconds = {});
    static QCoro::Task<Json> callComplexAsync(
        const char *method, const CoreText &params, QByteArrayView bytes);

    // Await these: they rethrow RecordError from RespData::fromJson.
    template<typename T>
    static QCoro::Task<RespData<T>> callAsyncResp(const char *method, const CoreText &params,
        std::function<T(const Json &)> converter, std::optional<int> timeoutSeconds = {})
    {
        return readAnswer<T>(callAsync(method, params, timeoutSeconds), std::move(converter));
    }
    template<typename T>
    static QCoro::Task<RespData<T>> callComplexAsyncResp(const QString &method,
        const CoreText &params, QByteArrayView bytes, std::function<T(const Json &)> converter)
    {
        return readAnswer<T>(callComplexAsync(method, params, bytes), std::move(converter));
    }

    // Completes the pending call named by an apiResponse payload; an answer for no waiting
    // call is dropped with a diagnostic line.
    static void handleApiResponse(Json payload);

    // Number of calls waiting (tests and diagnostics).
    static int pendingCount();
    // Scales every time-out (tests); 1.0 by default.
    static void setTimeoutScale(double scale);

private:
    template<typename T>
    static QCoro::Task<RespData<T>> readAnswer(
        QCoro::Task<Json> call, std::function<T(const Json &)> converter)
    {
        const Json answer = co_await call;
        co_return RespData<T>::fromJson(answer, converter);
    }
};
