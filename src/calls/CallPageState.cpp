/*
 * Drives the call screen from the call service's state. The constructor attaches to
 * CallService::instance(), and setService can swap in another service; every service or renderer
 * change is re-emitted as changed for the view. open() runs once: it marks the page open, resumes
 * a returning call's seconds, and places the outgoing call in a coroutine. onCallChanged closes
 * the screen when the call goes idle and starts the one-second counter once connected. close()
 * runs once, and popPage retries on a 50 ms timer until the page leaves its stack or 100 attempts
 * have failed.
 */
#include "calls/CallPageState.h"

#include "gen_l10n/L10n.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QLoggingCategory>

// Off below warnings by default, so the qCDebug in popPage shows only when the category is
// enabled.
Q_LOGGING_CATEGORY(lcCallPage, "quillmere.calls.page", QtWarningMsg)

namespace {
constexpr int kCloseRetryMs = 50;
// About five seconds of a stack that refuses: the page is no longer there to close.
constexpr int kMaxCloseAttempts = 100;
} // namespace

CallPageState::CallPageState(QObject *parent) : QObject(parent), _service(CallService::instance())
{
    // Each tick adds one second, and statusText formats that count while connected.
    _ticker.setInterval(1000);
    connect(&_ticker, &QTimer::timeout, this, [this] {
        ++_elapsedSeconds;
        emit changed();
    });
    _closeRetry.setInterval(kCloseRetryMs);
    connect(&_closeRetry, &QTimer::timeout, this, &CallPageState::popPage);
    // The localised texts are getters, so a language change only has to ask the view to read them
    // again.
    connect(&L10n::instance(), &L10n::languageChanged, this, &CallPageState::changed);
    // Uses the same path tests use to connect the service's and the renderers' signals.
    setService(_service);
}

CallPageState::~CallPageState()
{
    // Undoes setCallPageOpen only when open() actually set it.
    if (!_opened || !_service)
        return;
    _service->setCallPageOpen(false);
    // The active-call bar rebuilds once this screen is gone.
    _service->notifyLater();
}

void CallPageState::setService(CallService *service)
{
    if (_service)
        disconnect(_service, nullptr, this, nullptr);
    _service = service;
    if (!_service)
        return;
    connect(_service, &CallService::changed, this, &CallPageState::onCallChanged);
    // The show*Video getters read hasFrame, so a renderer's frame change has to refresh the view.
    for (CallVideoRenderer *renderer : {_service->localRenderer(), _service->remoteRenderer()})
        connect(renderer, &CallVideoRenderer::hasFrameChanged, this, &CallPageState::changed);
    emit changed();
}

void CallPageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void CallPageState::setPeerId(const QString &peerId)
{
    if (_peerId == peerId)
        return;
    _peerId = peerId;
    emit openingChanged();
}

void CallPageState::setIsVideo(bool on)
{
    if (_isVideo == on)
        return;
    _isVideo = on;
    emit openingChanged();
    emit changed();
}

void CallPageState::setIsIncoming(bool on)
{
    if (_isIncoming == on)
        return;
    _isIncoming = on;
    emit openingChanged();
}

void CallPageState::setIsReturning(bool on)
{
    if (_isReturning == on)
        return;
    _isReturning = on;
    emit openingChanged();
}

// --- what the view shows ---

CallService::CallState CallPageState::callState() const
{
    // With no service the screen is idle.
    return _service ? _service->state() : CallService::idle;
}

QString CallPageState::statusText() const
{
    const AppLocalizations &tr = L10n::instance().tr();
    switch (callState()) {
    case CallService::outgoing: return tr.calling();
    case CallService::incoming: return tr.incomingCall();
    case CallService::connected: return CallService::elapsedText(_elapsedSeconds);
    case CallService::idle: break;
    }
    return {};
}

QString CallPageState::missingDevicesText() const
{
    if (!_service)
        return {};
    const AppLocalizations &tr = L10n::instance().tr();
    // missingDevices reports "microphone", "camera" or "both"; any other value shows no text.
    const QString missing = _service->missingDevices();
    if (missing == QLatin1String("microphone"))
        return tr.callNoMicrophone();
    if (missing == QLatin1String("camera"))
        return tr.callNoCamera();
    if (missing == QLatin1String("both"))
        return tr.callNoMicrophoneOrCamera();
    return {};
}

