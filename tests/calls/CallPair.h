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

private:
    QTemporaryDir _root;
    std::unique_ptr<NativeHandler> _adaCore;
    std::unique_ptr<NativeHandler> _benCore;
    EventFeed _benEvents;
    std::unique_ptr<CallService> _ada;
    std::unique_ptr<CallService> _ben;
    QString _adaId;
    QString _benId;
};
