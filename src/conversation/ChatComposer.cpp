#include "conversation/ChatComposer.h"

#include "gen_l10n/L10n.h"
#include "libso/KVStore.h"
#include "ui/MixedLengthFormatter.h"
#include "ui/Toast.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QTextBoundaryFinder>

#include <algorithm>

ChatComposer::ChatComposer(QObject *parent) : QObject(parent) { }

QString ChatComposer::fitted(const QString &text, int maxUnits)
{
    const qsizetype fits = MixedLengthFormatter::fittingLength(text, maxUnits);
    if (fits == text.size())
        return text;
    // Back to the start of the grapheme the budget cut into, so that no
    // emoji, flag or accented letter is left in pieces.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(fits);
    qsizetype end = fits;
    if (!finder.isAtBoundary())
        end = finder.toPreviousBoundary();
    return text.left(end < 0 ? 0 : end);
}

bool ChatComposer::pasteFits(const QString &pasted, int selectionStart, int selectionEnd) const
{
    const qsizetype from = std::clamp<qsizetype>(std::min(selectionStart, selectionEnd), 0, _text.size());
    const qsizetype to = std::clamp<qsizetype>(std::max(selectionStart, selectionEnd), from, _text.size());
    // A pasted text longer in units than the budget never fits: no need to count all of it.
    if (pasted.size() > maxLength())
        return false;
    const qint64 kept = MixedLengthFormatter::cost(QStringView(_text).left(from))
        + MixedLengthFormatter::cost(QStringView(_text).mid(to));
    return kept + MixedLengthFormatter::cost(pasted) <= maxLength();
}

bool ChatComposer::acceptsPaste(QQuickItem *caller, int selectionStart, int selectionEnd, bool fromSelection)
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    const QClipboard::Mode mode = fromSelection ? QClipboard::Selection : QClipboard::Clipboard;
    const QMimeData *mime = clipboard ? clipboard->mimeData(mode) : nullptr;
    // No text (a picture, nothing): the field pastes nothing, the picture has its own path.
    if (!mime || !mime->hasText())
        return true;
    if (pasteFits(mime->text(), selectionStart, selectionEnd))
        return true;
    emit pasteRefused();
    if (caller)
        showWarningToast(caller, L10n::instance().tr().pastedTextTooLong());
    return false;
}

bool ChatComposer::hasText() const
{
    return !_text.trimmed().isEmpty();
}

void ChatComposer::assign(const QString &text)
{
    const bool couldSend = canSend();
    const bool had = hasText();
    _text = text;
    emit textChanged();
    if (couldSend != canSend() || had != hasText())
        emit canSendChanged();
}

void ChatComposer::setText(const QString &text)
{
    const QString kept = fitted(text);
    const bool cut = kept.size() != text.size();
    if (kept == _text) {
        // The field holds more than the budget: it takes the cut text back.
        if (cut) {
            emit textChanged();
            emit truncated();
        }
        return;
    }
    assign(kept);
    if (cut)
        emit truncated();
    // Every user edit is the draft, untrimmed; fire and forget.
    if (!_chatId.isEmpty())
        KVStore::setChatDraft(_chatId, _text);
}

void ChatComposer::setTextFromCode(const QString &text)
{
    if (text == _text)
        return;
    assign(fitted(text));
}

void ChatComposer::setSending(bool sending)
{
    if (_sending == sending)
        return;
    _sending = sending;
    emit sendingChanged();
    emit canSendChanged();
}

void ChatComposer::setReply(
    const QString &key, const QString &senderName, const QString &snippet, const QString &quote)
{
    _replyKey = key;
    _replySenderName = senderName;
    _quoteText = quote;
    _replyText = quote.isEmpty() ? snippet : QLatin1Char('"') + quote + QLatin1Char('"');
    emit replyChanged();
    emit focusRequested();
}

void ChatComposer::clearReplyTarget()
{
    if (_replyKey.isEmpty())
        return;
    _replyKey.clear();
    _replySenderName.clear();
    _replyText.clear();
    emit replyChanged();
}

void ChatComposer::clearReply()
{
    _quoteText.clear();
    clearReplyTarget();
    emit replyChanged();
}