bool CallPageState::showRemoteVideo() const
{
    // Dereferencing _service is safe here: callState is connected only when a service exists.
    return _isVideo && callState() == CallService::connected && _service->remoteRenderer()->hasFrame();
}

bool CallPageState::showLocalVideo() const
{
    return _isVideo && callState() == CallService::connected && _service->localRenderer()->hasFrame();
}

bool CallPageState::showMinimise() const
{
    return callState() != CallService::idle;
}

bool CallPageState::showIncomingControls() const
{
    // The decline and accept buttons disappear as soon as the call is being answered, before it
    // leaves the incoming state.
    return callState() == CallService::incoming && !_service->answering();
}

bool CallPageState::showCameraControls() const
{
    if (!_isVideo || !_service)
        return false;
    const QString missing = _service->missingDevices();
    // Missing only the microphone still shows the camera controls.
    return missing != QLatin1String("camera") && missing != QLatin1String("both");
}

// --- actions ---

void CallPageState::open()
{
    if (_opened || !_service)
        return;
    _opened = true;
    _service->setCallPageOpen(true);
    // A returning screen continues the running count, e.g. a call connected 42 s ago shows 42 and
    // goes on ticking.
    if (_isReturning && _service->state() == CallService::connected) {
        _elapsedSeconds = _service->secondsConnected();
        startTicker();
    }
    // Only a fresh outgoing screen places a call; an incoming one waits for the user, and a
    // returning one already has its call.
    if (!_isIncoming && !_isReturning)
        placeCall();
    emit changed();
}

QCoro::Task<> CallPageState::placeCall()
{
    // Holds off onCallChanged's close on idle while startCall is running.
    _placing = true;
    QPointer<CallPageState> self(this);
    QPointer<CallService> service(_service);
    const QString result = co_await service->startCall(_peerId,
        _isVideo ? QStringLiteral("video") : QStringLiteral("audio"));
    // The screen may be destroyed during the await; nothing of this object is touched after that.
    if (!self)
        co_return;
    _placing = false;
    // "not_friend" closes with a message; any other non-empty result, a vanished service or an
    // idle call closes silently; otherwise the screen stays.
    if (result == QLatin1String("not_friend"))
        close(L10n::instance().tr().msgCallNotFriend());
    else if (!result.isEmpty() || !service || service->state() == CallService::idle)
        close();
}

void CallPageState::minimise()
{
    // Minimising a ringing call brings its banner back; close() only leaves the screen, so the
    // call goes on.
    if (_service && _service->state() == CallService::incoming)
        _service->setShowIncomingBanner(true);
    close();
}

// --- following the call ---

void CallPageState::onCallChanged()
{
    // Emitted even before open(), so the view follows the call from the start.
    emit changed();
    if (!_opened)
        return;
    const CallService::CallState state = callState();
    // While the call is being placed its result decides.
    if (state == CallService::idle && !_placing)
        close();
    else if (state == CallService::connected && !_ticker.isActive())
        startTicker();
}

void CallPageState::startTicker()
{
    // Once closing, a late connected state cannot restart the counter.
    if (_ticker.isActive() || _closing)
        return;
    _ticker.start();
    emit changed();
}

void CallPageState::close(const QString &message)
{
    // Repeat calls do nothing, so the toast and closed are emitted at most once.
    if (_closing)
        return;
    _closing = true;
    _ticker.stop();
    if (!message.isEmpty() && _page)
        showErrorToast(_page, message);
    emit closed(message);
    popPage();
}

void CallPageState::popPage()
{
    // A page already destroyed leaves nothing to pop, so the retries stop.
    if (!_page) {
        _closeRetry.stop();
        return;
    }
    if (Navigation::popPage(_page)) {
        _closeRetry.stop();
        return;
    }
    // Each failed pop counts; with a 50 ms retry the 100th failure, after about five seconds,
    // gives up.
    if (++_closeAttempts >= kMaxCloseAttempts) {
        qCDebug(lcCallPage) << "the call screen could not be closed: it is on no stack";
        _closeRetry.stop();
        return;
    }
    _closeRetry.start();
}
