/*
 * Keeps the client's one voice-message player: which message is loaded, whether it plays, its
 * position, length and speed, and whether a call holds it, all exposed to QML and announced
 * through changed(). The AudioPlayback is made lazily by player(), and its signals feed position,
 * length, playing state, end and failure back into this state. Views call playFor and resumeFor,
 * which refuse with a toast during a call. play either resumes the paused current message or loads
 * a new one from its start.
 */
#include "media/voice/VoicePlayerService.h"
#include "common/TimeFormat.h"
#include "gen_l10n/L10n.h"
#include "ui/Toast.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcVoicePlayer, "quillmere.voice", QtWarningMsg)

namespace {

// The speeds listed by speeds(); setSpeed itself accepts any positive finite rate.
constexpr double kSpeeds[] = {1.0, 1.25, 1.5, 2.0};

} // namespace

VoicePlayerService::VoicePlayerService(QObject *parent, PlayerStart start) : QObject(parent)
{
    if (start == PlayerStart::atOnce)
        player();
}

AudioPlayback &VoicePlayerService::player()
{
    if (_player)
        return *_player;
    // The media backend starts here, at the first play, not with the views that show the player.
    _player = makeAudioPlayback(this);
    connect(_player.get(), &AudioPlayback::playingChanged, this,
        &VoicePlayerService::onPlayingChanged);
    connect(_player.get(), &AudioPlayback::positionChanged, this, [this](qint64 ms) {
        // Updates after stop, finish or failure are ignored, so the bar stays at zero.
        if (_currentId.isEmpty())
            return;
        _position = ms;
        emit changed();
    });
    connect(_player.get(), &AudioPlayback::durationChanged, this, [this](qint64 ms) {
        // An unloaded player reports zero; the length given to play stands until a real one.
        if (_currentId.isEmpty() || ms <= 0)
            return;
        _duration = ms;
        emit changed();
    });
    connect(_player.get(), &AudioPlayback::finished, this, &VoicePlayerService::onFinished);
    connect(_player.get(), &AudioPlayback::failed, this, &VoicePlayerService::onFailed);
    return *_player;
}

VoicePlayerService::~VoicePlayerService() = default;

VoicePlayerService &VoicePlayerService::instance()
{
    // Never deleted and without a parent, so it lasts until the process ends; it is built without
    // a player.
    static auto *service = new VoicePlayerService(nullptr, PlayerStart::atFirstPlay);
    return *service;
}

VoicePlayerService *VoicePlayerServiceForeign::create(QQmlEngine *, QJSEngine *)
{
    // CppOwnership keeps the QML engine from deleting the shared instance it is handed.
    QQmlEngine::setObjectOwnership(&VoicePlayerService::instance(), QQmlEngine::CppOwnership);
    return &VoicePlayerService::instance();
}

double VoicePlayerService::progress() const
{
    if (_duration <= 0)
        return 0;
    // Example: position 15000 of duration 60000 gives 0.25; a position past the duration is held
    // at 1.
    return std::clamp(double(_position) / double(_duration), 0.0, 1.0);
}

QString VoicePlayerService::remainingText() const
{
    // Integer division drops the part-second: 60000 - 15500 = 44500 ms shows 44 seconds.
    return formatSeconds((_duration - _position) / 1000);
}

QVariantList VoicePlayerService::speeds() const
{
    QVariantList out;
    for (const double s : kSpeeds) {
        // The shortest form that reads back as the number, with ".0" for whole ones.
        QString label = QString::number(s, 'g', 6);
        // Example: 1.25 stays "1.25", while 2.0 prints as "2" and becomes "2.0".
        if (!label.contains(QLatin1Char('.')))
            label += QStringLiteral(".0");
        out << QVariantMap {{QStringLiteral("value"), s}, {QStringLiteral("label"), label}};
    }
    return out;
}

QString VoicePlayerService::formatSeconds(qint64 seconds)
{
    return TimeFormat::paddedLength(std::min<qint64>(seconds, 99999));
}

