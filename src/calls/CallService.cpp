/*
 * Keeps the user's single call as a state machine that moves from idle to outgoing or incoming,
 * then to connected, and back to idle. Core events enter through handleEvent, and a
 * CallMediaSession made for each call reports local descriptions, candidates, ICE state and
 * failures back through its signals. Outgoing signalling and chat lines go through a CallCoreLink,
 * by default BridgeLink on the process handler, as Signal and SystemMessage records. One
 * single-shot timer bounds both the ringing and the wait for an answer. Every ending path reaches
 * cleanup, which resets all per-call state and emits changed; init must run before any event
 * arrives.
 */
#include "calls/CallService.h"
#include "common/Clock.h"

#include "calls/CallSettings.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/KVStore.h"
#include "models/ShownName.h"
#include "platform/AlertSound.h"
#include "services/AppLifecycle.h"
#include "services/NotificationService.h"
#include "libso/HandlerAsync.h"
#include "libso/RespData.h"
#include "calls/CallsMedia.h"
#include "medialib/MediaModule.h"
#include "media/voice/VoicePlayerService.h"
#include "libso/api/Calls.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QPointer>
#include <QRandomGenerator>

#include <stdexcept>
#include <string_view>

// With QtWarningMsg as the default threshold, the qCDebug lines below stay silent unless logging
// rules enable this category.
Q_LOGGING_CATEGORY(lcCall, "quillmere.calls", QtWarningMsg)

namespace {

// The process's bridge.
class BridgeLink final : public CallCoreLink
{
    // Exceptions from coreText or the handler are stored in the task and rethrown at the co_await
    // of the caller.
    QCoro::Task<Json> asyncCall(const Method &method, Json params) override
    {
        co_return co_await HandlerAsync::callAsync(method.name, CoreText(coreText(method, params)));
    }
    // Errors propagate to the caller; resolvePeerName catches and logs them.
    Json syncCall(const Method &method, const Json &params) override
    {
        return handler().callFunc(method.name, CoreText(coreText(method, params)));
    }
    void sendCall(const Method &method, const Json &params) override
    {
        // Fire-and-forget: a failure, including a params form that coreText rejects, is only
        // logged, so signals and chat lines never throw into the state machine.
        try {
            handler().callFuncAsync(method.name, CoreText(coreText(method, params)));
        } catch (const std::exception &e) {
            qCWarning(lcCall) << "sending" << method.name << "failed:" << e.what();
        }
    }
};

// An absent key and a non-string value both read as empty, so a numeric call_id, for example,
// makes the event count as naming no call.
QString fieldText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                 : QString();
}

// Used where an absent field means "do not check" rather than a mismatch, e.g. an event without
// caller_id still passes the peer test.
bool hasText(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() && !it->get<std::string>().empty();
}

// A new UUID version 7 in its standard text form.
QString newCallId()
{
    // Bytes 0 to 5 take the 48-bit millisecond time, most significant byte first: ms =
    // 0x0123456789AB gives b[0] = 0x01 through b[5] = 0xAB.
    quint8 b[16];
    const quint64 ms = quint64(QDateTime::currentMSecsSinceEpoch());
    for (int i = 0; i < 6; ++i)
        b[i] = quint8(ms >> (8 * (5 - i)));
    // Writes two random 32-bit words over bytes 8 to 15.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(b + 8), 2);
    const quint32 r = QRandomGenerator::system()->generate();
    // The high nibble of byte 6 holds the version 7 and its low nibble four random bits; byte 7 is
    // random.
    b[6] = quint8(0x70 | (r & 0x0F));
    b[7] = quint8(r >> 8);
    // Sets the top two bits of byte 8 to binary 10, the variant, and keeps its six random bits.
    b[8] = quint8(0x80 | (b[8] & 0x3F));
    // The 16 bytes give 32 lowercase hex digits, which are grouped 8-4-4-4-12 with hyphens.
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(b), 16).toHex();
    return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-'
        + hex.mid(16, 4) + '-' + hex.mid(20));
}

