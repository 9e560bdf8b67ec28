/*
 * Runs the app-wide event broadcast. A compile-time table names every event type by merging the
 * core's event table with the events only the client raises, and static checks require each index
 * to have exactly one name. A single EventBus holds subscribers keyed by rising ids, each with a
 * set of types, a callback and an optional owner whose destruction removes it. emitGlobalEvent
 * picks the audience at once but delivers through the event loop, and GlobalEventSubscription
 * cancels its entry when destroyed or replaced.
 */
#include "common/GlobalEvent.h"

#include "quillmere_events.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>

#include <array>
#include <bitset>
#include <iterator>
#include <algorithm>
#include <map>
#include <vector>

Q_LOGGING_CATEGORY(lcEvents, "quillmere.events", QtWarningMsg)

namespace {

struct ClientEvent
{
    GlobalEventType type;
    const char *name;
};

// The events that only the client makes; frames naming them are not taken from the socket.
constexpr ClientEvent clientEvents[] = {
    {GlobalEventType::uiThemeUpdate, "uiThemeUpdate"},
    {GlobalEventType::uiLanguageUpdate, "uiLanguageUpdate"},
    {GlobalEventType::uiProfileUpdate, "uiProfileUpdate"},
    {GlobalEventType::appResumed, "appResumed"},
    {GlobalEventType::authPinChanged, "authPinChanged"},
    {GlobalEventType::scrollToTopChat, "scrollToTopChat"},
    {GlobalEventType::pushRightPanel, "pushRightPanel"},
};

// The name of every type by its index: the socket's from the core's table, then the client's.
// Empty where no type has the index, which the check below refuses.
constexpr std::array<const char *, globalEventTypeCount> makeEventNames()
{
    // Slots start null; the static_assert below requires every slot to get exactly one name, so no
    // null reaches the lookups.
    std::array<const char *, globalEventTypeCount> names {};
    for (const quillmere::EventSpec &spec : quillmere::eventtable::all)
        names[size_t(spec.event)] = spec.name;
    for (const ClientEvent &event : clientEvents)
        names[size_t(event.type)] = event.name;
    return names;
}

constexpr std::array<const char *, globalEventTypeCount> eventNames = makeEventNames();

constexpr bool everyIndexNamedOnce()
{
    std::array<int, globalEventTypeCount> uses {};
    for (const quillmere::EventSpec &spec : quillmere::eventtable::all) {
        // An index past the end makes the check fail instead of writing out of bounds during
        // constant evaluation.
        if (size_t(spec.event) >= uses.size())
            return false;
        ++uses[size_t(spec.event)];
    }
    for (const ClientEvent &event : clientEvents) {
        if (size_t(event.type) >= uses.size())
            return false;
        ++uses[size_t(event.type)];
    }
    return std::all_of(uses.begin(), uses.end(), [](int n) { return n == 1; });
}
static_assert(everyIndexNamedOnce(),
    "each index from 0 to globalEventTypeCount - 1 is one event, of the table or the client's");
// Pins the client's last event as the highest index, so globalEventTypeCount is one past it.
static_assert(size_t(GlobalEventType::pushRightPanel) + 1 == globalEventTypeCount);

using TypeSet = std::bitset<globalEventTypeCount>;

struct Subscriber
{
    TypeSet types;
    std::function<void(const GlobalEvent &)> callback;
    QPointer<QObject> owner;
    // Records that an owner was given, since a null QPointer alone cannot tell an owner that died
    // from one that was never given.
    bool bound = false;
    QMetaObject::Connection ownerConnection;
};

// The broadcast stream: subscribers by id, in subscription order.
class EventBus : public QObject
{
public:
    static EventBus &instance()
    {
        static EventBus bus;
        return bus;
    }

    quint64 add(QObject *owner, TypeSet types, std::function<void(const GlobalEvent &)> callback)
    {
        // Pre-increment makes the first id 1, leaving 0 free to mean no subscription in
        // GlobalEventSubscription.
        const quint64 id = ++_nextId;
        Subscriber s;
        s.types = types;
        s.callback = std::move(callback);
        if (owner) {
            s.owner = owner;
            s.bound = true;
            // The bus is the context object; remove disconnects this connection when the entry
            // goes for another reason.
            s.ownerConnection
                = QObject::connect(owner, &QObject::destroyed, this, [this, id] { remove(id); });
        }
        _subscribers.emplace(id, std::move(s));
        return id;
    }

    void remove(quint64 id)
    {
        const auto it = _subscribers.find(id);
        if (it == _subscribers.end())
            return;
        QObject::disconnect(it->second.ownerConnection);
        _subscribers.erase(it);
    }

    bool contains(quint64 id) const { return _subscribers.count(id) != 0; }

