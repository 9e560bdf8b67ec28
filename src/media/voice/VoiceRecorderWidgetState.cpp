/*
 * Drives one voice recorder sheet through recording, effect, preview and send. The flags
 * _isRecording, _hasRecording, _isProcessing, _isSending, _closed and _onHold decide which QML
 * call may act at each moment. A take goes to a raw WAV file under recordingsDirectory(). Stopping
 * runs stopRecordingTask, which waits for that file and then runs applyEffect, which asks the core
 * for a pitch-shifted copy unless the effect is unaltered. _processedPath can name the raw file
 * itself, so every removal of it checks for that first. The coroutines hold a QPointer to the
 * object and return after an await if it has gone.
 */
#include "media/voice/VoiceRecorderWidgetState.h"
#include "common/TimeFormat.h"

#include "services/ConversationContext.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/MessageSender.h"
#include "libso/NativeHandler.h"
#include "libso/RespData.h"
#include "libso/api/Media.h"
#include "media/voice/VoicePlayerService.h"
#include "medialib/WavHeader.h"
#include "models/StartSendChatAssetReq.h"
#include "ui/Toast.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <qcoro/qcorotimer.h>

#include <chrono>

Q_LOGGING_CATEGORY(lcVoice, "quillmere.voice", QtWarningMsg)

namespace {

// The factor goes to the core's pitch shift, and a factor of 1.0 skips processing, so the first
// entry (the default) never calls the core. Callers keep pointers into this table, and effects are
// compared by those addresses.
constexpr VoiceRecorderWidgetState::Effect kEffects[] = {
    {"original", 1.0, "mic_none"},
    {"nova", 1.3, "flare"},
    {"pixie", 1.6, "auto_awesome"},
    {"echo", 0.82, "graphic_eq"},
    {"titan", 0.65, "fitness_center"},
};

// An empty path or a file that is already gone is no error, and a failing remove is ignored.
void removeQuietly(const QString &path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QFile::remove(path);
}

} // namespace

// A linear search by exact name that returns a pointer into kEffects or nullptr, so _selected and
// _processedEffect can be compared by address.
const VoiceRecorderWidgetState::Effect *VoiceRecorderWidgetState::effectNamed(const QString &name)
{
    for (const Effect &e : kEffects) {
        if (name == QLatin1String(e.name))
            return &e;
    }
    return nullptr;
}

VoiceRecorderWidgetState::VoiceRecorderWidgetState(QObject *parent)
    : QObject(parent), _selected(&kEffects[0])
{
    // Each tick adds one second to the counter; the timer runs only between startRecording and the
    // stop.
    _recordTimer.setInterval(1000);
    connect(&_recordTimer, &QTimer::timeout, this, &VoiceRecorderWidgetState::tick);
    // A call that rings (or is placed) takes the microphone: the take stops and is kept, as the
    // voice player pauses.
    connect(&VoicePlayerService::instance(), &VoicePlayerService::changed, this, [this] {
        // The service signals every change, so heldByCall decides; stopRecording does nothing when
        // no take runs.
        if (VoicePlayerService::instance().heldByCall())
            stopRecording();
    });
    // The effect chosen last time; an unknown name is the unaltered voice.
    if (const auto stored = KVStore::getVoiceRecorderEffect()) {
        if (const Effect *e = effectNamed(*stored))
            _selected = e;
    }
}

VoiceRecorderWidgetState::~VoiceRecorderWidgetState()
{
    // A destroyed sheet cleans up like a closed one; close() returns at once if it already ran.
    close();
}

void VoiceRecorderWidgetState::prepareDevices()
{
    // After close the devices are never made again.
    if (!_closed) {
        recorder();
        previewPlayer();
    }
}