// Past this many buffered candidates, each new one drops the oldest.
constexpr int kMaxEarlyCandidates = 64;

} // namespace

// The method's params field selects the form: empty means no parameters, "=text" sends the string
// unquoted, "=array" sends an array's dump, and anything else requires an object. For example, a
// "=text" method given the number 5 throws "<name> takes a text, not number".
std::string CallCoreLink::coreText(const Method &method, const Json &params)
{
    const std::string_view form(method.params);
    const auto refuse = [&](const char *wanted) {
        return std::invalid_argument(std::string(method.name) + " takes " + wanted + ", not "
            + params.type_name());
    };
    if (form.empty()) {
        if (!params.is_null())
            throw refuse("no parameters");
        return {};
    }
    if (form == "=text") {
        if (!params.is_string())
            throw refuse("a text");
        return params.get<std::string>();
    }
    if (form == "=array") {
        if (!params.is_array())
            throw refuse("a JSON array");
        return params.dump();
    }
    if (!params.is_object())
        throw refuse("a JSON object");
    return params.dump();
}

// A null link falls back to BridgeLink; both renderers are children of the service and live as
// long as it does.
CallService::CallService(std::unique_ptr<CallCoreLink> link, QObject *parent)
    : QObject(parent)
    , _link(link ? std::move(link) : std::make_unique<BridgeLink>())
    , _localRenderer(new CallVideoRenderer(this))
    , _remoteRenderer(new CallVideoRenderer(this))
{
    // Only the value 1 turns on test sources, and it silences the output along with them.
    _media.testSources = qEnvironmentVariableIntValue("QUILLMERE_CALL_TEST_MEDIA") == 1;
    _media.silentOutput = _media.testSources;
    // A call that rings, is placed or runs holds the voice player: the message playing pauses,
    // and none plays over the call.
    connect(this, &CallService::changed, this, [this] {
        if (_voicePlayer)
            _voicePlayer->setHeldByCall(_state != idle);
    });
}

// The subscription is cancelled first, so no event reaches the service while it is being
// destroyed; closing the session releases the devices.
CallService::~CallService()
{
    _eventSubscription.cancel();
    if (_session)
        _session->close();
}

CallService *CallService::instance()
{
    // Built once on first use and given no parent, so it lives until the process ends.
    static CallService *service = [] {
        auto *made = new CallService(nullptr);
        made->setVoicePlayer(&VoicePlayerService::instance());
        return made;
    }();
    return service;
}

