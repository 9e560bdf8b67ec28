#pragma once
// Two users of one network directory in this process, each with a call service: "Ada" on the
// application's bridge (the process handler and the in-app event stream), "Ben" on a second copy
// of the core library with an event socket of its own. They are friends.

#include "calls/CallService.h"
#include "calls/WebRtcSession.h"
#include "common/GlobalEvent.h"
#include "libso/NativeHandler.h"
#include "TestMethods.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

// Reads a core's event socket on the event loop and hands each event to a call service.
class EventFeed : public QObject
{
    Q_OBJECT
public:
    // Connects to the socket of InitPublic's answer; false when it cannot.
    bool connectTo(const Json &socketInfo);
    std::function<void(GlobalEventType, const Json &)> onEvent;
    ~EventFeed() override;

private:
    void readAvailable();
    int _fd = -1;
    QByteArray _buffer;
    std::unique_ptr<QSocketNotifier> _notifier;
};

// The states a call service went through, in order, each change once: a state a test must see
// is found here even when the next event came in the same turn of the event loop.
class StateTrail
{
public:
    explicit StateTrail(CallService &service);
    ~StateTrail();
    bool reached(CallService::CallState state) const { return _states.contains(state); }
    const QList<CallService::CallState> &states() const { return _states; }

private:
    QList<CallService::CallState> _states;
    QMetaObject::Connection _watch;
};

class CallPair
{
public:
    // Empty on success, else what failed.
    QString start();

    CallService &ada() { return *_ada; }
    CallService &ben() { return *_ben; }
    const QString &adaId() const { return _adaId; }
    const QString &benId() const { return _benId; }
    NativeHandler &benCore() { return *_benCore; }
    // Ends any call on both sides and waits for both to be idle.
    bool settle();
    // Both services use the test sources, silent output and ICE on loopback.
    static CallMediaOptions loopbackMedia();
    // Both cores' clocks: stopped at ms since the epoch (ms < 0: the system's time again), or
    // moved on by ms.
    void setCoreClocks(qint64 ms);
    void advanceCoreClocks(qint64 ms);
    // Whether Ben's core pushed an event of that type for that call (to his call service).
    bool benHeard(GlobalEventType type, const QString &callId) const;

private:
    QTemporaryDir _root;
    std::unique_ptr<NativeHandler> _adaCore;
    std::unique_ptr<NativeHandler> _benCore;
    EventFeed _benEvents;
    std::unique_ptr<CallService> _ada;
    std::unique_ptr<CallService> _ben;
    QString _adaId;
    QString _benId;
    using ClockCall = void (*)(std::int64_t);
    ClockCall _adaSetClock = nullptr;
    ClockCall _adaAdvanceClock = nullptr;
    ClockCall _benSetClock = nullptr;
    ClockCall _benAdvanceClock = nullptr;
    QList<QPair<GlobalEventType, QString>> _benEventsHeard;
};
