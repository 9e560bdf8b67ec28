/*
 * Derives what a voice message's bubble shows from the message fields the view sets and from the
 * shared voice player service, and turns a tap into a player call or a download retry. Inputs
 * notify inputChanged, which is forwarded to viewChanged, and the service's changed signal also
 * raises viewChanged, so the view re-reads every derived value whenever either side moves. The
 * bubble is current only when the service's current id equals its non-empty message id; playing,
 * progress and remaining time come from the service only then.
 */
#include "media/voice/AssetVoiceWidgetState.h"

#include "gen_l10n/L10n.h"
#include "services/AssetService.h"
#include "media/voice/VoicePlayerService.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcVoiceView, "quillmere.voice", QtWarningMsg)

AssetVoiceWidgetState::AssetVoiceWidgetState(QObject *parent) : QObject(parent)
{
    // Forwarded because symbol, timeText and isCurrent depend on the inputs as well.
    connect(this, &AssetVoiceWidgetState::inputChanged, this, &AssetVoiceWidgetState::viewChanged);
    setService(&VoicePlayerService::instance());
}

void AssetVoiceWidgetState::setService(VoicePlayerService *service)
{
    // Drops every connection from the old service to this object, so its changes stop reaching the
    // view.
    if (_service)
        disconnect(_service, nullptr, this, nullptr);
    _service = service;
    if (_service)
        connect(_service, &VoicePlayerService::changed, this, &AssetVoiceWidgetState::viewChanged);
    // Emitted also for a null service, after which every derived value takes its not-current form.
    emit viewChanged();
}

bool AssetVoiceWidgetState::isCurrent() const
{
    // An empty id never matches, even when the service's current id is empty too.
    return _service && !_clientMessageId.isEmpty() && _service->currentId() == _clientMessageId;
}

bool AssetVoiceWidgetState::playing() const
{
    return isCurrent() && _service->isPlaying();
}

double AssetVoiceWidgetState::progress() const
{
    // The same numbers as the playback bar's: the player's position over its length.
    return isCurrent() ? _service->progress() : 0;
}

QString AssetVoiceWidgetState::notice() const
{
    // Only a failed download that was held for low disk space shows the notice; a failure for
    // another reason shows none.
    return _waitsForSpace && _assetStatus == QLatin1String("failed")
        ? L10n::instance().tr().notDownloadedLowDiskSpace()
        : QString();
}

QString AssetVoiceWidgetState::timeText() const
{
    if (isCurrent())
        return _service->remainingText();
    // Not current, the time is the content's own length, e.g. 7 seconds through formatSeconds.
    return VoicePlayerService::formatSeconds(_contentDuration);
}

QString AssetVoiceWidgetState::symbol() const
{
    // The download status is checked first, so a failed download shows refresh even when the
    // service has recorded a failed playback.
    if (_assetStatus == QLatin1String("downloading"))
        return QStringLiteral("spinner");
    if (_assetStatus == QLatin1String("failed"))
        return QStringLiteral("refresh");
    if (_assetStatus == QLatin1String("done")) {
        if (playing())
            return QStringLiteral("pause");
        // broken only while another message is current; once this one is current again, play or
        // pause shows.
        if (_service && !isCurrent() && _service->hasFailed(_clientMessageId))
            return QStringLiteral("broken");
        return QStringLiteral("play");
    }
    // Any other status, empty included, shows waiting.
    return QStringLiteral("hourglass");
}

QString AssetVoiceWidgetState::filePath() const
{
    if (!AssetService::isSafeExtension(_fileExt))
        return {};
    const QString asset = AssetService::localFilePath(_assetFileId);
    return asset.isEmpty() ? QString() : asset + _fileExt;
}

void AssetVoiceWidgetState::tap(QQuickItem *caller)
{
    // A failed download is retried whatever the content type.
    if (_assetStatus == QLatin1String("failed")) {
        AssetService::retryDownload(_senderId, _clientMessageId);
        return;
    }
    if (_assetStatus != QLatin1String("done") || _assetFileId.isEmpty() || !_service)
        return;
    if (_contentType != QLatin1String("voice")) {
        qCWarning(lcVoiceView).noquote() << "tap on a message that is not a voice message:"
                                         << _clientMessageId;
        return;
    }
    // The current message toggles between pause and resume; any other starts playing with its
    // file, id and length.
    if (isCurrent()) {
        if (_service->isPlaying())
            _service->pause();
        else
            _service->resumeFor(caller);
        return;
    }
    _service->playFor(caller, filePath(), _clientMessageId, _contentDuration);
}