CallService *CallService::create(QQmlEngine *, QJSEngine *)
{
    CallService *service = instance();
    // CppOwnership keeps the QML engine from collecting the object that instance() keeps handing
    // out.
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

// Only timers started after this call use the new lengths.
void CallService::setTimeouts(int noAnswerMs, int ringMs)
{
    _noAnswerMs = noAnswerMs;
    _ringMs = ringMs;
}

// Both connectedAt and the durations follow Clock, so a test clock controls them.
QDateTime CallService::now() const
{
    return Clock::now();
}

QCoro::Task<> CallService::init()
{
    // A second call returns at once while the subscription is live.
    if (_eventSubscription.isActive())
        co_return;
    _localRenderer->clear();
    _remoteRenderer->clear();
    // Payloads that do not convert to Json are dropped.
    const auto handle = [this](const GlobalEvent &event) {
        if (event.data.canConvert<Json>())
            handleEvent(event.type, event.data.value<Json>());
    };
    using enum GlobalEventType;
    // Only the five call event types are subscribed.
    _eventSubscription = listenGlobalEvents(
        this, {onGlobalEvent<callIncoming, callAccepted, callRejected, callHangup, callICE>(handle)});
    co_return;
}

void CallService::handleEvent(GlobalEventType type, const Json &payload)
{
    if (!payload.is_object())
        return;
    // An incoming offer sets up the call, so it is handled before the check against the current
    // call id.
    if (type == GlobalEventType::callIncoming)
        return onCallIncoming(payload);
    if (type != GlobalEventType::callAccepted && type != GlobalEventType::callRejected
        && type != GlobalEventType::callHangup && type != GlobalEventType::callICE)
        return;
    const QString eventCallId = fieldText(payload, "call_id");
    // Candidates may overtake their offer: kept for a while, by call.
    if (type == GlobalEventType::callICE && _state == idle && !eventCallId.isEmpty()) {
        if (_earlyCandidates.size() >= kMaxEarlyCandidates)
            _earlyCandidates.removeFirst();
        _earlyCandidates.append({eventCallId, payload});
        return;
    }
    // Only events of the current call, from its peer, act on it.
    if (_state == idle || eventCallId.isEmpty() || eventCallId != _callId)
        return;
    // A present caller_id that differs from the peer drops the event; an absent one passes.
    if (hasText(payload, "caller_id") && fieldText(payload, "caller_id") != _peerId)
        return;
    switch (type) {
    case GlobalEventType::callAccepted: return onCallAccepted(payload);
    case GlobalEventType::callRejected: return onCallRejected();
    case GlobalEventType::callHangup: return cleanup();
    case GlobalEventType::callICE: return onRemoteIceCandidate(payload);
    default: return;
    }
}

// --- placing a call ---

QCoro::Task<QString> CallService::startCall(QString peerId, QString mediaType)
{
    // The current call stays untouched.
    if (_state != idle)
        co_return QStringLiteral("busy");
    _lastEndReason.clear();
    // The local copy lets the code check, after the await, that the call is still this one.
    _callId = newCallId();
    const QString callId = _callId;
    _peerId = peerId;
    resolvePeerName(peerId);
    // Any value other than "video" becomes audio.
    _mediaType = mediaType == QLatin1String("video") ? mediaType : QStringLiteral("audio");
    // The line kind stays as placed even if openLocalMedia later falls back to audio.
    _lineMediaType = _mediaType;
    // Views show the call as being placed before the relationship check returns.
    _state = outgoing;
    emit changed();

    // Detects the service being destroyed during the await.
    QPointer<CallService> self(this);
    const Json answer
        = co_await _link->callAsync<CoreMethod::Contacts::relationshipStatus>(peerId.toStdString());
    if (!self)
        co_return QString();
    // The call may have been hung up during the check.
    if (_state != outgoing || _callId != callId)
        co_return QString();
    // A friend means envelope code 0 with the integer 1 as data; a parse error or any other value
    // counts as not a friend.
    bool friendNow = false;
    try {
        const RespData<Json> status = RespData<Json>::fromJson(answer, RespConvert::json);
        friendNow = status.code == 0 && status.data && status.data->is_number_integer()
            && status.data->get<int>() == 1;
    } catch (const std::exception &) {
        friendNow = false;
    }
    if (!friendNow) {
        // No offer has gone out yet, and cleanup sends nothing to the peer.
        cleanup();
        co_return QStringLiteral("not_friend");
    }
    createPeerConnection();
    // A fatal media error ends the call through onMediaFailed (a hang-up, since the state is
    // outgoing); the result stays empty and lastEndReason carries why.
    if (const QString error = openLocalMedia(); !error.isEmpty()) {
        onMediaFailed(error);
        co_return QString();
    }
    // The offer comes back asynchronously in onLocalDescription, which sends it and starts the
    // no-answer timer.
    _session->createOffer();
    co_return QString();
}

void CallService::resolvePeerName(const QString &userId)
{
    // The raw id is the fallback name; the lookup blocks, and any failure only logs.
    _peerName = userId;
    try {
        const Json answer = _link->callSync<CoreMethod::Contacts::displayName>(userId.toStdString());
        const RespData<QString> name = RespData<QString>::fromJson(answer, RespConvert::text);
        if (name.code == 0 && name.data && !name.data->isEmpty())
            _peerName = shownName(*name.data);
    } catch (const std::exception &e) {
        qCDebug(lcCall) << "user.getDisplayName failed:" << e.what();
    }
}

void CallService::createPeerConnection()
{
    // The send-holding state resets for each new session.
    _descriptionSent = false;
    _heldCandidates.clear();
    CallMediaOptions options = _media;
    if (_iceFromSettings) {
        const CallIceSettings ice = CallIceSettings::load();
        options.iceServers = ice.servers;
        options.localAddresses = ice.localAddresses;
    }
    // Assigning replaces and destroys any earlier session.
    _session = mediaPart<CallsMedia>().makeCallSession(options, nullptr);
    CallMediaSession *s = _session.get();
    connect(s, &CallMediaSession::localDescriptionReady, this, &CallService::onLocalDescription);
    connect(s, &CallMediaSession::localCandidate, this, &CallService::onLocalCandidate);
    connect(s, &CallMediaSession::iceConnectionStateChanged, this, &CallService::onIceConnectionState);
    connect(s, &CallMediaSession::failed, this, &CallService::onMediaFailed);
    // Every connection has this service or a renderer as receiver, so cleanup can cut them by
    // receiver.
    connect(s, &CallMediaSession::localFrame, _localRenderer, &CallVideoRenderer::showFrame);
    connect(s, &CallMediaSession::remoteFrame, _remoteRenderer, &CallVideoRenderer::showFrame);
    connect(s, &CallMediaSession::remoteTrack, this, [this] { emit changed(); });
    // Queued because callers use _session right after this returns, and onMediaFailed would reset
    // it through cleanup.
    if (!s->startError().isEmpty())
        QMetaObject::invokeMethod(this, [this, reason = s->startError()] { onMediaFailed(reason); },
            Qt::QueuedConnection);
}

QString CallService::openLocalMedia()
{
    const bool video = _mediaType == QLatin1String("video");
    const LocalMediaResult opened = _session->openLocalMedia(video);
    // A fatal error is returned for the caller to end the call with; an empty result means the
    // call goes on.
    if (!opened.fatal.isEmpty())
        return opened.fatal;
    // A missing device leaves its kind received only; the call goes on and the screen says so.
    if (!opened.microphone.isEmpty()) {
        qCWarning(lcCall).noquote() << "microphone unavailable, the call only listens:"
                                    << opened.microphone;
        _missingMicrophone = true;
    }
    if (video && !opened.camera.isEmpty()) {
        qCWarning(lcCall).noquote() << "camera unavailable, voice only:" << opened.camera;
        _missingCamera = true;
        // Only _mediaType falls back; _lineMediaType keeps "video", so the chat lines still name a
        // video call.
        _mediaType = QStringLiteral("audio");
    }
    // Applies mute and camera-off states chosen before media opened.
    _session->setAudioEnabled(!_isMuted);
    _session->setVideoEnabled(!_isCameraOff);
    emit changed();
    return {};
}

QString CallService::missingDevices() const
{
    if (_missingMicrophone && _missingCamera)
        return QStringLiteral("both");
    if (_missingMicrophone)
        return QStringLiteral("microphone");
    if (_missingCamera)
        return QStringLiteral("camera");
    return {};
}

void CallService::onLocalDescription(const QString &type, const QString &sdp)
{
    // Ignores signals from a session that has since been replaced.
    if (sender() != _session.get())
        return;
    if (type == QLatin1String("offer")) {
        if (_state != outgoing)
            return;
        sendSignal(QStringLiteral("offer"), sdp);
        // A started line carries a duration of 0.
        sendSystemMessage(_peerId, QStringLiteral("started"), lineMediaType(), 0);
        // The no-answer time runs only once the offer is out.
        startTimer(_noAnswerMs, outgoing);
    } else {
        if (_state != incoming)
            return;
        sendSignal(QStringLiteral("answer"), sdp);
        // The callee counts connection from sending its answer; the caller counts it from
        // callAccepted in onCallAccepted.
        _state = connected;
        _connectedAt = now();
        emit changed();
    }
    _descriptionSent = true;
    // The held candidates go out in arrival order, and the list is left empty.
    for (const QString &held : std::exchange(_heldCandidates, {}))
        sendSignal(QStringLiteral("ice"), held);
}

void CallService::onLocalCandidate(const QString &candidate, const QString &sdpMid, int mline)
{
    // Candidates after cleanup or from an old session are dropped.
    if (sender() != _session.get() || _state == idle)
        return;
    Json c = Json::object();
    c["candidate"] = candidate.toStdString();
    c["sdpMid"] = sdpMid.toStdString();
    c["sdpMLineIndex"] = mline;
    const QString payload = QString::fromStdString(c.dump());
    // A candidate must not reach the peer before the description it belongs to, so it waits for
    // onLocalDescription to flush it.
    if (!_descriptionSent) {
        _heldCandidates.append(payload);
        return;
    }
    sendSignal(QStringLiteral("ice"), payload);
}

void CallService::onIceConnectionState(const QString &state)
{
    if (sender() != _session.get())
        return;
    // The reason reads "ice_failed" or "ice_disconnected"; hangUp does not clear it, so views read
    // it afterwards. Other states are ignored.
    if (state == QLatin1String("failed") || state == QLatin1String("disconnected")) {
        _lastEndReason = QStringLiteral("ice_") + state;
        hangUp();
    }
}

void CallService::onMediaFailed(const QString &reason)
{
    // A queued start error can arrive after the call has already ended.
    if (_state == idle)
        return;
    // The call ends with its reason; cleanup releases the microphone and the camera.
    qCWarning(lcCall).noquote() << "the call ends:" << reason;
    const QString why = reason;
    // A ringing call not yet accepted is declined, which sends reject; otherwise it is hung up
    // with its duration.
    if (_state == incoming && !_answering) {
        rejectCall();
    } else {
        hangUp();
    }
    // Set after ending so this reason wins over any set on the way, and changed is emitted again
    // so views see it.
    _lastEndReason = why;
    emit changed();
}

// --- receiving a call ---

void CallService::onCallIncoming(const Json &payload)
{
    const QString eventCallId = fieldText(payload, "call_id");
    const QString callerId = fieldText(payload, "caller_id");
    // An offer that names no call or no caller is nobody's call.
    if (eventCallId.isEmpty() || callerId.isEmpty())
        return;
    // A second caller gets a busy signal under its own call id and a busy line with no duration,
    // and the current call goes on.
    if (_state != idle) {
        if (eventCallId == _callId)
            return; // the same offer again
        const CoreApi::Calls::Signal busy {
            QStringLiteral("busy"), eventCallId, QString(), callerId, QString(), QString()};
        _link->send(busy);
        const QString media = hasText(payload, "media_type") ? fieldText(payload, "media_type")
                                                              : QStringLiteral("audio");
        sendSystemMessage(callerId, QStringLiteral("busy"), media, std::nullopt);
        return;
    }
    // State, banner, alert and ring timer are set before the session, so a queued start error
    // finds the call already ringing.
    _lastEndReason.clear();
    _callId = eventCallId;
    _peerId = callerId;
    resolvePeerName(callerId);
    _mediaType = fieldText(payload, "media_type") == QLatin1String("video") ? QStringLiteral("video")
                                                                       : QStringLiteral("audio");
    _lineMediaType = _mediaType;
    _state = incoming;
    _showIncomingBanner = true;
    playIncomingAlert();
    emit changed();
    startTimer(_ringMs, incoming);
    createPeerConnection();
    // The offer SDP is the event's payload field.
    _session->setRemoteDescription(QStringLiteral("offer"), fieldText(payload, "payload"));
    // Candidates that came before the offer.
    const auto early = std::exchange(_earlyCandidates, {});
    for (const auto &[id, candidate] : early) {
        if (id == _callId
            && (!hasText(candidate, "caller_id") || fieldText(candidate, "caller_id") == _peerId))
            onRemoteIceCandidate(candidate);
    }
}

void CallService::playIncomingAlert()
{
    // Each setting is on when unset. Vibration has no desktop counterpart: callVibration is left
    // to the notification settings and nothing vibrates here.
    if (KVStore::getCallRingtone())
        AlertSound::instance().play();
    // In the background the desktop says who calls; a click brings the window forward.
    if (!AppLifecycle::appInBackground() || !KVStore::getNotificationsEnabled())
        return;
    const AppLocalizations &tr = L10n::instance().tr();
    DesktopNotification notification;
    notification.id = NotificationService::notificationId(QStringLiteral("call:") + _peerId);
    // The title falls back to the peer id.
    notification.title = !_peerName.isEmpty() ? _peerName : _peerId;
    notification.body = tr.incomingCall() + QStringLiteral(" · ")
        + (_mediaType == QLatin1String("video") ? tr.videoCallLabel() : tr.voiceCallLabel());
    notification.payload = QStringLiteral("P:") + _peerId;
    // The ring is the alert sound above.
    notification.silent = true;
    NotificationService::notifier().notify(std::move(notification));
}

void CallService::acceptCall()
{
    // Accepts only a ringing call with a session, and only once.
    if (_state != incoming || !_session || _answering)
        return;
    // Accepted: the ring time no longer runs out on it, however long the answer takes.
    stopTimer();
    // _answering is still false here, so a fatal media error declines the call rather than hanging
    // up. The state stays incoming until the answer goes out in onLocalDescription.
    if (const QString error = openLocalMedia(); !error.isEmpty())
        return onMediaFailed(error);
    _answering = true;
    _showIncomingBanner = false;
    _session->createAnswer();
    emit changed();
}

void CallService::onCallAccepted(const Json &payload)
{
    // Only the side that placed the call takes an answer.
    if (_state != outgoing)
        return;
    if (_session)
        _session->setRemoteDescription(QStringLiteral("answer"), fieldText(payload, "payload"));
    _state = connected;
    _connectedAt = now();
    emit changed();
}

void CallService::onCallRejected()
{
    // A rejection only matters while placing; cleanup sends nothing back, and lastEndReason stays
    // as startCall cleared it.
    if (_state != outgoing)
        return;
    cleanup();
}

void CallService::onRemoteIceCandidate(const Json &payload)
{
    // The candidate arrives as JSON text inside the event's payload field, e.g.
    // "{\"candidate\":\"c\",\"sdpMLineIndex\":1}" gives addIceCandidate("c", 1); sdpMid is not
    // passed on.
    const QString candidateText = fieldText(payload, "payload");
    if (candidateText.isEmpty())
        return;
    Json candidate;
    try {
        candidate = Json::parse(candidateText.toStdString());
    } catch (const std::exception &e) {
        qCWarning(lcCall).noquote() << "[CallService] Failed to add ICE candidate: " << e.what();
        return;
    }
    if (!candidate.is_object() || !candidate.contains("sdpMLineIndex")
        || !candidate["sdpMLineIndex"].is_number_integer()) {
        qCWarning(lcCall).noquote() << "[CallService] Failed to add ICE candidate: "
                                    << "no sdpMLineIndex";
        return;
    }
    // Without a session, a candidate that was valid is dropped without a log.
    if (!_session)
        return;
    _session->addIceCandidate(fieldText(candidate, "candidate"), candidate["sdpMLineIndex"].get<int>());
}

// --- ending ---

void CallService::rejectCall()
{
    if (_state != incoming)
        return;
    // An accepted call is ended, never declined.
    if (_answering)
        return hangUp();
    qCDebug(lcCall) << "declining the ringing call";
    // The line and the signal read _peerId and _callId, which cleanup clears, so both go first.
    sendSystemMessage(_peerId, QStringLiteral("declined"), lineMediaType(), 0);
    sendSignal(QStringLiteral("reject"), QString());
    cleanup();
}

void CallService::hangUp()
{
    if (_state == idle)
        return;
    // Whole seconds since connecting, 0 if never connected, clamped at 0 if the clock went back:
    // 10:00:00.000 to 10:01:05.900 is 65900 ms, giving 65.
    const qint64 duration = _connectedAt.isValid()
        ? std::max<qint64>(0, _connectedAt.msecsTo(now()) / 1000)
        : 0;
    sendSystemMessage(_peerId, QStringLiteral("ended"), lineMediaType(), duration);
    // Both sends precede cleanup because they read the peer and call id it clears.
    sendSignal(QStringLiteral("hangup"), QString());
    cleanup();
}

void CallService::cleanup()
{
    if (_session) {
        // Cut first, so signals the session emits while closing no longer reach this service or
        // the renderers.
        disconnect(_session.get(), nullptr, this, nullptr);
        disconnect(_session.get(), nullptr, _localRenderer, nullptr);
        disconnect(_session.get(), nullptr, _remoteRenderer, nullptr);
        // Stops the tracks and releases the devices before anything else.
        _session->close();
    }
    _localRenderer->clear();
    _remoteRenderer->clear();
    _session.reset();
    _callId.clear();
    _peerId.clear();
    _peerName.clear();
    _mediaType.clear();
    _lineMediaType.clear();
    // lastEndReason, isCallPageOpen and the early candidates survive; on an idle service this
    // still resets the call and emits changed.
    _state = idle;
    _isMuted = false;
    _isSpeakerOn = false;
    _isCameraOff = false;
    _missingMicrophone = false;
    _missingCamera = false;
    _showIncomingBanner = false;
    _answering = false;
    _connectedAt = QDateTime();
    _descriptionSent = false;
    _heldCandidates.clear();
    stopTimer();
    emit changed();
}

void CallService::stopTimer()
{
    if (!_callTimer)
        return;
    _callTimer->stop();
    // deleteLater, because the timer's own timeout can lead here through hangUp or rejectCall, and
    // deleting the sender during its emission is not allowed.
    _callTimer->deleteLater();
    _callTimer = nullptr;
}

void CallService::startTimer(int ms, CallState whileIn)
{
    // At most one timer exists; starting one drops the last.
    stopTimer();
    _callTimer = new QTimer(this);
    _callTimer->setSingleShot(true);
    _callTimer->setInterval(ms);
    const QString callId = _callId;
    // A timer outliving its call, or its state, does nothing. With the default 30000 ms, an
    // unanswered ring is declined after 30 s; a caller with no answer hangs up with duration 0.
    connect(_callTimer, &QTimer::timeout, this, [this, whileIn, callId] {
        if (_state != whileIn || _callId != callId || _answering)
            return;
        qCDebug(lcCall) << (whileIn == outgoing ? "no answer in time" : "the ring time ran out");
        if (whileIn == outgoing)
            hangUp();
        else
            rejectCall();
    });
    _callTimer->start();
}

// --- signalling ---

QString CallService::mediaOrAudio() const
{
    // The current kind, after any fallback, so a camera-less video call signals audio while its
    // lines say video.
    return _mediaType.isEmpty() ? QStringLiteral("audio") : _mediaType;
}

QString CallService::lineMediaType() const
{
    return _lineMediaType.isEmpty() ? mediaOrAudio() : _lineMediaType;
}

void CallService::sendSignal(const QString &type, const QString &payload)
{
    // Addressed to the peer under the current call id.
    const CoreApi::Calls::Signal signal {type, _callId, QString(), _peerId, payload, mediaOrAudio()};
    _link->send(signal);
}

void CallService::sendSystemMessage(const QString &chatId, const QString &type,
    const QString &mediaType, std::optional<qint64> duration)
{
    // Skips when there is no chat, e.g. once cleanup has cleared the peer.
    if (chatId.isEmpty())
        return;
    const CoreApi::Calls::SystemMessage message {chatId, type, mediaType, duration};
    _link->send(message);
}

// --- controls ---

void CallService::toggleMute()
{
    // The flag flips even without a session; openLocalMedia applies it when the media opens.
    _isMuted = !_isMuted;
    if (_session)
        _session->setAudioEnabled(!_isMuted);
    emit changed();
}

void CallService::toggleCamera()
{
    _isCameraOff = !_isCameraOff;
    if (_session)
        _session->setVideoEnabled(!_isCameraOff);
    emit changed();
}

void CallService::toggleSpeaker()
{
    // Only the flag changes; no output routing happens here.
    _isSpeakerOn = !_isSpeakerOn;
    emit changed();
}

void CallService::switchCamera()
{
    if (_session)
        _session->switchCamera();
}

void CallService::hideIncomingBanner()
{
    _showIncomingBanner = false;
    emit changed();
}

void CallService::setCallPageOpen(bool open)
{
    if (_isCallPageOpen == open)
        return;
    // Closing emits nothing here.
    _isCallPageOpen = open;
    // A screen that opens hides the bar at once; one that closes notifies after its frame
    // (notifyLater), when it is gone.
    if (open)
        notifyLater();
}

void CallService::setShowIncomingBanner(bool show)
{
    if (_showIncomingBanner == show)
        return;
    _showIncomingBanner = show;
    emit changed();
}

void CallService::openCallScreen(QQuickItem *caller, bool forIncoming)
{
    if (forIncoming)
        hideIncomingBanner();
    // The overlay hands over the root stack itself; the bar sits somewhere below it.
    QQuickItem *stack = !caller ? nullptr
        : caller->inherits("QQuickStackView") ? caller
                                              : Navigation::rootStackOf(caller);
    if (!stack || _state == idle) {
        qCDebug(lcCall) << "no call screen opened:" << (stack ? "the call is over" : "no root stack");
        return;
    }
    // Name fallback chain: peer name, then peer id, then "Unknown".
    const QString name = !_peerName.isEmpty() ? _peerName : _peerId;
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::CallPage);
    spec.properties = {
        {QStringLiteral("peerId"), _peerId},
        {QStringLiteral("peerName"), name.isEmpty() ? QStringLiteral("Unknown") : name},
        {QStringLiteral("isVideo"), _mediaType == QLatin1String("video")},
        {QStringLiteral("isIncoming"), forIncoming},
        {QStringLiteral("isReturning"), !forIncoming},
    };
    Navigation::pushOnStack(stack, std::move(spec));
}

