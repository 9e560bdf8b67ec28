#pragma once

#include "conversation/sheets/MessageDetail.h"

#include <QFont>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "models/Message.h"

class ChatHistoryModel;
class ConversationContext;

// The secondary views a message opens: its detail sheet, the sheet of a
// failed send with its error details and Resend, the page of its text for
// free selection and the quote selector. The state works out what they show;
// the view (MessageSheets.qml) opens them when told.
class MessageSheets : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the conversation's state")
    // The detail sheet's contents (see showMessageDetail).
    Q_PROPERTY(QVariantMap detail READ detail NOTIFY detailChanged)

public:
    // The sheets of the conversation's messages, looked up in history.
    MessageSheets(ConversationContext *conversation, const ChatHistoryModel &history);

    QVariantMap detail() const { return _detail; }

    // What the bubble asks for: "detail" (the time or status, a system
    // message), "failed" (the error mark), "text" (a double tap) or "quote".
    Q_INVOKABLE void open(const QString &sheet, const QString &key);

    // Reads CoreApi::History::detail at once; false (and nothing shown)
    // when the core answers no data.
    Q_INVOKABLE bool showMessageDetail(const QString &key);
    Q_INVOKABLE void showErrorDetails(const QString &key);
    Q_INVOKABLE bool showQuoteSelector(const QString &key);
    // The failed sheet's Resend and the dialog's Retry send (resendRequested).
    Q_INVOKABLE void resend(const QString &key);
    // The quote selector's Reply with the marked part (quoteRequested).
    Q_INVOKABLE void quoteChosen(const QString &key, const QString &part);

    Q_INVOKABLE QString fitMiddle(const QString &value, const QFont &font, qreal width) const
    {
        return fitMiddleEllipsis(value, font, width);
    }
    // Plain text to the clipboard; the fingerprint with its line breaks as blanks.
    Q_INVOKABLE void copyText(const QString &text) const;
    Q_INVOKABLE void copyFingerprint(const QString &fingerprint) const;

    // Whether a failed message can be sent again: a media kind only while its
    // local file is there (checked off the UI thread); any other kind can.
    QCoro::Task<bool> canResend(Message m) const;
    // A failure is offered Resend in the sheet for this long after its time.
    static constexpr qint64 resendWindowMs = 72LL * 3600 * 1000;
    static QString quoteTextOf(const Message &m);
    static QVariantMap detailView(const MessageDetailVO &d, bool isMine);

signals:
    void detailChanged();
    // A sheet is about to open (the menu drops a pending tap).
    void opening();
    void detailShown();
    void failedSheetShown(const QString &key, bool resendOffered);
    void errorDetailsShown(const QString &key, const QString &reason, bool canResend);
    void quoteSelectorShown(const QString &key, const QString &text);
    // The message is to be sent again; the composer quotes part of a message.
    void resendRequested(const QString &key);
    void quoteRequested(const QString &key, const QString &part);

private:
    // After the file check: the sheet, unless the message left the list.
    void showFailedSheet(const QString &key);
    // Pushes the text page; false for an empty text or a message without one.
    bool showSelectableText(const QString &key);
    QCoro::Task<> runFailedSheet(QString key);
    QCoro::Task<> runErrorDetails(QString key);
    qint64 now() const;

    ConversationContext *_conversation;
    const ChatHistoryModel &_history;
    QVariantMap _detail;
    // What the detail sheet shows, kept to redo its texts in another language.
    std::optional<MessageDetailVO> _shownDetail;
    bool _shownDetailMine = false;
};
