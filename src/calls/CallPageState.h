#pragma once

#include "calls/CallService.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

// State of the call screen: places the call it was opened for, follows the call service, counts
// the connected seconds and decides when the screen closes. The view maps it to what it shows.
class CallPageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(QString peerId READ peerId WRITE setPeerId NOTIFY openingChanged)
    Q_PROPERTY(bool isVideo READ isVideo WRITE setIsVideo NOTIFY openingChanged)
    Q_PROPERTY(bool isIncoming READ isIncoming WRITE setIsIncoming NOTIFY openingChanged)
    Q_PROPERTY(bool isReturning READ isReturning WRITE setIsReturning NOTIFY openingChanged)

    Q_PROPERTY(CallService::CallState callState READ callState NOTIFY changed)
    Q_PROPERTY(int elapsedSeconds READ elapsedSeconds NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // What the call goes on without, said above the controls; empty when nothing is missing.
    Q_PROPERTY(QString missingDevicesText READ missingDevicesText NOTIFY changed)
    // Each picture of a connected video call shows while it has frames; without the peer's,
    // the voice layout shows.
    Q_PROPERTY(bool showRemoteVideo READ showRemoteVideo NOTIFY changed)
    Q_PROPERTY(bool showLocalVideo READ showLocalVideo NOTIFY changed)
    Q_PROPERTY(bool showMinimise READ showMinimise NOTIFY changed)
    // Decline and accept while ringing; the call controls otherwise (and once accepted).
    Q_PROPERTY(bool showIncomingControls READ showIncomingControls NOTIFY changed)
    // The camera and switch-camera buttons: a video screen with a camera.
    Q_PROPERTY(bool showCameraControls READ showCameraControls NOTIFY changed)
    Q_PROPERTY(bool closing READ closing NOTIFY closed)

public:
    explicit CallPageState(QObject *parent = nullptr);
    // Clears the service's isCallPageOpen and notifies its listeners after this frame.
    ~CallPageState() override;

    // The service this screen follows (tests); CallService::instance() by default. Set before
    // open().
    void setService(CallService *service);
    CallService *service() const { return _service; }
    // The seconds counter's period (tests).
    void setTickInterval(int ms) { _ticker.setInterval(ms); }
    bool tickerRunning() const { return _ticker.isActive(); }

    QQuickItem *page() const { return _page; }
    void setPage(QQuickItem *page);
    const QString &peerId() const { return _peerId; }
    void setPeerId(const QString &peerId);
    bool isVideo() const { return _isVideo; }
    void setIsVideo(bool on);
    bool isIncoming() const { return _isIncoming; }
    void setIsIncoming(bool on);
    bool isReturning() const { return _isReturning; }
    void setIsReturning(bool on);

    CallService::CallState callState() const;
    int elapsedSeconds() const { return _elapsedSeconds; }
    QString statusText() const;
    QString missingDevicesText() const;
    bool showRemoteVideo() const;
    bool showLocalVideo() const;
    bool showMinimise() const;
    bool showIncomingControls() const;
    bool showCameraControls() const;
    bool closing() const { return _closing; }

    // The screen is shown: marks it open, picks up a running call's time, places the call it was
    // opened for. Once.
    Q_INVOKABLE void open();
    // Leaves the screen; the call goes on. While ringing the banner shows again.
    Q_INVOKABLE void minimise();

signals:
    void pageChanged();
    void openingChanged();
    void changed();
    // The screen closes (once); message is the error shown with it, empty for none.
    void closed(const QString &message);

private:
    QCoro::Task<> placeCall();
    void onCallChanged();
    void startTicker();
    void close(const QString &message = {});
    void popPage();

    QPointer<CallService> _service;
    QPointer<QQuickItem> _page;
    QString _peerId;
    bool _isVideo = false;
    bool _isIncoming = false;
    bool _isReturning = false;
    bool _opened = false;
    // While the call is being placed its result decides whether the screen closes.
    bool _placing = false;
    bool _closing = false;
    int _elapsedSeconds = 0;
    QTimer _ticker;
    // A page not yet on its stack (or one mid-transition) is popped a little later.
    QTimer _closeRetry;
    int _closeAttempts = 0;
};