VoiceCapture &VoiceRecorderWidgetState::recorder()
{
    if (_recorder)
        return *_recorder;
    // The media library and the microphone open here, not with the sheet: the sheet shows first.
    _recorder = makeVoiceCapture(this);
    // The level feeds the meter; stopRecordingTask sets it back to 0.
    connect(_recorder.get(), &VoiceCapture::levelChanged, this, [this](double level) {
        _level = level;
        emit levelChanged();
    });
    connect(_recorder.get(), &VoiceCapture::interrupted, this, [this] {
        // An interruption while idle is ignored; during a take the user is told and the take stops
        // and is kept like a normal stop.
        if (!_isRecording)
            return;
        show(L10n::instance().tr().microphoneInterrupted());
        stopRecording();
    });
    return *_recorder;
}

AudioPlayback &VoiceRecorderWidgetState::previewPlayer()
{
    if (_previewPlayer)
        return *_previewPlayer;
    _previewPlayer = makeAudioPlayback(this);
    // Both the end and a failure of playback clear the flag so the play control resets; a failure
    // is only logged.
    connect(_previewPlayer.get(), &AudioPlayback::finished, this, [this] {
        _isPreviewPlaying = false;
        changed();
    });
    connect(_previewPlayer.get(), &AudioPlayback::failed, this, [this](const QString &reason) {
        qCWarning(lcVoice).noquote() << "[voice] preview failed:" << reason;
        _isPreviewPlaying = false;
        changed();
    });
    return *_previewPlayer;
}

QString VoiceRecorderWidgetState::timeText() const
{
    return TimeFormat::paddedLength(_seconds) + QStringLiteral(" / ")
        + TimeFormat::paddedLength(maxSeconds);
}

QVariantList VoiceRecorderWidgetState::effects() const
{
    QVariantList out;
    for (const Effect &e : kEffects) {
        // The name is what selectEffect and KVStore use. The label is only for display; names
        // other than the unaltered voice are capitalized, so "nova" shows as "Nova".
        const QString name = QString::fromLatin1(e.name);
        // Only the unaltered voice has a translated name.
        const QString label = name == QLatin1String("original")
            ? L10n::instance().tr().originalVoice()
            : name.left(1).toUpper() + name.mid(1);
        out << QVariantMap {{QStringLiteral("name"), name}, {QStringLiteral("label"), label},
            {QStringLiteral("icon"), QString::fromLatin1(e.icon)}};
    }
    return out;
}

QString VoiceRecorderWidgetState::recordingsDirectory()
{
    return PlatformPaths::appCacheDir() + QStringLiteral("/tmp");
}

QString VoiceRecorderWidgetState::newFileName(const char *prefix)
{
    const QString dir = recordingsDirectory();
    // The folder is made on each call, which does nothing harmful when it exists.
    QDir().mkpath(dir);
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    // For example voice_raw_<ms>.wav, then voice_raw_<ms>_1.wav, _2 and so on while a name is
    // taken.
    QString path = dir + QLatin1Char('/') + QLatin1String(prefix) + QString::number(ms)
        + QStringLiteral(".wav");
    // Two files in one millisecond get distinct names.
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = dir + QLatin1Char('/') + QLatin1String(prefix) + QString::number(ms)
            + QLatin1Char('_') + QString::number(n) + QStringLiteral(".wav");
    return path;
}

void VoiceRecorderWidgetState::show(const QString &message)
{
    // The notice property changes even without a context; only the toast needs the sheet item.
    _notice = message;
    emit noticeChanged();
    if (_context)
        showErrorToast(_context, message);
}

// --- recording ---

void VoiceRecorderWidgetState::toggleRecording()
{
    if (_isRecording)
        stopRecording();
    else
        startRecording();
}

void VoiceRecorderWidgetState::startRecording()
{
    // Starts only from the empty state: a kept take must be sent or discarded first.
    if (_closed || _isRecording || _hasRecording || _isSending)
        return;
    const QString path = newFileName("voice_raw_");
    // A failure to start leaves all state untouched, including an earlier take, and only tells the
    // user why.
    switch (recorder().start(path)) {
    case VoiceCapture::Start::started:
        break;
    case VoiceCapture::Start::noMicrophone:
        show(L10n::instance().tr().noMicrophoneFound());
        return;
    case VoiceCapture::Start::refused:
        show(L10n::instance().tr().pleaseGrantMicrophonePermissionIn());
        return;
    case VoiceCapture::Start::fileFailed:
        show(L10n::instance().tr().recordingSaveFailedPleaseTry());
        return;
    }
    // A file of an earlier, discarded take never stays behind.
    deleteFiles();
    _isRecording = true;
    _hasRecording = false;
    _rawPath = path;
    _processedPath.reset();
    _processedEffect = nullptr;
    _seconds = 0;
    changed();
    // The timer starts last, so the first tick, one interval later, counts second 1.
    _recordTimer.start();
}

