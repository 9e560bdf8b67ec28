/*
 * Holds what a chat message's video cell shows and what it does on a tap. setMessage runs update,
 * which picks the panel, the failure reason and the thumbnail URL, then signals changed and
 * progressChanged. Compression progress comes from the shared VideoCompressor, filtered to this
 * message's client id. Playing pushes the fullscreen player on the root stack. For a message with
 * a burn time, it blocks screenshots while the player is open and reports the read once per sender
 * and message, across all cells, through two process-wide key sets.
 */
#include "media/video/AssetVideoWidgetState.h"
#include "media/video/FileServiceVideo.h"

#include "models/Global.h"
#include "common/TimeFormat.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/api/Chat.h"
#include "services/AssetService.h"
#include "services/FileService.h"
#include "media/video/VideoCompressor.h"
#include "platform/ScreenProtector.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcVideoView, "quillmere.media.video.view", QtWarningMsg)

namespace {

// Keys (sender:clientMessageId) whose burn-read report the core accepted; no report is sent for
// them again until resetBurnMarkReadDone.
QSet<QString> &reported()
{
    static QSet<QString> keys;
    return keys;
}

// Reports sent and waiting for their answer, so that two closes in a row send one.
QSet<QString> &reporting()
{
    static QSet<QString> keys;
    return keys;
}

// Test hook: when set, it answers every fileExists call instead of the file system.
AssetVideoWidgetState::Exists &existsTest()
{
    static AssetVideoWidgetState::Exists exists;
    return exists;
}

bool fileExists(const QString &path)
{
    // An empty path, such as the one chosen for an unsafe extension, never counts as present.
    if (path.isEmpty())
        return false;
    if (existsTest())
        return existsTest()(path);
    return QFileInfo(path).isFile();
}

QCoro::Task<> reportBurnRead(QString key, QString senderId, QString clientMessageId, qint64 ttl)
{
    // Marked before the first suspension, so a second close while the call is pending sees the key
    // and sends nothing.
    reporting().insert(key);
    const CoreApi::Chat::BurnRead parameters {senderId, clientMessageId, ttl};
    // An answer without a code reads as -1, so it is not taken and the key stays out of
    // reported().
    const Json answer = co_await CoreApi::Chat::markBurnRead(parameters);
    reporting().remove(key);
    // Only a report the core took counts: a refused or lost one is sent again next time.
    if (answer.value("code", -1) == 0)
        reported().insert(key);
    else
        qCDebug(lcVideoView) << "burn.markRead not taken:"
                             << QString::fromStdString(answer.value("message", std::string()));
}

} // namespace

AssetVideoWidgetState::AssetVideoWidgetState(QObject *parent) : QObject(parent)
{
    VideoCompressor &compressor = VideoCompressor::instance();
    // The compressor signals for every job; only a non-empty key equal to this message's client id
    // refreshes this cell.
    const auto mine = [this](const QString &key) {
        if (!key.isEmpty() && key == _message.clientMessageId)
            emit progressChanged();
    };
    connect(&compressor, &VideoCompressor::progressChanged, this, mine);
    connect(&compressor, &VideoCompressor::jobStarted, this, mine);
    connect(&compressor, &VideoCompressor::jobFinished, this, mine);
    // Only a transfer shows a word, and each language has its own.
    connect(&L10n::instance(), &L10n::languageChanged, this, [this] {
        if (progressLabel().isEmpty())
            return;
        emit changed();
        emit progressChanged();
    });
}

QString AssetVideoWidgetState::progressLabelOf(Message::AssetStatus status)
{
    const AppLocalizations &tr = L10n::instance().tr();
    switch (status) {
    case Message::AssetStatus::Compressing:
        return tr.compressing();
    case Message::AssetStatus::Uploading:
        return tr.uploading();
    case Message::AssetStatus::Downloading:
        return tr.downloading();
    default:
        return QString();
    }
}

void AssetVideoWidgetState::setMessage(const QVariant &message)
{
    // Anything that is not a Message resets the cell to an empty message, and the panel is
    // recomputed either way.
    _message = message.canConvert<Message>() ? message.value<Message>() : Message();
    update();
}

void AssetVideoWidgetState::setItem(QQuickItem *item)
{
    if (_item == item)
        return;
    _item = item;
    emit itemChanged();
}

QString AssetVideoWidgetState::durationText() const
{
    return _video.duration > 0 ? TimeFormat::paddedClock(_video.duration) : QString();
}

QString AssetVideoWidgetState::sizeText() const
{
    return _video.fileSize > 0 ? formatFileSize(_video.fileSize) : QString();
}

