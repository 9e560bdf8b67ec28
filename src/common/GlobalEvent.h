#pragma once

#include "common/Json.h"

#include <QObject>
#include <QPointer>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>
#include <utility>

// The 46 event types, each at its fixed index. The events of the socket are the core's event
// table (quillmere_events.inc), named there as on the socket; the others are the client's own.
enum class GlobalEventType {
#define QM_EVENT(name, wire, index) name = index,
#include "quillmere_events.inc"
#undef QM_EVENT
    uiThemeUpdate = 38,
    uiLanguageUpdate = 39,
    uiProfileUpdate = 40,
    appResumed = 41,
    authPinChanged = 43,
    scrollToTopChat = 44,
    pushRightPanel = 45,
};

inline constexpr int globalEventTypeCount = 46;

// "chatMessageNew" for GlobalEventType::chatMessageNew.
QString globalEventTypeName(GlobalEventType type);
// "GlobalEventType.chatMessageNew".
QString globalEventTypeText(GlobalEventType type);
// Exact lookup of a socket event name.
std::optional<GlobalEventType> globalEventTypeFromName(QStringView name);
// Types that only the client itself makes; frames naming them are not taken from the socket.
bool isClientOnlyEvent(GlobalEventType type);

// One event of the in-app stream. The payload is, by type: a Json object
// (QVariant holding Json), a QList<Message>, a QString, a PageSpec, or invalid.
struct GlobalEvent
{
    GlobalEventType type = GlobalEventType::error;
    QVariant data;
};

// What each type carries, as the socket listener and the client's publishers make it:
// a Json object, a list of messages, a page to show, nothing (void), or else the text.
class Message;
struct PageSpec;

template<GlobalEventType T> struct GlobalEventPayload
{
    using type = QString;
};
#define QL_GLOBAL_EVENT_PAYLOAD(name, payload)                                                    \
    template<> struct GlobalEventPayload<GlobalEventType::name>                                    \
    {                                                                                              \
        using type = payload;                                                                      \
    };
QL_GLOBAL_EVENT_PAYLOAD(chatMessageNew, QList<Message>)
QL_GLOBAL_EVENT_PAYLOAD(notificationPush, Json)
QL_GLOBAL_EVENT_PAYLOAD(groupInvite, Json)
QL_GLOBAL_EVENT_PAYLOAD(groupInviteReceived, Json)
QL_GLOBAL_EVENT_PAYLOAD(groupJoinRequest, Json)
QL_GLOBAL_EVENT_PAYLOAD(groupJoinApproved, Json)
QL_GLOBAL_EVENT_PAYLOAD(groupJoinRejected, Json)
QL_GLOBAL_EVENT_PAYLOAD(groupJoinedViaLink, Json)
QL_GLOBAL_EVENT_PAYLOAD(groupJoinRequestProcessed, Json)
QL_GLOBAL_EVENT_PAYLOAD(apiResponse, Json)
QL_GLOBAL_EVENT_PAYLOAD(forceUpgrade, Json)
QL_GLOBAL_EVENT_PAYLOAD(callIncoming, Json)
QL_GLOBAL_EVENT_PAYLOAD(callAccepted, Json)
QL_GLOBAL_EVENT_PAYLOAD(callRejected, Json)
QL_GLOBAL_EVENT_PAYLOAD(callHangup, Json)
QL_GLOBAL_EVENT_PAYLOAD(callICE, Json)
QL_GLOBAL_EVENT_PAYLOAD(uiThemeUpdate, void)
QL_GLOBAL_EVENT_PAYLOAD(uiLanguageUpdate, void)
QL_GLOBAL_EVENT_PAYLOAD(uiProfileUpdate, void)
QL_GLOBAL_EVENT_PAYLOAD(appResumed, void)
QL_GLOBAL_EVENT_PAYLOAD(authStateChanged, void)
QL_GLOBAL_EVENT_PAYLOAD(authPinChanged, void)
QL_GLOBAL_EVENT_PAYLOAD(scrollToTopChat, void)
QL_GLOBAL_EVENT_PAYLOAD(pushRightPanel, PageSpec)
#undef QL_GLOBAL_EVENT_PAYLOAD

template<GlobalEventType T> using GlobalEventPayloadOf = typename GlobalEventPayload<T>::type;
template<GlobalEventType T, GlobalEventType...> inline constexpr GlobalEventType firstGlobalEventType = T;

// Logs a payload that is not of its type's kind (the handler then gets an empty one).
void noteGlobalEventPayloadMismatch(GlobalEventType type, const QVariant &data);

// A text payload as the socket gives it; a Json value as its text (a string) or its dump,
// anything else as QVariant turns it into text ("" without data).
QString globalEventText(const QVariant &data);