void VoiceRecorderWidgetState::tick()
{
    if (_closed) {
        _recordTimer.stop();
        return;
    }
    ++_seconds;
    changed();
    // With maxSeconds 180 the take stops on the tick that makes _seconds 180, so the counter never
    // passes the limit.
    if (_seconds > maxSeconds - 1)
        stopRecording();
}

void VoiceRecorderWidgetState::stopRecording()
{
    if (!_isRecording)
        return;
    // The task is not awaited; idle() reports when it has finished.
    stopRecordingTask();
}

QCoro::Task<> VoiceRecorderWidgetState::stopRecordingTask()
{
    QPointer<VoiceRecorderWidgetState> self(this);
    // The timer stops and the state turns idle before the file is checked. counted keeps the
    // seconds reached before any later reset.
    _recordTimer.stop();
    const int counted = _seconds;
    _isRecording = false;
    _level = 0;
    emit levelChanged();
    changed();

    // The recorder may name the file it wrote; otherwise the path given at start stays.
    const QString returned = recorder().stop();
    if (!returned.isEmpty())
        _rawPath = returned;
    const QString path = _rawPath.value_or(QString());
    bool exists = false;
    // The file may appear late: up to 20 checks, _fileCheckMs apart, which is about 2 s at the
    // default 100 ms. A close or destruction during a wait ends the task without idle().
    for (int i = 0; i < 20 && !exists; ++i) {
        exists = !path.isEmpty() && QFileInfo(path).isFile();
        if (!exists) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(_fileCheckMs));
            if (!self || _closed)
                co_return;
        }
    }
    // A missing file loses the take; there is nothing on disk to remove.
    if (!exists) {
        qCWarning(lcVoice).noquote() << "[voice] recording file missing:" << path;
        _rawPath.reset();
        show(L10n::instance().tr().recordingSaveFailedPleaseTry());
        emit idle();
        co_return;
    }
    // counted is whole ticks: a take stopped at 0.9 s counts 0 and is dropped, and one stopped at
    // 1.2 s counts 1 and is kept.
    _hasRecording = counted >= 1;
    if (!_hasRecording) {
        // Under a second: nothing to send, and nothing kept.
        removeQuietly(path);
        _rawPath.reset();
        _seconds = 0;
    }
    changed();
    if (_hasRecording) {
        // The effect chosen before or during the take is applied now, and idle() follows it.
        co_await applyEffect();
        if (!self)
            co_return;
    }
    emit idle();
}

// --- effects ---

