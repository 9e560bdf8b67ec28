/*
 * Sends a video file through the core in four steps: probe the source and ask for a placeholder
 * message, skip the thumbnail, compress the core's copy when its width or bit rate is over the
 * limits, then probe the result and finalize. The file to send for an asset is remembered in the
 * key-value store under the asset path, so a later transcodeVideo of the same asset reuses it
 * while it still exists. Any failure after the placeholder exists is passed back to the core so
 * that the message ends failed. The user sees an error toast only while the calling item is still
 * alive.
 */
#include "media/video/FileServiceVideo.h"

#include "services/FileService.h"

#include "models/Global.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/api/Chat.h"
#include "services/FilePicker.h"
#include "media/video/ChatVideoReq.h"
#include "media/video/VideoCompressor.h"
#include "media/video/VideoMediaInfo.h"
#include "ui/Toast.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcVideoSend, "quillmere.media.video.send", QtWarningMsg)

namespace {

// Above this many bits per second a video is compressed even when it is narrow enough;
// needCompressFor compares it with the rate it derives from size and length.
constexpr double kMaxBitRate = 1843200; // bit/s
constexpr int kMaxWidth = 1280;

// Strictly taller than wide. A square, or a side below 1, does not count as portrait: 0×100 is not
// portrait.
bool isPortrait(int width, int height)
{
    return width >= 1 && height >= 1 && height > width;
}

// Turns a compressor outcome into the user's message. done and failed share the generic text with
// the compressor's detail; done only reaches this function when the result carries no path.
QString failureText(const VideoCompressor::Result &result)
{
    const AppLocalizations &tr = L10n::instance().tr();
    switch (result.outcome) {
    case VideoCompressor::Outcome::unreadable: return tr.videoUnreadable();
    case VideoCompressor::Outcome::noVideoStream: return tr.videoHasNoPicture();
    case VideoCompressor::Outcome::encoderMissing: return tr.videoEncoderMissing(result.detail);
    case VideoCompressor::Outcome::diskFull: return tr.videoDiskFull();
    case VideoCompressor::Outcome::cancelled: return tr.videoSendCancelled();
    case VideoCompressor::Outcome::done:
    case VideoCompressor::Outcome::failed: break;
    }
    return tr.videoCompressFailed(result.detail);
}

// Marks the placeholder failed with the reason; the core also drops its copy of the video.
QCoro::Task<> failPlaceholder(QString senderId, QString clientMessageId, QString reason)
{
    // The parameters are taken by value, so the coroutine frame keeps its own copies across the
    // await.
    const CoreApi::Chat::FailVideo parameters {senderId, clientMessageId, reason};
    const Json answer = co_await CoreApi::Chat::failVideo(parameters);
    // A missing code counts as -1, so an answer without one is logged as a refusal. The refusal is
    // only logged and is never passed to the caller.
    if (answer.value("code", -1) != 0)
        qCDebug(lcVideoSend) << "the placeholder could not be marked failed:"
                             << QString::fromStdString(answer.value("message", std::string()));
}

} // namespace

// Key under which the file to send for an asset is remembered; sendVideo overwrites it with the
// core's final path.
QString FileServiceVideo::transcodeVideoKey(const QString &assetPath)
{
    return QStringLiteral("transcodeVideo:") + assetPath;
}

QString FileServiceVideo::thumbnailOfVideoKey(const QString &videoPath)
{
    return QStringLiteral("thumbnailOfVideo:") + videoPath;
}

QString FileServiceVideo::generateVideoThumbnail(const QString &)
{
    return {};
}

// A size or length of 0 or less always asks for compression.
bool FileServiceVideo::needCompressFor(qint64 size, double durationMs, int width)
{
    if (size <= 0 || durationMs <= 0)
        return true;
    // Bits per second over the whole file: 5,000,000 bytes over 20,000 ms is 40,000,000 bits / 20
    // s = 2,000,000 bit/s, which is above kMaxBitRate, so the file is compressed.
    const double bitRate = double(size) * 8.0 / (durationMs / 1000.0);
    qCDebug(lcVideoSend).noquote() << "needCompress width" << width << "bit rate"
                                   << QString::number(bitRate / 1024 / 1024, 'f', 2) << "Mbit/s";
    // The file is kept as is only when both limits hold. A video 1280 wide at 1,000,000 bit/s is
    // sent uncompressed; one 1281 wide is compressed at any rate.
    return !(width <= kMaxWidth && bitRate <= kMaxBitRate);
}

