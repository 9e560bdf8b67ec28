/*
 * Works out the contents of a message's secondary sheets and tells the view, by signal, when to
 * open each one. Messages are looked up by key in the history model; every show path emits opening
 * before its sheet's signal. The detail sheet is built synchronously from a core call into a
 * QVariantMap and is rebuilt on language change from the kept MessageDetailVO. The failed-send and
 * error-details paths are coroutines: they copy the message, check off the UI thread whether its
 * local file still exists, and emit only if the object is still alive.
 */
#include "conversation/sheets/MessageSheets.h"

#include "common/Clock.h"
#include "common/FixedTexts.h"

#include "models/Global.h"
#include "conversation/ChatHistoryModel.h"
#include "services/ConversationContext.h"
#include "conversation/MessageActions.h"
#include "gen_l10n/L10n.h"
#include "libso/Handler.h"
#include "libso/api/History.h"
#include "models/MessageContent.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"

#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace {

bool needsLocalFile(const QString &t)
{
    return t == QLatin1String("image") || t == QLatin1String("video") || t == QLatin1String("file")
        || t == QLatin1String("voice") || t == QLatin1String("poll")
        || t == QLatin1String("contact");
}

QString kindLabel(const QString &kind)
{
    const AppLocalizations &tr = L10n::instance().tr();
    if (kind == QLatin1String("image"))
        return tr.image();
    if (kind == QLatin1String("video"))
        return tr.video();
    if (kind == QLatin1String("voice"))
        return tr.voice();
    if (kind == QLatin1String("file"))
        return tr.file();
    if (kind == QLatin1String("text"))
        return tr.text();
    if (kind == QLatin1String("system"))
        return tr.system();
    if (kind == QLatin1String("contact"))
        return tr.contactCard();
    if (kind == QLatin1String("poll"))
        return tr.createPoll();
    // Unknown kinds are shown as their raw content type instead of being hidden.
    return kind;
}

QVariantMap row(const QString &label, const QString &value, bool identifier = false)
{
    // An identifier row is both monospaced and copyable; plain rows are neither.
    return QVariantMap {{QStringLiteral("label"), label}, {QStringLiteral("value"), value},
        {QStringLiteral("monospace"), identifier}, {QStringLiteral("copyable"), identifier}};
}

QString sizePair(qint64 w, qint64 h)
{
    return QString::number(w) + QStringLiteral(" × ") + QString::number(h);
}

} // namespace

MessageSheets::MessageSheets(ConversationContext *conversation, const ChatHistoryModel &history)
    : QObject(conversation), _conversation(conversation), _history(history)
{
    // Only a detail sheet that has been shown is rebuilt, so its labels follow the new language
    // without asking the core again.
    connect(&L10n::instance(), &L10n::languageChanged, this, [this] {
        if (!_shownDetail)
            return;
        _detail = detailView(*_shownDetail, _shownDetailMine);
        emit detailChanged();
    });
}

qint64 MessageSheets::now() const
{
    return Clock::nowMs();
}

void MessageSheets::open(const QString &sheet, const QString &key)
{
    // Unknown sheet names are ignored.
    if (sheet == QLatin1String("detail"))
        showMessageDetail(key);
    else if (sheet == QLatin1String("failed"))
        showFailedSheet(key);
    else if (sheet == QLatin1String("text"))
        showSelectableText(key);
    else if (sheet == QLatin1String("quote"))
        showQuoteSelector(key);
}