QCoro::Task<std::optional<QString>> VoiceRecorderWidgetState::applyEffect()
{
    QPointer<VoiceRecorderWidgetState> self(this);
    if (!_rawPath)
        co_return std::nullopt;
    const Effect *effect = _selected;
    // The unaltered effect uses the raw file itself as the processed file, so the removals
    // elsewhere must skip it.
    if (effect->factor == 1.0) {
        _processedPath = _rawPath;
        _processedEffect = effect;
        co_return std::optional<QString>(_rawPath);
    }
    // A shifted file for the same effect is reused while it is still on disk.
    if (_processedEffect == effect && _processedPath && QFileInfo::exists(*_processedPath))
        co_return std::optional<QString>(_processedPath);
    // An older shifted file goes before a new one is made; the raw file is never removed here.
    if (_processedPath && _processedPath != _rawPath)
        removeQuietly(*_processedPath);
    _processedPath.reset();
    _isProcessing = true;
    changed();

    const QString raw = *_rawPath;
    const QString output = newFileName("voice_fx_");
    // The core writes to a new name, so the raw take stays intact for other effects.
    const CoreApi::Media::PitchShift parameters {raw, effect->factor, output};
    const Json answer = co_await CoreApi::Media::pitchShift(parameters);
    if (!self) {
        // The sheet is gone; its shifted file goes with it.
        removeQuietly(output);
        co_return std::nullopt;
    }
    const auto resp = RespData<Json>::read(answer, RespConvert::json);
    // Another effect was chosen, or the recording discarded, meanwhile: this file is stale.
    if (_selected != effect || !_rawPath || *_rawPath != raw) {
        removeQuietly(output);
        co_return std::nullopt;
    }
    // Success needs both the core's answer and the file on disk; anything else falls back to the
    // raw take.
    if (resp.isSuccess() && QFileInfo::exists(output)) {
        _processedPath = output;
    } else {
        qCWarning(lcVoice).noquote() << "[voice] pitchShift failed:" << resp.code << resp.message;
        removeQuietly(output);
        // The recording goes out unshifted, named with the chosen effect.
        _processedPath = _rawPath;
    }
    // Set in both cases, so a fallback counts as done for this effect and is not retried until the
    // effect changes.
    _processedEffect = effect;
    _isProcessing = false;
    changed();
    co_return std::optional<QString>(_processedPath);
}

void VoiceRecorderWidgetState::selectEffect(const QString &name)
{
    const Effect *effect = effectNamed(name);
    // Refused while a shift or a send runs; choosing the current effect does nothing.
    if (!effect || effect == _selected || _isProcessing || _isSending)
        return;
    // The old effect's shifted file goes; when the processed path is the raw file, nothing is
    // removed.
    if (_processedPath && _processedPath != _rawPath)
        removeQuietly(*_processedPath);
    _selected = effect;
    _processedPath.reset();
    _processedEffect = nullptr;
    stopPreview();
    changed();
    // Stored even without a recording, so the next sheet starts with this effect.
    KVStore::setVoiceRecorderEffect(name);
    // During a take _hasRecording is false, and stopRecordingTask applies the effect when the take
    // stops.
    if (_hasRecording) {
        QPointer<VoiceRecorderWidgetState> self(this);
        // The task is not awaited. The QPointer is a by-value parameter, so the coroutine frame
        // keeps its own copy, and idle() is emitted only if the object still lives.
        [](QPointer<VoiceRecorderWidgetState> s) -> QCoro::Task<> {
            co_await s->applyEffect();
            if (s)
                emit s->idle();
        }(self);
    }
}

// --- preview, discard, send ---

void VoiceRecorderWidgetState::stopPreview()
{
    // Only the flag is cleared here; the callers emit stateChanged.
    if (!_isPreviewPlaying)
        return;
    previewPlayer().stop();
    _isPreviewPlaying = false;
}

void VoiceRecorderWidgetState::togglePreview()
{
    // Nothing plays without a take or while its shifted file is being made.
    if (!_rawPath || _isProcessing)
        return;
    if (_isPreviewPlaying) {
        stopPreview();
        changed();
        return;
    }
    const QString file = _processedPath.value_or(*_rawPath);
    // A file removed meanwhile is skipped silently.
    if (!QFileInfo::exists(file))
        return;
    previewPlayer().play(file);
    _isPreviewPlaying = true;
    changed();
}

void VoiceRecorderWidgetState::discard()
{
    // Only a finished take can be discarded, and not while its effect or its send runs.
    if (_isRecording || _isSending || _isProcessing)
        return;
    // The player is stopped only if it was ever made, so discarding never opens the media.
    if (_previewPlayer)
        _previewPlayer->stop();
    deleteFiles();
    _hasRecording = false;
    _isPreviewPlaying = false;
    _rawPath.reset();
    _processedPath.reset();
    _processedEffect = nullptr;
    _seconds = 0;
    changed();
}

// Removes the files but leaves the paths for the callers to reset; the processed file goes
// separately only when it is not the raw one.
void VoiceRecorderWidgetState::deleteFiles()
{
    if (_rawPath)
        removeQuietly(*_rawPath);
    if (_processedPath && _processedPath != _rawPath)
        removeQuietly(*_processedPath);
}

