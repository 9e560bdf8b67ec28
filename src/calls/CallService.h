#pragma once

#include "calls/CallVideoRenderer.h"
#include "calls/CallMediaSession.h"
#include "common/GlobalEvent.h"
#include "common/Json.h"
#include "quillmere_methods.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>

class QQmlEngine;
class QQuickItem;
class QJSEngine;
class VoicePlayerService;

// How the call service reaches its core: the process's bridge by default; a test puts a second
// core behind a service of its own. A call names its method by its row of the method table,
// which also says whether the method has that entry point, and gives its parameters as JSON;
// they reach the core as coreText makes them.
class CallCoreLink
{
public:
    using Method = quillmere::MethodSpec;

    virtual ~CallCoreLink() = default;

    // An awaited call; the answer envelope.
    template<const Method &method> QCoro::Task<Json> callAsync(Json params)
    {
        static_assert(method.allows(quillmere::Async), "the method table has no async call of it");
        return asyncCall(method, std::move(params));
    }
    // A synchronous call; the answer envelope.
    template<const Method &method> Json callSync(const Json &params)
    {
        static_assert(method.allows(quillmere::Sync), "the method table has no sync call of it");
        return syncCall(method, params);
    }
    // An asynchronous call whose answer nobody reads.
    template<const Method &method> void send(const Json &params)
    {
        static_assert(method.allows(quillmere::Async), "the method table has no async call of it");
        sendCall(method, params);
    }
    // The same for a parameter record of CoreApi, which names its method.
    template<typename P> void send(const P &record) { send<P::method>(record.toJson()); }

    // The UTF-8 text the core reads for params: nothing for a method without parameters, the
    // text itself for one that takes a text, JSON for an object or an array. Throws
    // std::invalid_argument when params are not of the method's form.
    static std::string coreText(const Method &method, const Json &params);

private:
    virtual QCoro::Task<Json> asyncCall(const Method &method, Json params) = 0;
    virtual Json syncCall(const Method &method, const Json &params) = 0;
    virtual void sendCall(const Method &method, const Json &params) = 0;
};

// The one call the user can be in: its state machine, its signalling through the core and its
// media over WebRTC. Views read it as the QML singleton CallService.
class CallService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(CallState state READ state NOTIFY changed)
    // The state by its name, for views (QML reads no lower-case enumerators).
    Q_PROPERTY(QString stateName READ stateName NOTIFY changed)
    Q_PROPERTY(QString callId READ callId NOTIFY changed)
    Q_PROPERTY(QString peerId READ peerId NOTIFY changed)
    Q_PROPERTY(QString peerName READ peerName NOTIFY changed)
    Q_PROPERTY(QString mediaType READ mediaType NOTIFY changed)
    Q_PROPERTY(bool isMuted READ isMuted NOTIFY changed)
    Q_PROPERTY(bool isSpeakerOn READ isSpeakerOn NOTIFY changed)
    Q_PROPERTY(bool isCameraOff READ isCameraOff NOTIFY changed)
    Q_PROPERTY(bool isCallPageOpen READ isCallPageOpen WRITE setCallPageOpen NOTIFY changed)
    Q_PROPERTY(bool showIncomingBanner READ showIncomingBanner WRITE setShowIncomingBanner NOTIFY changed)
    // The ringing call was accepted and its answer is being made: it no longer rings, and
    // nothing declines it any more.
    Q_PROPERTY(bool answering READ answering NOTIFY changed)
    Q_PROPERTY(QDateTime connectedAt READ connectedAt NOTIFY changed)
    Q_PROPERTY(QString lastEndReason READ lastEndReason NOTIFY changed)
    // The devices the call goes on without: "", "microphone", "camera" or "both".
    Q_PROPERTY(QString missingDevices READ missingDevices NOTIFY changed)
    Q_PROPERTY(CallVideoRenderer *localRenderer READ localRenderer CONSTANT)
    Q_PROPERTY(CallVideoRenderer *remoteRenderer READ remoteRenderer CONSTANT)

