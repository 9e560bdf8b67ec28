#include "libso/HandlerAsync.h"
#include "common/FixedTexts.h"
#include "libso/PendingCalls.h"

#include "libso/BridgeLog.h"
#include "libso/Handler.h"

#include "quillmere_methods.h"

#include <QFutureWatcher>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorosignal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace {

// A one-shot answer slot: completed at most once, by the answer or the time-out.
class PendingSlot : public QObject, public std::enable_shared_from_this<PendingSlot>
{
    Q_OBJECT
public:
    bool completed = false;
    bool timedOut = false;
    Json value;

    void complete(Json answer)
    {
        if (completed || timedOut)
            return;
        completed = true;
        value = std::move(answer);
        wakeWaiter();
    }
    // Waits again, for the same call's answer by another way; the time-out still runs.
    void reopen()
    {
        completed = false;
        value = Json();
    }
    void expire()
    {
        if (completed || timedOut)
            return;
        timedOut = true;
        wakeWaiter();
    }

signals:
    void finished();

private:
    // The waiter resumes from the event loop, never inside the emitter's own
    // call; the slot stays alive until the emission has returned.
    void wakeWaiter()
    {
        QTimer::singleShot(0, [self = shared_from_this()] { emit self->finished(); });
    }
};

// Keyed by the request identifier as the core wrote it (UTF-8).
std::unordered_map<std::string, std::shared_ptr<PendingSlot>> &pendingRequests()
{
    static std::unordered_map<std::string, std::shared_ptr<PendingSlot>> table;
    return table;
}

// Every slot whose waiter is suspended, those that a reused request identifier pushed out
// of the table included.
QSet<PendingSlot *> &waitingSlots()
{
    static QSet<PendingSlot *> slotSet;
    return slotSet;
}

// Keeps a slot in waitingSlots for as long as its waiter's frame holds it.
struct WaitingEntry
{
    PendingSlot *slot;
    explicit WaitingEntry(PendingSlot *s) : slot(s) { waitingSlots().insert(s); }
    ~WaitingEntry() { waitingSlots().remove(slot); }
    WaitingEntry(const WaitingEntry &) = delete;
    WaitingEntry &operator=(const WaitingEntry &) = delete;
};

double timeoutScale = 1.0;

// Removes the entry only while it still holds this call's slot.
void removeOwnEntry(const std::string &id, const std::shared_ptr<PendingSlot> &slot)
{
    auto &table = pendingRequests();
    const auto it = table.find(id);
    if (it != table.end() && it->second == slot)
        table.erase(it);
}

QString internalError(const std::exception &e)
{
    return FixedTexts::internalError(QString::fromUtf8(e.what()));
}

// A method's name for the diagnostic line of a time-out: the caller's text, or a name of the
// method table, which lives for the program.
struct MethodName
{
    QString text;
    const char *tableName = nullptr;
};

// The same call again through the synchronous entry point, for an answer that the event socket
// could not carry: the method, its parameters and the handler of the first start.
struct SyncRetry
{
    Handler *target;
    std::string method;
    std::string params;
};

// The core's refusal of a result longer than one event frame.
bool tooLargeForTheSocket(const Json &answer)
{
    if (!answer.is_object())
        return false;
    const auto code = answer.find("code");
    const auto message = answer.find("message");
    return code != answer.end() && code->is_number_integer() && code->get<int>() == 413
        && message != answer.end() && message->is_string()
        && message->get_ref<const std::string &>().starts_with(
            "result too large for the event socket");
}

// The answer of a synchronous call, made off the caller's thread; a bridge failure is kept as
// its text and turned into an answer on the caller's thread.
struct SyncAnswer
{
    Json answer;
    std::string failure;
};

SyncAnswer callSync(const SyncRetry &retry)
{
    try {
        return {retry.target->callFunc(CoreText(retry.method), CoreText(retry.params)), {}};
    } catch (const std::exception &e) {
        return {Json(), e.what()};
    } catch (...) {
        return {Json(), "unknown error"};
    }
}