void VoiceRecorderWidgetState::send()
{
    // Sending needs a finished take with its effect done, no take or send running, and a sheet
    // that is open and not parked.
    if (!_rawPath || !_hasRecording || _isProcessing || _isSending || _isRecording || _closed
        || _onHold)
        return;
    // Only to the conversation on screen: its screen went, or shows another one now (the sheet
    // is closing).
    if ((_hadConversation && !_conversation) || (_conversation && _conversation->chatId() != _chatId))
        return;
    // The conversation does not take messages now (slow mode, a left group, a block): the
    // conversation says why.
    if (_conversation && !_conversation->mayStartOtherSend())
        return;
    // The task is not awaited; sent() or a notice reports the outcome.
    sendTask();
}

QCoro::Task<> VoiceRecorderWidgetState::sendTask()
{
    QPointer<VoiceRecorderWidgetState> self(this);
    stopPreview();
    const QString file = _processedPath.value_or(*_rawPath);
    _isSending = true;
    // _isSent is set before the await so that a close() during the send keeps the files; a refusal
    // sets it back.
    _isSent = true;
    changed();

    StartSendChatAssetReq request;
    request.convType = _convType;
    request.chatId = _chatId;
    request.filePath = file;
    request.contentType = QStringLiteral("voice");
    request.original = false;
    // The length sent is the sent sound's own in whole seconds, as the player will play it: the
    // counter only follows the clock, and the take holds what the microphone had delivered.
    const qint64 lengthMs = wavLengthMs(file);
    // For example, a file of 42 700 ms is sent as 42 s. When the length reads negative, the
    // counter's seconds are used instead.
    request.duration = lengthMs >= 0 ? int(lengthMs / 1000) : _seconds;
    // The chosen effect's name goes along even when the shift failed and the raw take is sent.
    request.effect = QString::fromLatin1(_selected->name);
    const MessageSender::Result sendResult = co_await MessageSender::sendAsset(request);
    if (!self)
        co_return;
    const RespData<Json> &resp = sendResult.answer;
    _isSending = false;
    // A refusal (bad request, slow mode, a file that is no recording): no message was made, so
    // the sheet stays with its recording for another try. Any other failure left the message
    // stored as failed, with its resend in the conversation.
    if (sendResult.isRefused()) {
        _isSent = false;
        changed();
        show(L10n::instance().tr().sendFailedWithError(
            resp.userText(L10n::instance().tr().pleaseTryAgainLater())));
        co_return;
    }
    // Slow mode records no voice message.
    if (sendResult.isFailed())
        qCWarning(lcVoice) << "[voice] send failed:" << resp.code;
    // After any send that was not refused, the files other than the one sent are removed. With the
    // unaltered effect both paths name the sent file, so nothing goes.
    if (_rawPath && *_rawPath != file)
        removeQuietly(*_rawPath);
    if (_processedPath && *_processedPath != file && _processedPath != _rawPath)
        removeQuietly(*_processedPath);
    changed();
    // Emitted for a stored failure too, so the sheet closes in both cases.
    emit sent();
}

void VoiceRecorderWidgetState::hold()
{
    // Set before stopping so send() stays blocked until unhold(); the take ends like a normal stop
    // and is kept.
    _onHold = true;
    stopRecording();
    stopPreview();
    changed();
}

void VoiceRecorderWidgetState::close()
{
    // Runs once; the destructor calls it again without effect.
    if (_closed)
        return;
    _closed = true;
    _recordTimer.stop();
    // The recorder is stopped directly, not through stopRecordingTask, so no file check or effect
    // follows.
    if (_recorder && _recorder->isRecording())
        _recorder->stop();
    _isRecording = false;
    if (_previewPlayer)
        _previewPlayer->stop();
    _isPreviewPlaying = false;
    // After a send, or one under way, the files stay; otherwise the take and its shifted file are
    // deleted.
    if (!_isSent)
        deleteFiles();
}