void AssetVideoWidgetState::update()
{
    _video = _message.parsedContent().video;
    const Message::AssetStatus status = _message.assetStatus;
    const bool mine = !Global::currentUserId.isEmpty() && _message.senderId == Global::currentUserId;
    _failedErr.clear();
    _showsRetryLine = false;
    using Status = Message::AssetStatus;
    switch (status) {
    case Status::Done:
        _panel = _message.assetFileId.isEmpty() ? QStringLiteral("download") : QStringLiteral("playable");
        break;
    case Status::Compressing:
    case Status::Uploading:
    case Status::Downloading:
        _panel = QStringLiteral("progress");
        break;
    case Status::Failed: {
        const QString ext = _video.fileExt;
        // Only a safe extension yields a path; otherwise the path stays empty and an own failed
        // message falls to the icon.
        const QString path = AssetService::isSafeExtension(ext)
            ? _message.localFilePathWithSuffix(ext)
            : QString();
        if (!mine) {
            _panel = QStringLiteral("failure");
            if (_message.assetWaitsForSpace()) {
                // The reason says what a tap does; no failure line beside it.
                _failedErr = L10n::instance().tr().notDownloadedLowDiskSpace();
                _showsRetryLine = false;
            } else {
                if (const auto metadata = _message.parsedMetadata())
                    _failedErr = metadata->asset.failedErr;
                // The retry line shows only when the video has a file URL.
                _showsRetryLine = !_video.fileUrl.isEmpty();
            }
        } else if (fileExists(path)) {
            _panel = QStringLiteral("playable");
        } else {
            _panel = QStringLiteral("icon");
        }
        break;
    }
    case Status::None:
        _panel = QStringLiteral("download");
        break;
    case Status::Other:
        _panel = QStringLiteral("icon");
        break;
    }
    const QString thumbnail = AssetService::videoThumbnailPath(_message);
    // The thumbnail URL is set only for a file present now; otherwise the source is empty.
    _thumbnailSource = fileExists(thumbnail) ? QUrl::fromLocalFile(thumbnail).toString() : QString();
    emit changed();
    emit progressChanged();
}

double AssetVideoWidgetState::progress() const
{
    // -1 means there is no share to show: only a compressing message with a client id reads the
    // compressor.
    if (_message.assetStatus != Message::AssetStatus::Compressing || _message.clientMessageId.isEmpty())
        return -1;
    return VideoCompressor::instance().progress(_message.clientMessageId);
}

QString AssetVideoWidgetState::progressText() const
{
    const double share = progress();
    if (share < 0)
        return progressLabel();
    // A share of 0.424 shows the label followed by 42%; without a share, the label stands alone.
    return QStringLiteral("%1 %2%").arg(progressLabel()).arg(qRound(share * 100));
}

bool AssetVideoWidgetState::canCancel() const
{
    // Only one's own message that is compressing, with a job still held by the compressor, can be
    // cancelled.
    return _message.assetStatus == Message::AssetStatus::Compressing
        && !Global::currentUserId.isEmpty() && _message.senderId == Global::currentUserId
        && VideoCompressor::instance().hasJob(_message.clientMessageId);
}

QSizeF AssetVideoWidgetState::boxFor(int width, int height, qreal maxWidth, qreal maxHeight)
{
    const qreal w = width < 1 ? 160 : width;
    const qreal h = height < 1 ? 90 : height;
    const qreal ratio = std::min(w, h) / std::max(w, h);
    qreal boxWidth = std::min(maxWidth, maxHeight * ratio);
    return {boxWidth, boxWidth / ratio};
}

QSizeF AssetVideoWidgetState::box(qreal maxWidth, qreal maxHeight) const
{
    return boxFor(_video.width, _video.height, maxWidth, maxHeight);
}

void AssetVideoWidgetState::tap()
{
    // Progress and icon panels ignore taps; a failure panel retries the download, like the
    // download panel.
    if (_panel == QLatin1String("playable"))
        onPlayTap();
    else if (_panel == QLatin1String("download") || _panel == QLatin1String("failure"))
        AssetService::retryDownload(_message.senderId, _message.clientMessageId);
}

void AssetVideoWidgetState::cancel()
{
    if (canCancel())
        VideoCompressor::instance().cancel(_message.clientMessageId);
}

void AssetVideoWidgetState::onPlayTap()
{
    // The player's coroutine runs until its first suspension, so the thumbnail check below does
    // not wait for the player to close.
    openFullscreen();
    if (_message.assetFileId.isEmpty())
        return;
    if (!_message.thumbnailFileId.isEmpty() && fileExists(AssetService::videoThumbnailPath(_message)))
        return;
    // No thumbnail is made here, so nothing follows.
    FileServiceVideo::generateVideoThumbnail(AssetService::localFilePath(_message.assetFileId));
}

QCoro::Task<> AssetVideoWidgetState::openFullscreen()
{
    // The cell may be destroyed while the player is open; the guard keeps playerClosed from being
    // emitted on a dead object.
    QPointer<AssetVideoWidgetState> self(this);
    // What the player opens with, as it was when it opened.
    const Message message = _message;
    const qint64 ttl = message.parsedContent().burnTtl;
    QQuickItem *stack = Navigation::rootStackOf(_item);
    if (!stack)
        co_return;
    // A message with a burn time blocks screenshots for as long as the player stays open.
    if (ttl > 0)
        co_await ScreenProtector::enableScreenshotProtection();
    PageSpec spec;
    spec.component = QString::fromLatin1(PageName::FullscreenVideoPage);
    spec.properties.insert(QStringLiteral("assetFileId"), message.assetFileId);
    co_await Navigation::pushOnStack(stack, spec);
    if (ttl > 0) {
        co_await ScreenProtector::disableScreenshotProtection();
        // Sender u1 and message m7 give the key u1:m7, shared by every cell that shows that
        // message.
        const QString key = message.senderId + QLatin1Char(':') + message.clientMessageId;
        // No report is sent for a message already burned, already accepted or still pending; the
        // report runs on its own and is not awaited.
        if (message.status != QLatin1String("burned") && !reported().contains(key)
            && !reporting().contains(key))
            reportBurnRead(key, message.senderId, message.clientMessageId, ttl);
    }
    if (self)
        emit self->playerClosed();
}

const QSet<QString> &AssetVideoWidgetState::burnMarkReadDone()
{
    return reported();
}

void AssetVideoWidgetState::resetBurnMarkReadDone()
{
    reported().clear();
    reporting().clear();
}

void AssetVideoWidgetState::setExists(Exists exists)
{
    // An empty function turns the hook off, and fileExists goes back to the file system.
    existsTest() = std::move(exists);
}