void VoicePlayerService::setHeldByCall(bool held)
{
    // Setting the same state emits nothing; releasing the hold does not resume playback.
    if (_heldByCall == held)
        return;
    _heldByCall = held;
    if (held)
        pause();
    emit changed();
}

bool VoicePlayerService::refusedForCall(QQuickItem *caller) const
{
    if (!_heldByCall)
        return false;
    if (caller)
        showInfoToast(caller, L10n::instance().tr().voiceMessageWaitsForCall());
    return true;
}

bool VoicePlayerService::playFor(QQuickItem *caller, const QString &path, const QString &id, int durationSeconds)
{
    if (refusedForCall(caller))
        return false;
    play(path, id, durationSeconds);
    return true;
}

bool VoicePlayerService::resumeFor(QQuickItem *caller)
{
    if (refusedForCall(caller))
        return false;
    resume();
    return true;
}

void VoicePlayerService::play(const QString &path, const QString &id, int durationSeconds)
{
    if (_heldByCall)
        return;
    // Only a paused current message resumes; playing the one already sounding falls through and
    // restarts it from zero.
    if (!_currentId.isEmpty() && _currentId == id && !_isPlaying) {
        resume();
        return;
    }
    // Checked before any state changes, so a missing file leaves the current message as it was.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        qCDebug(lcVoicePlayer) << "voice file missing for" << id;
        return;
    }
    _currentId = id;
    _position = 0;
    // Example: 42 seconds gives 42000 ms; a negative count gives 0, so progress reads 0 until the
    // player reports a length.
    _duration = qint64(std::max(0, durationSeconds)) * 1000;
    // Playing again clears an earlier failure mark for this id.
    _failed.remove(id);
    emit changed();
    player().play(path);
    if (_speed != 1.0)
        player().setRate(_speed);
}

void VoicePlayerService::pause()
{
    if (_player)
        _player->pause();
}

void VoicePlayerService::resume()
{
    if (_currentId.isEmpty() || _heldByCall)
        return;
    player().resume();
}

void VoicePlayerService::stop()
{
    // No player is made just to stop; the state is cleared either way.
    if (_player)
        _player->stop();
    _currentId.clear();
    _position = 0;
    _isPlaying = false;
    emit changed();
}

void VoicePlayerService::seek(qint64 positionMs)
{
    if (_currentId.isEmpty())
        return;
    // Negative positions become 0; the upper end is left to the player.
    player().seek(std::max<qint64>(0, positionMs));
}

void VoicePlayerService::seekToFraction(double fraction)
{
    // NaN and infinite fractions are dropped; others are clamped, so 0.5 of 60000 ms seeks to
    // 30000.
    if (_duration <= 0 || !std::isfinite(fraction))
        return;
    seek(std::llround(std::clamp(fraction, 0.0, 1.0) * double(_duration)));
}

void VoicePlayerService::setSpeed(double rate)
{
    // Zero, negative and non-finite rates are ignored without emitting changed.
    if (!std::isfinite(rate) || rate <= 0)
        return;
    _speed = rate;
    // Without a player yet, the speed is given to the first message played.
    if (_player)
        _player->setRate(rate);
    emit changed();
}

void VoicePlayerService::onPlayingChanged(bool playing)
{
    if (_isPlaying == playing)
        return;
    // A playing report with no current message, as after stop or failure, stays false.
    _isPlaying = playing && !_currentId.isEmpty();
    emit changed();
}

void VoicePlayerService::onFinished()
{
    _isPlaying = false;
    // The finished message is unloaded, so playing it again starts from the beginning instead of
    // resuming.
    _currentId.clear();
    _position = 0;
    emit changed();
}

void VoicePlayerService::onFailed(const QString &reason)
{
    // Failures arriving with no current message are ignored.
    if (_currentId.isEmpty())
        return;
    qCWarning(lcVoicePlayer).noquote() << "voice message not playable:" << reason;
    _failed.insert(_currentId);
    // Stopping and unloading leaves views showing the message idle, with hasFailed true for it.
    _player->stop();
    _isPlaying = false;
    _currentId.clear();
    _position = 0;
    emit changed();
}