// The output's sides are swapped back when they disagree with the source. A portrait source that
// comes out as 1280×720 is reported as 720×1280, and a landscape source that comes out as 720×1280
// is reported as 1280×720. A square output is never swapped.
QSize FileServiceVideo::reportedVideoSize(bool sourcePortrait, int width, int height)
{
    const bool outPortrait = isPortrait(width, height);
    if ((sourcePortrait && width > height) || (!sourcePortrait && outPortrait))
        return {height, width};
    return {width, height};
}

QCoro::Task<bool> FileServiceVideo::needCompress(QString path)
{
    // When the file cannot be probed, the answer is to compress rather than to send the file
    // untouched.
    const std::optional<VideoMediaInfo> info = co_await VideoProbe::probeAsync(path);
    if (!info) {
        qCDebug(lcVideoSend) << "needCompress: no media information";
        co_return true;
    }
    co_return needCompressFor(info->size, info->durationMs, info->width);
}

QCoro::Task<FileServiceVideo::VideoTranscoded> FileServiceVideo::transcodeVideo(QString assetPath, QString key)
{
    VideoTranscoded out;
    // The parser throws when the stored value is not a string, so only a text path can come back.
    const std::optional<QString> cached = KVStore::get<QString>(
        transcodeVideoKey(assetPath), [](const Json &v) {
            if (!v.is_string())
                throw RecordError("not a path");
            return QString::fromStdString(v.get<std::string>());
        });
    // A remembered path is used only while it names an existing regular file; an empty or deleted
    // one falls through to a fresh decision.
    if (cached && !cached->isEmpty() && QFileInfo(*cached).isFile()) {
        out.ok = true;
        out.path = *cached;
        co_return out;
    }
    // A file within the limits is sent as the asset itself, and nothing is remembered for it.
    if (!co_await needCompress(assetPath)) {
        out.ok = true;
        out.path = assetPath;
        co_return out;
    }
    const VideoCompressor::Result result
        = co_await VideoCompressor::instance().compress(assetPath, key);
    // A done outcome without a path also counts as a failure. cancelled is kept apart so that
    // callers can skip the error toast.
    if (result.outcome != VideoCompressor::Outcome::done || result.path.isEmpty()) {
        out.cancelled = result.outcome == VideoCompressor::Outcome::cancelled;
        out.failure = failureText(result);
        co_return out;
    }
    // The path is remembered only after a success, so a failed or cancelled compression is tried
    // again on the next call.
    co_await KVStore::set(transcodeVideoKey(assetPath), Json(result.path.toStdString()));
    out.ok = true;
    out.path = result.path;
    co_return out;
}

