/*
 * Keeps the state of the full-page view of a web picture and saves such pictures into Downloads;
 * both ask the core to fetch the address and use only the local copy its answer names. setUrl
 * clears the picture's state, then either shows a copy the store already keeps or starts fetch,
 * and retry starts fetch again. Each fetch raises a generation counter and, after the await, drops
 * its answer when the object is gone or a newer fetch has begun. The save path is static and
 * reports through toasts on the caller's item while that item still exists.
 */
#include "media/viewer/NetworkImageFullPageState.h"

#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/RespData.h"
#include "libso/api/Media.h"
#include "ui/Toast.h"
#include "widgets/GeneralAvatarState.h"
#include "widgets/KeptPictures.h"
#include "widgets/NetworkImageOpener.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QQmlEngine>

Q_LOGGING_CATEGORY(lcNetworkImage, "quillmere.media.networkimage", QtWarningMsg)

namespace {

// The core's copy named by a successful answer, or "".
QString copyIn(const RespData<Json> &answer)
{
    if (!answer.isSuccess() || !answer.data || !answer.data->is_string())
        return QString();
    const QString path = QString::fromStdString(answer.data->get<std::string>());
    const QFileInfo info(path);
    // Only an absolute path to an existing regular file counts; a relative path, a directory or a
    // vanished file gives "", which callers read as a failed fetch.
    return info.isAbsolute() && info.isFile() ? path : QString();
}

// The status of the HTTP error the address answered, or 0.
int httpStatusOf(const RespData<Json> &answer)
{
    if (!answer.data || !answer.data->is_object())
        return 0;
    const auto it = answer.data->find("http_status");
    // A missing or non-integer "http_status" gives 0, which the save path reads as no HTTP status
    // and answers with the generic save error.
    return it != answer.data->end() && it->is_number_integer() ? it->get<int>() : 0;
}

} // namespace

NetworkImageFullPageState::NetworkImageFullPageState(QObject *parent) : QObject(parent) { }

void NetworkImageFullPageState::setUrl(const QString &url)
{
    // The same address set again reloads nothing; retry is the way to fetch anew.
    if (url == _url)
        return;
    _url = url;
    emit urlChanged();
    // Cleared before either branch, so nothing of the previous address shows while the new one
    // loads.
    _source.clear();
    _failed = false;
    _tooLarge = false;
    // The copy the core already keeps, else a fetch.
    if (acceptsUrl(_url)) {
        const auto kept = KVStorePublic::getUserAvatarPath(_url);
        // A kept path whose file is gone falls through to a fetch.
        if (kept && QFileInfo(*kept).isFile()) {
            // A kept copy too large to decode ends here with an empty source and no fetch.
            _tooLarge = KeptPictures::tooLargeToDecode(*kept);
            if (!_tooLarge)
                _source = QUrl::fromLocalFile(*kept);
            emit sourceChanged();
            return;
        }
        fetch();
        return;
    }
    // An address the opener refuses is a failure, unless it is empty: then the page is blank but
    // not failed.
    _failed = !_url.isEmpty();
    emit sourceChanged();
}

void NetworkImageFullPageState::retry()
{
    // Ignored while a fetch runs; for a refused address it does nothing, leaving failed as setUrl
    // set it.
    if (acceptsUrl(_url) && !_loading)
        fetch();
}