QCoro::Task<Json> waitForAnswer(std::string id, std::chrono::milliseconds timeout, QString method,
    const char *tableMethod, bool logTimeout, std::optional<SyncRetry> retry)
{
    auto slot = std::make_shared<PendingSlot>();
    // Stored before the thread yields: an apiResponse can never arrive before its slot.
    pendingRequests().insert_or_assign(id, slot);
    const WaitingEntry waiting(slot.get());

    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, slot.get(), [s = slot.get()] { s->expire(); });
    timer.start(
        std::chrono::milliseconds(qMax<qint64>(1, qint64(double(timeout.count()) * timeoutScale))));

    co_await qCoro(slot.get(), &PendingSlot::finished);

    // Declared here so that a time-out during the synchronous call drops its answer: the
    // watcher goes with this frame, the call finishes on its worker and is forgotten.
    QFutureWatcher<SyncAnswer> syncCall;
    if (slot->completed && retry && tooLargeForTheSocket(slot->value)) {
        qCDebug(lcBridge).noquote() << "Answer too large for the event socket, calling again:"
                                    << QString::fromStdString(retry->method);
        slot->reopen();
        QObject::connect(&syncCall, &QFutureWatcher<SyncAnswer>::finished, slot.get(),
            [s = slot.get(), &syncCall] {
                SyncAnswer result = syncCall.result();
                if (result.failure.empty()) {
                    s->complete(std::move(result.answer));
                    return;
                }
                const QString failure
                    = FixedTexts::internalError(QString::fromStdString(result.failure));
                qCDebug(lcBridge).noquote() << failure;
                s->complete(bridgeFailure(failure));
            });
        syncCall.setFuture(QtConcurrent::run(
            QThreadPool::globalInstance(), [r = std::move(*retry)] { return callSync(r); }));
        co_await qCoro(slot.get(), &PendingSlot::finished);
    }

    if (slot->completed)
        co_return std::move(slot->value);
    if (logTimeout)
        qCDebug(lcBridge).noquote()
            << "Service timeout" << (tableMethod ? QString::fromUtf8(tableMethod) : method);
    removeOwnEntry(id, slot);
    co_return bridgeFailure(FixedTexts::serviceTimeout());
}

} // namespace

std::chrono::milliseconds HandlerAsync::timeoutFor(
    const QString &method, std::optional<int> timeoutSeconds)
{
    const QByteArray name = method.toUtf8();
    return timeoutFor(std::string_view(name.constData(), size_t(name.size())), timeoutSeconds);
}

std::chrono::milliseconds HandlerAsync::timeoutFor(
    std::string_view method, std::optional<int> timeoutSeconds)
{
    using namespace std::chrono;
    if (timeoutSeconds)
        return seconds(*timeoutSeconds);
    if (method.find("http.") != std::string_view::npos || method.find("net.") != std::string_view::npos)
        return seconds(15);
    return seconds(5);
}

namespace {

QCoro::Task<Json> answered(Json answer)
{
    co_return answer;
}

// The row of the method table named method, or none.
const quillmere::MethodSpec *tableRow(std::string_view method)
{
    for (const quillmere::MethodSpec *spec : quillmere::methods::all) {
        if (method == spec->name)
            return spec;
    }
    return nullptr;
}

// What a call needs kept for a second try through the synchronous entry point: only a method
// with a sync call and an answer that can be long.
std::optional<SyncRetry> syncRetryFor(const char *method, const CoreText &params)
{
    const quillmere::MethodSpec *spec = tableRow(method);
    if (!spec || !spec->allows(quillmere::Sync) || std::string_view(spec->answer) == "-")
        return std::nullopt;
    return SyncRetry {&handler(), spec->name, params.data()};
}

// Starts a call now and waits for its answer; a failed start is an internal-error answer.
template<typename Start>
QCoro::Task<Json> startAndWait(Start &&start, MethodName method, std::chrono::milliseconds timeout,
    bool logTimeout, std::optional<SyncRetry> retry = std::nullopt)
{
    std::string id;
    try {
        id = start();
        // An empty identifier would share one slot among unrelated calls.
        if (id.empty())
            throw BridgeError("the core returned an empty request identifier");
    } catch (const std::exception &e) {
        qCDebug(lcBridge).noquote() << internalError(e);
        return answered(bridgeFailure(internalError(e)));
    }
    return waitForAnswer(std::move(id), timeout, std::move(method.text), method.tableName,
        logTimeout, std::move(retry));
}

} // namespace