void CallService::openPlacingScreen(
    QQuickItem *caller, const QString &peerId, const QString &peerName, bool isVideo)
{
    // Neither the state nor a running call is checked; the page gets the values it is given.
    QQuickItem *stack = Navigation::rootStackOf(caller);
    if (!stack) {
        qCDebug(lcCall) << "no call screen opened: no root stack";
        return;
    }
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::CallPage);
    spec.properties = {
        {QStringLiteral("peerId"), peerId},
        {QStringLiteral("peerName"), peerName},
        {QStringLiteral("isVideo"), isVideo},
        {QStringLiteral("isIncoming"), false},
        {QStringLiteral("isReturning"), false},
    };
    Navigation::pushOnStack(stack, std::move(spec));
}

void CallService::notifyLater()
{
    // Queued, so listeners run after the current event has finished.
    QMetaObject::invokeMethod(this, [this] { emit changed(); }, Qt::QueuedConnection);
}

QString CallService::stateName() const
{
    switch (_state) {
    case outgoing: return QStringLiteral("outgoing");
    case incoming: return QStringLiteral("incoming");
    case connected: return QStringLiteral("connected");
    case idle: break;
    }
    return QStringLiteral("idle");
}

int CallService::secondsConnected() const
{
    if (!_connectedAt.isValid())
        return 0;
    // Example: connected 90500 ms ago gives 90.
    return int(std::max<qint64>(0, _connectedAt.msecsTo(now()) / 1000));
}

QString CallService::elapsedText(int seconds)
{
    // Negative input shows as "00:00"; 3725 gives "62:05", since minutes are not wrapped into
    // hours.
    const int s = std::max(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}