// The payload of an event as its type's kind; an empty one when it holds another kind.
template<typename P> P globalEventPayload(GlobalEventType type, const QVariant &data)
{
    if constexpr (std::is_same_v<P, QString>) {
        return globalEventText(data);
    } else {
        if (data.metaType() == QMetaType::fromType<P>())
            return data.value<P>();
        if (data.isValid())
            noteGlobalEventPayloadMismatch(type, data);
        return P();
    }
}

// The handler of one or more types of one subscription.
struct GlobalEventHandler
{
    std::vector<GlobalEventType> types;
    std::function<void(const GlobalEvent &)> call;
};

namespace GlobalEventDetail {

// Whether the handler takes the payload P (never for events without one).
template<typename P, typename F> constexpr bool takesPayload()
{
    if constexpr (std::is_void_v<P>)
        return false;
    else
        return std::is_invocable_v<F &, const P &>;
}

template<typename P, typename F> void call(F &handler, const GlobalEvent &event)
{
    if constexpr (takesPayload<P, F>())
        handler(globalEventPayload<P>(event.type, event.data));
    else if constexpr (std::is_invocable_v<F &, const GlobalEvent &>)
        handler(event);
    else
        handler();
}

} // namespace GlobalEventDetail

// A handler for the types Ts. It takes the types' payload typed (all Ts carry the same
// kind), or the whole GlobalEvent, or nothing:
//   onGlobalEvent<GlobalEventType::groupLoadFromDB>([this](const QString &groupId) { ... })
template<GlobalEventType... Ts, typename F> GlobalEventHandler onGlobalEvent(F handler)
{
    static_assert(sizeof...(Ts) > 0, "name at least one event type");
    using First = GlobalEventPayloadOf<firstGlobalEventType<Ts...>>;
    static_assert(!GlobalEventDetail::takesPayload<First, F>()
            || (std::is_same_v<First, GlobalEventPayloadOf<Ts>> && ...),
        "a handler of several types takes their payload only when they all carry the same kind");
    static_assert(GlobalEventDetail::takesPayload<First, F>()
            || std::is_invocable_v<F &, const GlobalEvent &> || std::is_invocable_v<F &>,
        "the handler takes the types' common payload, the GlobalEvent, or nothing");
    GlobalEventHandler h;
    h.types = {Ts...};
    h.call = [handler = std::move(handler)](const GlobalEvent &event) mutable {
        GlobalEventDetail::call<First>(handler, event);
    };
    return h;
}

// A live subscription; cancelling it (or destroying the handle, or destroying
// the owner it was bound to) stops delivery.
class GlobalEventSubscription
{
public:
    GlobalEventSubscription() = default;
    GlobalEventSubscription(GlobalEventSubscription &&other) noexcept
        : _id(std::exchange(other._id, 0))
    { }
    GlobalEventSubscription &operator=(GlobalEventSubscription &&) noexcept;
    GlobalEventSubscription(const GlobalEventSubscription &) = delete;
    GlobalEventSubscription &operator=(const GlobalEventSubscription &) = delete;
    ~GlobalEventSubscription();

    void cancel();
    bool isActive() const;

private:
    friend GlobalEventSubscription listenGlobalEvents(
        QObject *, std::function<void(const GlobalEvent &)>);
    friend GlobalEventSubscription listenGlobalEvents(std::function<void(const GlobalEvent &)>);
    friend GlobalEventSubscription listenGlobalEvents(QObject *, std::vector<GlobalEventHandler>);
    friend GlobalEventSubscription listenGlobalEvents(std::vector<GlobalEventHandler>);
    explicit GlobalEventSubscription(quint64 id) : _id(id) { }
    quint64 _id = 0;
};

// Publishes an event; delivery is queued, after the publisher's current step,
// in publishing order, to the subscribers alive when it is published that take its type.
void emitGlobalEvent(GlobalEventType type, QVariant data = {});

// Subscribes to the types the handlers name; an event of another type never reaches
// the subscriber. A type named by several handlers runs them in the order given. With an
// owner, the subscription also ends when the owner is destroyed and no handler runs
// after that.
//   _events = listenGlobalEvents(this, {
//       onGlobalEvent<GlobalEventType::groupLoadFromDB>([this](const QString &id) { ... }),
//       onGlobalEvent<GlobalEventType::appResumed>([this] { ... }),
//   });
[[nodiscard]] GlobalEventSubscription listenGlobalEvents(
    QObject *owner, std::vector<GlobalEventHandler> handlers);
[[nodiscard]] GlobalEventSubscription listenGlobalEvents(std::vector<GlobalEventHandler> handlers);

// Subscribes a callback to every type, for recorders of the whole stream (tests).
[[nodiscard]] GlobalEventSubscription listenGlobalEvents(
    QObject *owner, std::function<void(const GlobalEvent &)> callback);
[[nodiscard]] GlobalEventSubscription listenGlobalEvents(
    std::function<void(const GlobalEvent &)> callback);