QVariantMap MessageSheets::detailView(const MessageDetailVO &d, bool isMine)
{
    const AppLocalizations &tr = L10n::instance().tr();
    // Only private chats show a delivery line; for groups, delivered stays empty and showDelivered
    // is false.
    const bool isPrivate = d.chatType == QLatin1String("P");
    QString delivered;
    if (isPrivate) {
        if (isMine)
            delivered = d.deliveredAt >= 1 ? formatDetailTime(d.deliveredAt) : tr.waitingForDelivery();
        else
            delivered = formatDetailTime(d.serverTs);
    }
    // A chat type other than "P" or "G" is shown as the raw code.
    const QString chatType = isPrivate                      ? tr.privateChat()
        : d.chatType == QLatin1String("G") ? tr.groupChat()
                                           : d.chatType;
    QVariantList more;
    more << row(tr.chatType(), chatType) << row(tr.messageType(), kindLabel(d.contentType));
    if (d.fileSize > 0)
        more << row(tr.fileSize(), formatFileSize(d.fileSize));
    // Dimensions appear only when both are positive, and only for images and videos.
    const bool sized = d.width > 0 && d.height > 0;
    if (d.contentType == QLatin1String("image") && sized)
        more << row(tr.imageSize(), sizePair(d.width, d.height));
    if (d.contentType == QLatin1String("video") && sized)
        more << row(tr.videoSize(), sizePair(d.width, d.height));
    if (d.contentType == QLatin1String("video") && d.videoDuration > 0)
        more << row(tr.videoDuration(), formatDetailDuration(d.videoDuration));
    if (d.contentType == QLatin1String("voice") && d.voiceDuration > 0)
        more << row(tr.voiceDuration(), formatDetailDuration(d.voiceDuration));
    if (d.serverTs > 0)
        more << row(tr.serverTime(), formatDetailTime(d.serverTs));
    more << row(tr.sender_(), d.senderId, true) << row(tr.chatId(), d.chatId, true)
         << row(tr.messageId(), d.clientMessageId, true);
    if (!d.serverMessageId.isEmpty())
        more << row(tr.serverId(), d.serverMessageId, true);
    // "none" without a fingerprint; otherwise the valid flag chooses between "verified" and
    // "failed".
    const QString signature = d.fingerprint.isEmpty() ? QStringLiteral("none")
        : d.valid                                      ? QStringLiteral("verified")
                                                       : QStringLiteral("failed");
    // The sent time prefers the server time and falls back to the message's own timestamp. When
    // both are 0, formatDetailTime shows a dash.
    return QVariantMap {{QStringLiteral("sent"),
                            formatDetailTime(d.serverTs >= 1 ? d.serverTs : d.timestamp)},
        {QStringLiteral("showDelivered"), isPrivate}, {QStringLiteral("delivered"), delivered},
        {QStringLiteral("fingerprint"), d.fingerprint}, {QStringLiteral("signature"), signature},
        {QStringLiteral("moreRows"), more}};
}

bool MessageSheets::showMessageDetail(const QString &key)
{
    const Message *m = _history.find(key);
    if (!m)
        return false;
    const bool isMine = m->senderId == Global::currentUserId;
    RespData<MessageDetailVO> answer;
    try {
        // The call is synchronous; a parse failure throws and ends here as false, with no sheet.
        answer = RespData<MessageDetailVO>::fromJson(
            CoreApi::History::detail({m->senderId, m->chatId, m->clientMessageId}),
            MessageDetailVO::fromJson);
    } catch (const std::exception &) {
        return false;
    }
    // Any failure: nothing shown, nothing said.
    if (!answer.data)
        return false;
    // opening comes before the state changes. detailChanged comes before detailShown, so the view
    // reads the new detail when it opens the sheet.
    emit opening();
    // Kept so the language handler can rebuild the same sheet.
    _shownDetail = *answer.data;
    _shownDetailMine = isMine;
    _detail = detailView(*answer.data, isMine);
    emit detailChanged();
    emit detailShown();
    return true;
}

QCoro::Task<bool> MessageSheets::canResend(Message m) const
{
    if (!needsLocalFile(m.contentType))
        co_return true;
    const QString path = m.localFilePath();
    // A media message without a recorded local path cannot be resent.
    if (path.isEmpty())
        co_return false;
    // The future is made outside the co_await: GCC 12 destroys a lambda
    // temporary inside a co_await expression twice (here: one release too
    // many of the captured path).
    const QFuture<bool> exists = QtConcurrent::run([path] { return QFile::exists(path); });
    co_return co_await exists;
}

