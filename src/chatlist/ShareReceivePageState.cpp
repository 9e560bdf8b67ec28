/*
 * Backs the share receive screen: the view hands in shared items, which are split into files and
 * texts, and the contact picker hands in user and group ids. doSend then runs one coroutine that
 * sends every file to every target, then every text to every target not yet reached. Progress is
 * kept as delivery keys in _delivered, so a second doSend after a failure skips pairs that already
 * arrived, and setItems clears them. A full success shows a toast, emits finished(true) and pops
 * the page; a failure shows one error toast and emits finished(false). openSharedMedia is the
 * static entry that pushes the page with the items the share service holds.
 */
#include "chatlist/ShareReceivePageState.h"

#include "common/RecordError.h"
#include "gen_l10n/L10n.h"
#include "libso/HandlerAsync.h"
#include "libso/KVStore.h"
#include "libso/MessageSender.h"
#include "libso/RespData.h"
#include "libso/api/Media.h"
#include "models/MessageContent.h"
#include "models/StartSendChatAssetReq.h"
#include "ui/DesktopLayout.h"
#include "ui/Navigation.h"
#include "ui/Toast.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>

// With QtWarningMsg as the default level, the qCDebug lines below stay silent unless logging rules
// enable the category.
Q_LOGGING_CATEGORY(lcShare, "quillmere.share", QtWarningMsg)

namespace {

// Why the run stopped, as the user reads it.
struct SendFailure
{
    // The user-facing reason; sendFile throws it and runSend's first catch puts it into the error
    // toast.
    QString shown;
};

// Why a shared file cannot be sent as it stands (for the log), "" when it can.
QString unreadableReason(const QString &path)
{
    // The checks run from cheapest to costliest: existence, then regular file, then an actual
    // open, which is what reveals missing read permission.
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no such file");
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    QFile file(path);
    // The file closes when `file` leaves scope; only whether the open succeeded matters here.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read (%1)").arg(file.errorString());
    return {};
}

} // namespace

ShareReceivePageState::ShareReceivePageState(QObject *parent) : QObject(parent)
{
    // Title and button text are built from the current translation on each read, so a language
    // switch only needs the notify signals re-emitted.
    connect(&L10n::instance(), &L10n::languageChanged, this, [this] {
        emit titleChanged();
        emit sendLabelChanged();
    });
}

void ShareReceivePageState::setPage(QQuickItem *page)
{
    if (_page == page)
        return;
    _page = page;
    emit pageChanged();
}

void ShareReceivePageState::setSharedFiles(const QVariantList &values)
{
    // fromVariantList may leave out entries it cannot read, so the warning reports the difference;
    // for example 5 values and 4 items logs 1.
    const QList<SharedItem> items = SharedMedia::fromVariantList(values);
    if (items.size() != values.size())
        qCWarning(lcShare) << "dropped" << values.size() - items.size() << "unreadable items";
    setItems(items);
}

void ShareReceivePageState::setItems(const QList<SharedItem> &items)
{
    _items = items;
    _fileItems.clear();
    _textItems.clear();
    // Order within each list is kept, so text i and file i keep the indexes used in delivery keys.
    for (const SharedItem &item : items) {
        if (item.isText())
            _textItems << item.content;
        else
            _fileItems << item;
    }
    // Delivery keys hold item indexes, so they mean nothing against a new list and are dropped.
    _delivered.clear();
    emit itemsChanged();
    emit titleChanged();
}

QString ShareReceivePageState::title() const
{
    // Counts texts and files together.
    return L10n::instance().tr().shareFiles(itemCount());
}

QString ShareReceivePageState::sendLabel() const
{
    // For example 3 picked conversations give the send text followed by " (3)".
    return L10n::instance().tr().send() + QStringLiteral(" (") + QString::number(targetCount())
        + QLatin1Char(')');
}

QList<ShareReceivePageState::Target> ShareReceivePageState::targets() const
{
    QList<Target> out;
    // Users come before groups; runSend reaches them in this order for each item.
    for (const QString &id : _userIds)
        out << Target {QStringLiteral("P"), id};
    for (const QString &id : _groupIds)
        out << Target {QStringLiteral("G"), id};
    return out;
}