public:
    enum CallState { idle, outgoing, incoming, connected };
    Q_ENUM(CallState)

    // A service of its own over that link (none: the process's bridge); the application uses
    // instance(). Not default-constructible, so that QML takes the instance through create().
    explicit CallService(std::unique_ptr<CallCoreLink> link, QObject *parent = nullptr);
    ~CallService() override;

    static CallService *instance();
    static CallService *create(QQmlEngine *, QJSEngine *);

    // Media options of the sessions made from now on, their ICE lists included, which then no
    // longer come from the settings (tests). By default the sources follow
    // QUILLMERE_CALL_TEST_MEDIA and the ICE lists are read from CallIceSettings for every new
    // peer connection.
    void setMediaOptions(CallMediaOptions options)
    {
        _media = std::move(options);
        _iceFromSettings = false;
    }
    const CallMediaOptions &mediaOptions() const { return _media; }
    void setIceFromSettings(bool on) { _iceFromSettings = on; }
    // Timer lengths (tests).
    void setTimeouts(int noAnswerMs, int ringMs);
    // The voice player that calls hold (the client's one for instance(); none by default).
    void setVoicePlayer(VoicePlayerService *player) { _voicePlayer = player; }

    // Starts listening to the in-app event stream (once).
    QCoro::Task<> init();
    // Handles one call event (the event stream calls it; so does a test's second core).
    void handleEvent(GlobalEventType type, const Json &payload);

    CallState state() const { return _state; }
    QString stateName() const;
    const QString &callId() const { return _callId; }
    const QString &peerId() const { return _peerId; }
    const QString &peerName() const { return _peerName; }
    const QString &mediaType() const { return _mediaType; }
    bool isMuted() const { return _isMuted; }
    bool isSpeakerOn() const { return _isSpeakerOn; }
    bool isCameraOff() const { return _isCameraOff; }
    bool isCallPageOpen() const { return _isCallPageOpen; }
    void setCallPageOpen(bool open);
    bool showIncomingBanner() const { return _showIncomingBanner; }
    bool answering() const { return _answering; }
    void setShowIncomingBanner(bool show);
    const QDateTime &connectedAt() const { return _connectedAt; }
    const QString &lastEndReason() const { return _lastEndReason; }
    QString missingDevices() const;
    CallVideoRenderer *localRenderer() const { return _localRenderer; }
    CallVideoRenderer *remoteRenderer() const { return _remoteRenderer; }
    CallMediaSession *session() const { return _session.get(); }

    // None (empty) when the call was placed, "busy" or "not_friend" otherwise.
    QCoro::Task<QString> startCall(QString peerId, QString mediaType);
    Q_INVOKABLE void acceptCall();
    Q_INVOKABLE void rejectCall();
    Q_INVOKABLE void hangUp();
    Q_INVOKABLE void toggleMute();
    Q_INVOKABLE void toggleCamera();
    Q_INVOKABLE void toggleSpeaker();
    Q_INVOKABLE void switchCamera();
    Q_INVOKABLE void hideIncomingBanner();
    // Opens the call screen for the current call on the root stack of the caller's window: for
    // the ringing call (the banner, which it hides) or for the running one (the active-call bar).
    Q_INVOKABLE void openCallScreen(QQuickItem *caller, bool forIncoming);
    // Opens the call screen to place a call to the peer, on the root stack of the caller's window
    // as the incoming and returning screens are: the call screen fills the window.
    Q_INVOKABLE void openPlacingScreen(
        QQuickItem *caller, const QString &peerId, const QString &peerName, bool isVideo);
    // Notifies the listeners after the current frame (the call screen, when it closes).
    Q_INVOKABLE void notifyLater();
    // Whole seconds from connectedAt to now; 0 before.
    Q_INVOKABLE int secondsConnected() const;
    // "mm:ss", minutes unbounded.
    Q_INVOKABLE static QString elapsedText(int seconds);

signals:
    void changed();

private:
    void onCallIncoming(const Json &payload);
    // The ring of a call that starts ringing: the alert sound once, and a desktop notification
    // while the application is in the background. Returns at once.
    void playIncomingAlert();
    void onCallAccepted(const Json &payload);
    void onCallRejected();
    void onRemoteIceCandidate(const Json &payload);
    void createPeerConnection();
    QString openLocalMedia();
    void onLocalDescription(const QString &type, const QString &sdp);
    void onLocalCandidate(const QString &candidate, const QString &sdpMid, int mline);
    void onIceConnectionState(const QString &state);
    void onMediaFailed(const QString &reason);
    void sendSignal(const QString &type, const QString &payload);
    void sendSystemMessage(const QString &chatId, const QString &type, const QString &mediaType,
        std::optional<qint64> duration);
    void resolvePeerName(const QString &userId);
    void startTimer(int ms, CallState whileIn);
    void stopTimer();
    void cleanup();
    QString mediaOrAudio() const;
    // What the call's lines name: the kind the call was placed or offered as, which a missing
    // camera does not change.
    QString lineMediaType() const;
    QDateTime now() const;

    std::unique_ptr<CallCoreLink> _link;
    VoicePlayerService *_voicePlayer = nullptr;
    CallMediaOptions _media;
    int _noAnswerMs = 60000;
    int _ringMs = 30000;

    CallState _state = idle;
    QString _callId;
    QString _peerId;
    QString _peerName;
    QString _mediaType;
    QString _lineMediaType;
    bool _isMuted = false;
    bool _isSpeakerOn = false;
    bool _isCameraOff = false;
    bool _missingMicrophone = false;
    bool _missingCamera = false;
    bool _iceFromSettings = true;
    bool _isCallPageOpen = false;
    bool _showIncomingBanner = false;
    bool _answering = false;
    QDateTime _connectedAt;
    QString _lastEndReason;
    QTimer *_callTimer = nullptr;
    std::unique_ptr<CallMediaSession> _session;
    // Local candidates wait until the offer or answer has gone out.
    bool _descriptionSent = false;
    QStringList _heldCandidates;
    // Candidates of a call whose offer has not arrived yet, by call id (bounded).
    QList<std::pair<QString, Json>> _earlyCandidates;
    CallVideoRenderer *_localRenderer = nullptr;
    CallVideoRenderer *_remoteRenderer = nullptr;
    GlobalEventSubscription _eventSubscription;
};
