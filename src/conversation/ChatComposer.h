#pragma once

#include <QClipboard>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

// The composer of a conversation: the text being written (the draft), its
// length limit, the reply being composed and whether a send is under way.
// The view writes `text` on every user edit; the state restores and clears
// it from code, which stores nothing.
class ChatComposer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a conversation state")
    // Written by the view on every edit: cut to the limit at a character
    // boundary (never inside a surrogate pair or a grapheme), then stored as
    // the draft (kv "chatDraft:<id>", 30 days).
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // The budget in units: a UTF-16 unit above U+00FF costs 3, any other 1.
    Q_PROPERTY(int maxLength READ maxLength CONSTANT)
    // The trimmed text is not empty and no send is under way.
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    // The trimmed text is not empty (send icon, not the microphone).
    Q_PROPERTY(bool hasText READ hasText NOTIFY canSendChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
    Q_PROPERTY(bool hasReply READ hasReply NOTIFY replyChanged)
    Q_PROPERTY(QString replyKey READ replyKey NOTIFY replyChanged)
    // The reply bar's name line ("Me" for one's own message in a private chat).
    Q_PROPERTY(QString replySenderName READ replySenderName NOTIFY replyChanged)
    // The reply bar's second line: the quote in double quotes, else the snippet.
    Q_PROPERTY(QString replyText READ replyText NOTIFY replyChanged)
    Q_PROPERTY(QString quoteText READ quoteText NOTIFY replyChanged)

public:
    static constexpr int defaultMaxLength = 6144;

    explicit ChatComposer(QObject *parent = nullptr);

    QString text() const { return _text; }
    // A user edit.
    void setText(const QString &text);
    // From code (restored draft, cleared after a send): no draft write.
    void setTextFromCode(const QString &text);
    int maxLength() const { return defaultMaxLength; }
    bool hasText() const;
    bool canSend() const { return hasText() && !_sending; }
    bool sending() const { return _sending; }
    void setSending(bool sending);

    bool hasReply() const { return !_replyKey.isEmpty(); }
    QString replyKey() const { return _replyKey; }
    QString replySenderName() const { return _replySenderName; }
    QString replyText() const { return _replyText; }
    QString quoteText() const { return _quoteText; }
    void setReply(const QString &key, const QString &senderName, const QString &snippet,
        const QString &quote);
    // The bar's close button: the target goes, the quote stays (a new reply replaces it).
    void clearReplyTarget();
    void clearReply();

    // The conversation whose draft this is; "" stores nothing.
    void setChatId(const QString &chatId) { _chatId = chatId; }
    QString chatId() const { return _chatId; }

    // A paste of the clipboard's text over the field's selection (start to end): true when the
    // result fits the budget, and the field pastes it. A text that does not fit is refused as a
    // whole, before the field takes it (laying out megabytes would stall the window), and the
    // user is told on the caller's page; the field and the clipboard keep what they hold.
    Q_INVOKABLE bool acceptsPaste(QQuickItem *caller, int selectionStart, int selectionEnd,
        bool fromSelection = false);
    // The same for a given text (the check itself).
    bool pasteFits(const QString &pasted, int selectionStart, int selectionEnd) const;

    // The longest head of text within the budget that ends at a grapheme boundary.
    static QString fitted(const QString &text, int maxUnits = defaultMaxLength);

signals:
    void textChanged();
    void canSendChanged();
    void sendingChanged();
    void replyChanged();
    // The view gives the field the keyboard focus.
    void focusRequested();
    // The text was cut to the budget.
    void truncated();
    // A paste was refused for its length.
    void pasteRefused();

private:
    void assign(const QString &text);

    QString _chatId;
    QString _text;
    bool _sending = false;
    QString _replyKey;
    QString _replySenderName;
    QString _replyText;
    QString _quoteText;
};