void MessageSheets::showFailedSheet(const QString &key)
{
    // Starts the coroutine and does not keep its task; the rest runs after canResend's await
    // resumes.
    runFailedSheet(key);
}

QCoro::Task<> MessageSheets::runFailedSheet(QString key)
{
    const Message *found = _history.find(key);
    if (!found)
        co_return;
    // Copied because the pointer into the model may not stay valid across the await.
    const Message m = *found;
    QPointer<MessageSheets> self(this);
    emit opening();
    const bool can = co_await canResend(m);
    // Gone meanwhile (the screen closed, the message left the list): nothing shown.
    if (!self || !_history.find(key))
        co_return;
    // The window is 72 hours (259200000 ms): a message sent 73 hours ago gets the sheet, but
    // without Resend.
    const bool recent = m.timestamp + resendWindowMs > now();
    emit failedSheetShown(key, can && recent);
}

void MessageSheets::showErrorDetails(const QString &key)
{
    runErrorDetails(key);
}

QCoro::Task<> MessageSheets::runErrorDetails(QString key)
{
    const Message *found = _history.find(key);
    if (!found)
        co_return;
    const Message m = *found;
    // The unknown-error text is used both when no reason is recorded and when the recorded reason
    // is empty.
    const QString reason = m.sentFailedReason().value_or(FixedTexts::unknownError());
    QPointer<MessageSheets> self(this);
    const bool can = co_await canResend(m);
    // Unlike the failed sheet, this path does not check again whether the message is still in the
    // list.
    if (!self)
        co_return;
    emit errorDetailsShown(key, reason.isEmpty() ? FixedTexts::unknownError() : reason, can);
}

bool MessageSheets::showSelectableText(const QString &key)
{
    const Message *m = _history.find(key);
    // Contact cards and messages MessageActions does not treat as actionable have no
    // selectable-text page.
    if (!m || !MessageActions::isActionable(*m) || m->contentType == QLatin1String("contact"))
        return false;
    const QString text = m->parsedContent().text;
    if (text.isEmpty())
        return false;
    emit opening();
    // Without a page, nothing is pushed, but the method still returns true and opening has been
    // emitted.
    if (_conversation->page())
        Navigation::pushPage(_conversation->page(),
            PageSpec {QString::fromLatin1(PageName::SelectableTextPage), {{QStringLiteral("text"), text}}});
    return true;
}

QString MessageSheets::quoteTextOf(const Message &m)
{
    // Content that is not JSON makes parse throw; the lambda turns that into nullopt so the raw
    // content is used.
    const std::optional<Json> parsed = [&]() -> std::optional<Json> {
        try {
            return Json::parse(m.content.toStdString());
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }();
    // '{"text":"hi"}' gives "hi"; "42" parses but is no object, so "42" is returned as it is.
    if (parsed && parsed->is_object()) {
        const auto it = parsed->find("text");
        if (it != parsed->end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    }
    return m.content;
}

bool MessageSheets::showQuoteSelector(const QString &key)
{
    const Message *m = _history.find(key);
    if (!m)
        return false;
    emit opening();
    emit quoteSelectorShown(key, quoteTextOf(*m));
    return true;
}

void MessageSheets::resend(const QString &key)
{
    emit resendRequested(key);
}

void MessageSheets::quoteChosen(const QString &key, const QString &part)
{
    // An empty selection asks for no quote.
    if (part.isEmpty())
        return;
    emit quoteRequested(key, part);
}

void MessageSheets::copyText(const QString &text) const
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void MessageSheets::copyFingerprint(const QString &fingerprint) const
{
    QString flat = fingerprint;
    // "\r\n" is tried first, so a Windows line break becomes one blank, not two: "AB\r\nCD" gives
    // "AB CD".
    flat.replace(QRegularExpression(QStringLiteral("\r\n|\r|\n")), QStringLiteral(" "));
    copyText(flat);
}