void ShareReceivePageState::setSelection(const QStringList &userIds, const QStringList &groupIds)
{
    _userIds = userIds;
    _groupIds = groupIds;
    emit selectionChanged();
    emit sendLabelChanged();
}

QString ShareReceivePageState::firstLink(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("https?://[^\\s<>\\[\\]]+"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

void ShareReceivePageState::doSend()
{
    // Pressing again while a run is going, or with nobody picked, does nothing.
    if (targetCount() == 0 || _sending)
        return;
    runSend();
}

QString ShareReceivePageState::deliveryKey(const char *what, qsizetype index, const Target &target)
{
    // The three arg calls fill %1, then %2, then %3 and %4 together, so ("f", 0, {"P", "u7"})
    // gives "f:0:P:u7".
    return QStringLiteral("%1:%2:%3:%4")
        .arg(QLatin1String(what))
        .arg(index)
        .arg(target.convType, target.chatId);
}

QCoro::Task<std::optional<Json>> ShareReceivePageState::fetchPreview(QString text)
{
    // Every path that yields no preview still lets the text be sent, only without a preview.
    if (!KVStore::isLinkPreviewEnabled())
        co_return std::nullopt;
    const QString link = firstLink(text);
    if (link.isEmpty())
        co_return std::nullopt;
    try {
        const CoreApi::Media::LinkPreviewQuery parameters {link};
        const RespData<LinkPreview> answer = co_await CoreApi::Media::fetchLinkPreview<LinkPreview>(
            parameters, &LinkPreview::fromJson, previewTimeoutSeconds);
        // A failed answer, an empty preview and a thrown parse error all end in nullopt.
        if (answer.isSuccess() && answer.data && answer.data->isNotEmpty())
            co_return answer.data->toJson();
    } catch (const std::exception &e) {
        qCDebug(lcShare) << "link preview unreadable:" << e.what();
    }
    co_return std::nullopt;
}

QCoro::Task<> ShareReceivePageState::sendFile(SharedItem item, Target target)
{
    // Only the file name goes into the user's message; the reason with its system text goes only
    // to the log.
    const QString name = QFileInfo(item.content).fileName();
    const QString reason = unreadableReason(item.content);
    if (!reason.isEmpty()) {
        qCWarning(lcShare).noquote() << "shared file not sent:" << reason;
        throw SendFailure {name + QStringLiteral(": ")
            + L10n::instance().tr().fileMissingOrUnreadable()};
    }
    StartSendChatAssetReq request;
    request.convType = target.convType;
    request.chatId = target.chatId;
    request.filePath = item.content;
    // Videos go as files: there is no video road to the core in this build.
    request.contentType
        = item.kind == SharedItem::Kind::image ? QStringLiteral("image") : QStringLiteral("file");
    // A refusal becomes a SendFailure, which stops the whole run, not just this target.
    const MessageSender::Result sent = co_await MessageSender::sendAsset(request);
    const RespData<Json> &resp = sent.answer;
    if (!sent.isSent())
        throw SendFailure {name + QStringLiteral(": ")
            + resp.userText(L10n::instance().tr().pleaseTryAgainLater())};
}

QCoro::Task<QString> ShareReceivePageState::sendText(
    QString text, std::optional<Json> preview, Target target)
{
    CoreApi::Chat::TextMessage params;
    params.order = CoreApi::Chat::TextMessage::KeyOrder::textFirst;
    params.text = text;
    params.chatId = target.chatId;
    params.convType = target.convType;
    // The same preview object is passed for every target of a text.
    if (preview)
        params.linkPreview = *preview;
    const MessageSender::Result sent = co_await MessageSender::sendText(std::move(params));
    // An empty string means success to runSend, so a refusal must carry some text; userText falls
    // back to the generic try-again sentence.
    if (sent.isSent())
        co_return QString();
    co_return sent.answer.userText(L10n::instance().tr().pleaseTryAgainLater());
}

QCoro::Task<> ShareReceivePageState::runSend()
{
    // Set before any await, so doSend refuses a second run until this one ends.
    _sending = true;
    emit sendingChanged();
    // Every await can outlive the page state; after each one this guard is checked before members
    // are touched.
    QPointer<ShareReceivePageState> self(this);
    // Snapshots: changing the selection or the items during the run does not change what this run
    // sends.
    const QList<Target> targets = this->targets();
    const QList<SharedItem> files = _fileItems;
    const QStringList texts = _textItems;
    bool failed = false;
    QString failure;
    try {
        for (qsizetype i = 0; i < files.size(); ++i) {
            for (const Target &target : targets) {
                const QString key = deliveryKey("f", i, target);
                // Pairs that arrived in an earlier run are skipped, so a retry resends only the
                // rest.
                if (_delivered.contains(key))
                    continue;
                co_await sendFile(files[i], target);
                if (!self)
                    co_return;
                // Recorded only after the send returned without throwing.
                _delivered.insert(key);
            }
        }
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // Targets still lacking text i; when none remain, no preview is fetched at all.
            QList<Target> open;
            for (const Target &target : targets) {
                if (!_delivered.contains(deliveryKey("t", i, target)))
                    open << target;
            }
            if (open.isEmpty())
                continue;
            // One preview per text, fetched once and shared by all of its open targets.
            const std::optional<Json> preview = co_await fetchPreview(texts[i]);
            if (!self)
                co_return;
            for (const Target &target : open) {
                const QString error = co_await sendText(texts[i], preview, target);
                if (!self)
                    co_return;
                if (error.isEmpty()) {
                    _delivered.insert(deliveryKey("t", i, target));
                    continue;
                }
                // The other conversations still get the text; the failure is shown at the end.
                qCDebug(lcShare).noquote() << "Share send text failed: " + error;
                // std::exchange returns the old flag, so only the first failed text's reason is
                // kept for the toast.
                if (!std::exchange(failed, true))
                    failure = error;
            }
        }
    } catch (const SendFailure &f) {
        failed = true;
        failure = f.shown;
    } catch (const std::exception &e) {
        // Our own texts are for the log; the user reads a sentence in their language.
        qCWarning(lcShare) << "share not sent:" << e.what();
        failed = true;
        failure = L10n::instance().tr().pleaseTryAgainLater();
    }
    // An awaited call can throw after the state was destroyed; the catches touch only locals, and
    // this guard keeps the code below from touching members.
    if (!self)
        co_return;
    const AppLocalizations &tr = L10n::instance().tr();
    if (!failed) {
        // finished(true) is emitted before the page is popped, while the state is still in use.
        showSuccessToast(_page, tr.sentSuccessfully());
        emit finished(true);
        _sending = false;
        emit sendingChanged();
        Navigation::popPage(_page, true);
        co_return;
    }
    // A reason such as "a.jpg: ..." appears on a second line under the failed-to-send text; with
    // no reason the first line stands alone.
    showErrorToast(_page,
        failure.isEmpty() ? tr.failedToSend() : tr.failedToSend() + QLatin1Char('\n') + failure);
    _sending = false;
    emit sendingChanged();
    emit finished(false);
}

// Opening the share screen for the home router.

QCoro::Task<> ShareReceivePageState::openSharedMedia(QQuickItem *rootStack)
{
    // Without a root stack or pending items nothing is taken, so the items stay with the share
    // service.
    SharedMedia &media = SharedMedia::instance();
    if (!rootStack || !media.hasPending())
        co_return;
    PageSpec spec {QString::fromLatin1(pageFile), {}};
    // Taking the items also resets the share service: they are handed over once.
    spec.properties.insert(QStringLiteral("sharedFiles"), SharedMedia::toVariantList(media.take()));
    QQuickItem *panel = Navigation::rightPanelStack();
    // Named: GCC 12 destroys a temporary awaited task twice across the suspension.
    if (isDesktopThreeColumn(rootStack) && panel && panel->window() == rootStack->window()) {
        // On top of what the panel shows, so that nothing there is lost; as a panel page
        // it has Back, and Escape or Alt+Left leave it.
        QCoro::Task<QVariant> closed
            = Navigation::pushOnStack(panel, spec, Navigation::Placement::followsLayout);
        // This coroutine ends only when the push task completes.
        co_await closed;
    } else {
        // Over the home screen, as the home screen's own pages open.
        QCoro::Task<QVariant> closed
            = Navigation::pushOnStack(rootStack, spec, Navigation::Placement::followsLayout);
        co_await closed;
    }
}
