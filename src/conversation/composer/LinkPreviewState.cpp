/*
 * Keeps at most one link preview for the composer. Each edit restarts a single-shot timer, and
 * when it fires, fetch asks the core for the pending address. _lastPreviewUrl and
 * _previewDismissed are shared by schedule, fetch, dismiss, takeForSend and reset. They decide
 * whether a finished fetch may still show its answer and whether the same address is asked for
 * again.
 */
#include "conversation/composer/LinkPreviewState.h"

#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/api/Media.h"

#include <QPointer>
#include <QRegularExpression>

LinkPreviewState::LinkPreviewState(QObject *parent) : QObject(parent)
{
    _debounce.setSingleShot(true);
    _debounce.setInterval(defaultDebounceMs);
    connect(&_debounce, &QTimer::timeout, this, [this] { fetch(_pendingUrl); });
}

QVariantMap LinkPreviewState::previewMap() const
{
    return _preview ? _preview->toVariantMap() : QVariantMap();
}

QString LinkPreviewState::firstUrlIn(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("https?://[^\\s<>\\[\\]]+"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

void LinkPreviewState::setPreview(std::optional<LinkPreview> preview)
{
    if (_preview == preview)
        return;
    _preview = std::move(preview);
    emit previewChanged();
}

void LinkPreviewState::schedule(const QString &text)
{
    _debounce.stop();
    // With previews turned off, an existing preview is left as it is and nothing is fetched.
    if (!KVStore::isLinkPreviewEnabled())
        return;
    const QString url = firstUrlIn(text);
    if (url.isEmpty()) {
        setPreview(std::nullopt);
        return;
    }
    // An address already fetched is not asked for again while its card shows or after it was
    // closed. After a close, only a different address starts a fetch.
    if (_lastPreviewUrl && *_lastPreviewUrl == url && (_previewDismissed || _preview))
        return;
    _pendingUrl = url;
    _debounce.start();
}

void LinkPreviewState::dismiss()
{
    _previewDismissed = true;
    setPreview(std::nullopt);
}

std::optional<LinkPreview> LinkPreviewState::takeForSend(const QString &trimmedText)
{
    _debounce.stop();
    std::optional<LinkPreview> attached;
    if (_preview && !_preview->url.isEmpty() && trimmedText.contains(_preview->url))
        attached = _preview;
    setPreview(std::nullopt);
    _lastPreviewUrl.reset();
    _previewDismissed = false;
    return attached;
}

void LinkPreviewState::reset()
{
    _debounce.stop();
    _pendingUrl.clear();
    _lastPreviewUrl.reset();
    _previewDismissed = false;
    setPreview(std::nullopt);
}

QCoro::Task<> LinkPreviewState::fetch(QString url)
{
    QPointer<LinkPreviewState> self(this);
    // Set before the await: reset and takeForSend clear it and a newer fetch replaces it, and then
    // this answer no longer matches and is dropped.
    _lastPreviewUrl = url;
    _previewDismissed = false;
    const CoreApi::Media::LinkPreviewQuery parameters {url};
    const Json answer = co_await CoreApi::Media::fetchLinkPreview(parameters, fetchTimeoutSeconds);
    // The object may have been destroyed during the await; touching members then is not possible.
    if (!self)
        co_return;
    bool shown = false;
    try {
        const RespData<LinkPreview> result = RespData<LinkPreview>::fromJson(answer, LinkPreview::fromJson);
        // An answer for an address the user has since closed or replaced is not shown.
        if (result.isSuccess() && result.data && result.data->isNotEmpty()
            && _lastPreviewUrl == url && !_previewDismissed) {
            setPreview(*result.data);
            shown = true;
        }
    } catch (const std::exception &) {
        // A malformed answer shows nothing, like a failed fetch.
    }
    emit fetchFinished(url, shown);
}
