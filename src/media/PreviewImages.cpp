/*
 * Serves the pictures of link previews from the core's cache. cachedSource reads the path the core
 * recorded for an address and accepts it only if the file exists. fetch starts a download
 * coroutine unless one is already running for that address, as recorded in _inFlight. The
 * coroutine ends by calling finished, which clears the entry and emits ready only when the cache
 * now points to an existing file.
 */
#include "media/PreviewImages.h"

#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/api/Media.h"

#include <QFileInfo>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

Q_LOGGING_CATEGORY(lcPreviewImages, "quillmere.media.preview", QtWarningMsg)

namespace {

QString cachedPath(const QString &imageUrl)
{
    if (imageUrl.isEmpty())
        return QString();
    const auto path = KVStorePublic::get<QString>(KVKeys::previewImagePathKey(imageUrl), KVConvert::text);
    // A recorded path whose file is gone counts as no picture.
    return path && !path->isEmpty() && QFileInfo(*path).isFile() ? *path : QString();
}

// owner is a QPointer so that a PreviewImages deleted during the await is not called.
QCoro::Task<> download(QPointer<PreviewImages> owner, QString imageUrl)
{
    // The address itself is the parameter, as plain text.
    const Json answer = co_await CoreApi::Media::downloadPreview(imageUrl);
    const RespData<Json> result = RespData<Json>::read(answer, RespConvert::json);
    if (!result.isSuccess())
        qCDebug(lcPreviewImages) << "preview picture not fetched:" << result.code;
    if (owner)
        owner->finished(imageUrl, result.isSuccess());
}

} // namespace

PreviewImages *PreviewImages::instance()
{
    // Created on first use and never deleted; QML and C++ share this one object.
    static PreviewImages *images = new PreviewImages;
    return images;
}

PreviewImages *PreviewImages::create(QQmlEngine *, QJSEngine *)
{
    // C++ ownership stops the QML engine from deleting the shared instance.
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

QString PreviewImages::cachedSource(const QString &imageUrl)
{
    const QString path = cachedPath(imageUrl);
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString();
}

void PreviewImages::fetch(const QString &imageUrl)
{
    if (imageUrl.isEmpty() || _inFlight.contains(imageUrl))
        return;
    _inFlight.insert(imageUrl);
    // The task is started and not awaited; it goes on by itself once the core answers.
    download(this, imageUrl);
}

void PreviewImages::finished(const QString &imageUrl, bool ok)
{
    // Cleared on failure too, so a later fetch of the same address can try again.
    _inFlight.remove(imageUrl);
    // A success without a cache entry emits nothing, so the view never gets ready for a file it
    // cannot show.
    if (ok && !cachedPath(imageUrl).isEmpty())
        emit ready(imageUrl);
}