    void publish(GlobalEvent event)
    {
        // Only those subscribed now to its type receive it; delivery runs after this step.
        const auto index = size_t(event.type);
        // Because the audience is fixed here, a subscriber added between publish and delivery
        // misses the event, while one removed in between is skipped in deliver.
        std::vector<quint64> audience;
        audience.reserve(_subscribers.size());
        for (const auto &[id, s] : _subscribers) {
            if (index < s.types.size() && s.types.test(index))
                audience.push_back(id);
        }
        // Queued, so emitGlobalEvent returns before any callback runs, even when it is called from
        // inside a callback.
        QMetaObject::invokeMethod(
            this,
            [this, event = std::move(event), audience = std::move(audience)] {
                deliver(event, audience);
            },
            Qt::QueuedConnection);
    }

private:
    void deliver(const GlobalEvent &event, const std::vector<quint64> &audience)
    {
        for (const quint64 id : audience) {
            const auto it = _subscribers.find(id);
            if (it == _subscribers.end())
                continue;
            // Covers an owner that is gone before its destroyed connection removed the entry.
            if (it->second.bound && !it->second.owner) {
                remove(id);
                continue;
            }
            // A copy: the callback may cancel its own subscription.
            const auto callback = it->second.callback;
            try {
                // A throwing subscriber is logged, and the others still receive the event.
                callback(event);
            } catch (const std::exception &e) {
                qCDebug(lcEvents) << "subscriber failed on" << globalEventTypeName(event.type)
                                  << ":" << e.what();
            } catch (...) {
                qCDebug(lcEvents) << "subscriber failed on" << globalEventTypeName(event.type);
            }
        }
    }

    // std::map keeps ids ascending, which makes delivery follow subscription order.
    std::map<quint64, Subscriber> _subscribers;
    quint64 _nextId = 0;
};

quint64 subscribeHandlers(QObject *owner, std::vector<GlobalEventHandler> handlers)
{
    // The union of all handlers' types decides which events reach dispatch at all.
    TypeSet types;
    for (const GlobalEventHandler &h : handlers) {
        for (const GlobalEventType type : h.types)
            types.set(size_t(type));
    }
    auto dispatch = [handlers = std::move(handlers)](const GlobalEvent &event) {
        for (const GlobalEventHandler &h : handlers) {
            // Each handler is called once per matching event even if it lists the type twice; two
            // handlers naming the same type are both called, in list order.
            if (std::find(h.types.begin(), h.types.end(), event.type) != h.types.end())
                h.call(event);
        }
    };
    return EventBus::instance().add(owner, types, std::move(dispatch));
}

} // namespace

void noteGlobalEventPayloadMismatch(GlobalEventType type, const QVariant &data)
{
    qCDebug(lcEvents) << globalEventTypeName(type) << "payload of another kind:"
                      << data.metaType().name();
}

QString globalEventText(const QVariant &data)
{
    // A QString payload comes back unchanged; a Json string comes back without quotes, e.g. "abc"
    // gives abc, while other Json is dumped, e.g. {"a":1}.
    if (data.metaType() == QMetaType::fromType<QString>())
        return data.toString();
    if (data.metaType() == QMetaType::fromType<Json>()) {
        const Json j = data.value<Json>();
        return j.is_string() ? QString::fromStdString(j.get<std::string>())
                             : QString::fromStdString(j.dump());
    }
    return data.toString();
}

QString globalEventTypeName(GlobalEventType type)
{
    const auto index = size_t(type);
    // Values outside the table give an empty name.
    return index < eventNames.size() ? QString::fromLatin1(eventNames[index]) : QString();
}

QString globalEventTypeText(GlobalEventType type)
{
    return QStringLiteral("GlobalEventType.") + globalEventTypeName(type);
}

std::optional<GlobalEventType> globalEventTypeFromName(QStringView name)
{
    // Linear scan; the first index whose name equals the text wins, and an unknown name gives
    // nullopt.
    for (size_t i = 0; i < eventNames.size(); ++i) {
        if (name == QLatin1String(eventNames[i]))
            return GlobalEventType(i);
    }
    return std::nullopt;
}

bool isClientOnlyEvent(GlobalEventType type)
{
    return std::any_of(std::begin(clientEvents), std::end(clientEvents),
        [type](const ClientEvent &event) { return event.type == type; });
}

void emitGlobalEvent(GlobalEventType type, QVariant data)
{
    EventBus::instance().publish(GlobalEvent {type, std::move(data)});
}

GlobalEventSubscription listenGlobalEvents(QObject *owner, std::vector<GlobalEventHandler> handlers)
{
    return GlobalEventSubscription(subscribeHandlers(owner, std::move(handlers)));
}

GlobalEventSubscription listenGlobalEvents(std::vector<GlobalEventHandler> handlers)
{
    return GlobalEventSubscription(subscribeHandlers(nullptr, std::move(handlers)));
}

GlobalEventSubscription listenGlobalEvents(
    QObject *owner, std::function<void(const GlobalEvent &)> callback)
{
    // With all bits set, the callback receives every event type.
    return GlobalEventSubscription(EventBus::instance().add(owner, TypeSet().set(), std::move(callback)));
}

GlobalEventSubscription listenGlobalEvents(std::function<void(const GlobalEvent &)> callback)
{
    return GlobalEventSubscription(EventBus::instance().add(nullptr, TypeSet().set(), std::move(callback)));
}

GlobalEventSubscription &GlobalEventSubscription::operator=(
    GlobalEventSubscription &&other) noexcept
{
    if (this != &other) {
        // Drops this object's own subscription before taking over the other's, then zeroes the
        // other so its destructor cancels nothing.
        cancel();
        _id = other._id;
        other._id = 0;
    }
    return *this;
}

GlobalEventSubscription::~GlobalEventSubscription()
{
    cancel();
}

void GlobalEventSubscription::cancel()
{
    if (_id != 0)
        EventBus::instance().remove(_id);
    _id = 0;
}

bool GlobalEventSubscription::isActive() const
{
    // Also asks the bus, because an owner's destruction removes the entry without resetting this
    // id.
    return _id != 0 && EventBus::instance().contains(_id);
}