QCoro::Task<> NetworkImageFullPageState::fetch()
{
    // Any later fetch raises _generation, and this one's answer is then dropped.
    const int generation = ++_generation;
    _loading = true;
    _failed = false;
    _tooLarge = false;
    _source.clear();
    emit sourceChanged();
    // The object may be destroyed during the await; the guarded pointer tells whether members may
    // still be touched.
    QPointer<NetworkImageFullPageState> self(this);
    const Json answer = co_await CoreApi::Media::downloadAvatar(_url, fetchTimeoutSeconds);
    if (!self || generation != _generation)
        co_return;
    const auto resp = RespData<Json>::read(answer, RespConvert::json);
    const QString path = copyIn(resp);
    if (path.isEmpty())
        qCDebug(lcNetworkImage) << "picture not fetched, code" << resp.code;
    _loading = false;
    _failed = path.isEmpty();
    // A copy that exists but is too large gives failed false, tooLarge true and an empty source;
    // an empty path gives failed true and tooLarge false.
    _tooLarge = !path.isEmpty() && KeptPictures::tooLargeToDecode(path);
    _source = path.isEmpty() || _tooLarge ? QUrl() : QUrl::fromLocalFile(path);
    emit sourceChanged();
    // Emitted only for an answer that was used, never for a stale one or for the kept-copy branch
    // of setUrl.
    emit fetched(!_failed);
}

void NetworkImageFullPageState::save(QQuickItem *caller)
{
    // Its result is not used here; the outcome shows only as toasts.
    saveNetworkImageToDownloads(caller, _url);
}

bool NetworkImageFullPageState::acceptsUrl(const QString &url)
{
    return NetworkImageOpener::acceptsUrl(url);
}

QString NetworkImageFullPageState::saveName(const QString &url, qint64 msSinceEpoch)
{
    static const QStringList pictureExtensions {QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
        QStringLiteral(".png"), QStringLiteral(".gif"), QStringLiteral(".webp"),
        QStringLiteral(".bmp")};
    const QString fileName = QUrl(url).path().section(QLatin1Char('/'), -1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    QString ext = dot >= 0 ? fileName.mid(dot).toLower() : QString();
    if (!pictureExtensions.contains(ext))
        ext = QStringLiteral(".jpg");
    // With 42 ms and ".png" the name is "temp_save_42.png".
    return QStringLiteral("temp_save_") + QString::number(msSinceEpoch) + ext;
}

QCoro::Task<DownloadFolder::SaveResult> NetworkImageFullPageState::saveNetworkImageToDownloads(
    QPointer<QQuickItem> context, QString url)
{
    const AppLocalizations &tr = L10n::instance().tr();
    DownloadFolder::SaveResult outcome;
    // A caller item already gone returns a default outcome with no fetch and no toast.
    if (!context)
        co_return outcome;
    if (!acceptsUrl(url)) {
        showErrorToast(context, tr.invalidImageUrl());
        co_return outcome;
    }
    showSuccessToast(context, tr.startingDownload());
    // A fresh fetch even when the page already shows a kept copy.
    const Json answer = co_await CoreApi::Media::downloadAvatar(url, fetchTimeoutSeconds);
    const auto resp = RespData<Json>::read(answer, RespConvert::json);
    const QString source = copyIn(resp);
    if (source.isEmpty()) {
        outcome.error = resp.userText(tr.pleaseTryAgainLater());
        // Checked again because the item may have gone during the await; the error is still
        // returned in the outcome.
        if (context) {
            const int status = httpStatusOf(resp);
            showErrorToast(context,
                status > 0 ? tr.downloadFailedHttp(status) : tr.saveError(outcome.error));
        }
        co_return outcome;
    }
    // Copied straight from the core's copy: no temporary file is left behind.
    outcome = co_await DownloadFolder::copyIn(
        source, saveName(url, QDateTime::currentMSecsSinceEpoch()));
    // The copy's await may also outlive the item; the outcome is returned either way.
    if (!context)
        co_return outcome;
    switch (outcome.status) {
    case DownloadFolder::SaveResult::Status::saved:
        showSuccessToast(context, tr.imageSavedToGallery());
        break;
    case DownloadFolder::SaveResult::Status::noDirectory:
        showErrorToast(context, tr.cannotGetDownloadsDirectory());
        break;
    case DownloadFolder::SaveResult::Status::failed:
        showErrorToast(context, tr.saveError(outcome.error));
        break;
    }
    co_return outcome;
}