QCoro::Task<Json> HandlerAsync::callAsync(
    const QString &method, const CoreText &params, std::optional<int> timeoutSeconds)
{
    const CoreText name(method);
    return startAndWait([&] { return handler().callFuncAsync(name, params); }, MethodName {method},
        timeoutFor(method, timeoutSeconds), true, syncRetryFor(name.data(), params));
}

QCoro::Task<Json> HandlerAsync::callAsync(
    const char *method, const CoreText &params, std::optional<int> timeoutSeconds)
{
    const CoreText name(method);
    return startAndWait([&] { return handler().callFuncAsync(name, params); },
        MethodName {QString(), method}, timeoutFor(std::string_view(method), timeoutSeconds), true,
        syncRetryFor(method, params));
}

QCoro::Task<Json> HandlerAsync::callComplexAsync(
    const char *method, const CoreText &params, QByteArrayView bytes)
{
    const CoreText name(method);
    return startAndWait([&] { return handler().callFuncComplexAsync(name, params, bytes); },
        MethodName {QString(), method}, timeoutFor(std::string_view(method)), false);
}

QCoro::Task<Json> HandlerAsync::callComplexAsync(
    const QString &method, const CoreText &params, QByteArrayView bytes)
{
    const CoreText name(method);
    return startAndWait([&] { return handler().callFuncComplexAsync(name, params, bytes); },
        MethodName {method}, timeoutFor(method), false);
}

void HandlerAsync::handleApiResponse(Json payload)
{
    if (!payload.is_object())
        return;
    auto textOf = [&](const char *key, bool &bad) -> std::optional<std::string> {
        const auto it = payload.find(key);
        if (it == payload.end() || it->is_null())
            return std::nullopt;
        if (!it->is_string()) {
            bad = true;
            return std::nullopt;
        }
        return it->get<std::string>();
    };
    bool bad = false;
    const auto requestId = textOf("request_id", bad);
    const auto serviceName = textOf("service_name", bad);
    if (bad) {
        qCDebug(lcBridge) << "❌ [HandlerAsync] Parse response failed: identifiers are not texts";
        return;
    }
    if (!requestId)
        return;

    auto &table = pendingRequests();
    const auto entry = table.find(*requestId);
    if (entry == table.end()) {
        qCDebug(lcBridge).noquote()
            << "⚠️ [HandlerAsync] No pending request for:" << QString::fromStdString(*requestId);
        return;
    }
    const std::shared_ptr<PendingSlot> slot = std::move(entry->second);
    table.erase(entry);
    if (slot->completed || slot->timedOut)
        return;
    try {
        // Moved, not copied: answers of long lists are large.
        const auto result = payload.find("result");
        if (result != payload.end() && result->is_object()) {
            slot->complete(std::move(*result));
        } else {
            slot->complete(bridgeFailure(FixedTexts::invalidResponseFormat(
                QString::fromStdString(serviceName.value_or("null")))));
        }
    } catch (const std::exception &e) {
        qCDebug(lcBridge).noquote() << "❌ [HandlerAsync] Parse response failed:" << e.what();
        slot->complete(
            bridgeFailure(FixedTexts::serviceError(QString::fromUtf8(e.what()))));
    }
}

int HandlerAsync::pendingCount()
{
    return int(pendingRequests().size());
}

void PendingCalls::expireAll()
{
    // A copy: the waiters take their entries out as they resume.
    const auto waiting = waitingSlots().values();
    for (PendingSlot *slot : waiting)
        slot->expire();
}

void HandlerAsync::setTimeoutScale(double scale)
{
    timeoutScale = scale > 0 ? scale : 1.0;
}

#include "HandlerAsync.moc"