QCoro::Task<FileServiceVideo::VideoSent> FileServiceVideo::sendVideo(
    QPointer<QQuickItem> context, QString convType, QString chatId, QString path)
{
    // total times the whole send; step is restarted for each step's log line.
    VideoSent sent;
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    step.start();

    // 1. The source's media information, then the placeholder.
    QString probeError;
    const std::optional<VideoMediaInfo> source = co_await VideoProbe::probeAsync(path, &probeError);
    // No info means the file is unreadable; info without a video stream, such as an audio-only
    // file, means there is no picture. No placeholder exists yet, so nothing is failed in the
    // core.
    if (!source || !source->hasVideo) {
        const AppLocalizations &tr = L10n::instance().tr();
        sent.failure = source ? tr.videoHasNoPicture() : tr.videoUnreadable();
        qCDebug(lcVideoSend) << "📹 1/4 no video:" << probeError;
        if (context)
            showErrorToast(context, sent.failure);
        co_return sent;
    }
    const bool sourcePortrait = isPortrait(source->width, source->height);
    ChatVideoReq request;
    request.convType = convType;
    request.chatId = chatId;
    request.filePath = path;
    request.duration = qint64(source->durationMs);
    request.width = source->width;
    request.height = source->height;
    // A refusal, or an answer without data, stops here with the core's message as the failure.
    // clientMessageId stays empty because no message exists.
    const RespData<ChatVideoPlaceholderResult> placeholder
        = RespData<ChatVideoPlaceholderResult>::fromJson(
            co_await CoreApi::Chat::initVideo(request), ChatVideoPlaceholderResult::fromJson);
    if (placeholder.code != 0 || !placeholder.hasData()) {
        qCDebug(lcVideoSend) << "📹 1/4 refused in" << step.elapsed() << "ms:" << placeholder.message;
        sent.failure = placeholder.message;
        if (context)
            showErrorToast(context, placeholder.message);
        co_return sent;
    }
    const QString senderId = placeholder.data->senderId;
    const QString clientMessageId = placeholder.data->clientMessageId;
    // From here on, the core's copy at assetPath is what gets compressed and sent, not the picked
    // path.
    const QString assetPath = placeholder.data->videoAssetLocalPath;
    sent.clientMessageId = clientMessageId;
    qCDebug(lcVideoSend) << "📹 1/4 placeholder in" << step.elapsed() << "ms:" << clientMessageId;

    // 2. The thumbnail: none is made here, so the step is skipped.
    step.restart();
    // This is always "", and that value is what gets stored under the thumbnail key in the last
    // step.
    const QString thumbnailPath = generateVideoThumbnail(assetPath);
    qCDebug(lcVideoSend) << "📹 2a/4 thumbnail skipped in" << step.elapsed() << "ms";

    // 3. Compression when needed.
    step.restart();
    // The message id is used as the compression key, so this message's bubble can follow the
    // compression and cancel it.
    const VideoTranscoded transcoded = co_await transcodeVideo(assetPath, clientMessageId);
    qCDebug(lcVideoSend) << "📹 3/4 transcode in" << step.elapsed() << "ms:" << transcoded.ok
                         << transcoded.failure;
    // A cancel leaves failure empty and shows no toast. The placeholder is still marked failed,
    // with the cancel text as its reason.
    if (!transcoded.ok) {
        sent.cancelled = transcoded.cancelled;
        if (!transcoded.cancelled)
            sent.failure = transcoded.failure;
        co_await failPlaceholder(senderId, clientMessageId, transcoded.failure);
        if (context && !transcoded.cancelled)
            showErrorToast(context, transcoded.failure);
        co_return sent;
    }

    // 4. The sent file's media information, then the finalize.
    step.restart();
    // media stays empty unless the file to send can be probed; the finalize goes ahead without it.
    CoreApi::Chat::FinalizeVideo finalize {senderId, clientMessageId, transcoded.path, {}};
    const std::optional<VideoMediaInfo> result = co_await VideoProbe::probeAsync(transcoded.path);
    if (result) {
        const QSize size = reportedVideoSize(sourcePortrait, result->width, result->height);
        finalize.media = CoreApi::Chat::FinalizeVideo::Media {
            qint64(result->durationMs), size.width(), size.height(), result->orientation};
    } else {
        qCDebug(lcVideoSend) << "📹 4a/4 the sent file's media information cannot be read";
    }
    qCDebug(lcVideoSend) << "📹 4a/4 media information in" << step.elapsed() << "ms";
    step.restart();
    const RespData<Json> finalized = RespData<Json>::fromJson(
        co_await CoreApi::Chat::finalizeVideo(finalize), RespConvert::json);
    if (finalized.code != 0) {
        qCDebug(lcVideoSend) << "📹 4b/4 refused in" << step.elapsed() << "ms:" << finalized.message;
        sent.failure = finalized.message;
        // A refusal before the send leaves the placeholder waiting: it is marked failed.
        co_await failPlaceholder(senderId, clientMessageId, finalized.message);
        // Only a compressed file is deleted here. When the asset was sent untouched, it is the
        // core's copy and is left to the core.
        if (transcoded.path != assetPath)
            QFile::remove(transcoded.path);
        if (context)
            showErrorToast(context, finalized.message);
        co_return sent;
    }
    // The core may answer with a path of its own. A missing, non-text or empty answer keeps the
    // path that was sent.
    const QString finalPath = finalized.hasData() && finalized.data->is_string()
            && !finalized.data->get<std::string>().empty()
        ? QString::fromStdString(finalized.data->get<std::string>())
        : transcoded.path;
    // The core keeps its own copy of a compressed file: the one in the cache is done with.
    if (transcoded.path != assetPath && finalPath != transcoded.path)
        QFile::remove(transcoded.path);
    // Both writes are started before either is awaited. The asset key now points at the final
    // file, so transcodeVideo reuses it while that file exists; the thumbnail key gets "".
    auto first = KVStore::set(transcodeVideoKey(assetPath), Json(finalPath.toStdString()));
    auto second = KVStore::set(thumbnailOfVideoKey(finalPath), Json(thumbnailPath.toStdString()));
    co_await first;
    co_await second;
    qCDebug(lcVideoSend) << "📹 4b/4 finalized in" << step.elapsed() << "ms, total"
                         << total.elapsed() << "ms";
    sent.sent = true;
    sent.finalPath = finalPath;
    co_return sent;
}

QCoro::Task<> FileServiceVideo::pickAndSendVideo(
    QPointer<QQuickItem> context, QString convType, QString chatId)
{
    // An empty list means the panel was dismissed. Only the first path is sent.
    const QStringList paths = co_await FilePicker::pick(context, FilePicker::Mode::videos);
    if (paths.isEmpty())
        co_return;
    // The send is not awaited: this coroutine ends while the send goes on, and the VideoSent it
    // returns is not read.
    sendVideo(context, convType, chatId, paths.first());
}
