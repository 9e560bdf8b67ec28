#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include "libso/MessageSender.h"

class ConversationContext;

// What a conversation sends besides text: the attachment menu and its entries, the picked
// pictures handed to the send sheet, picked files, and a picture pasted from the clipboard
// (after the user confirms it). Every send waits while the conversation holds sends back
// (ConversationContext::sendHeld).
class ChatAttachments : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a conversation state")
    // The menu's entries, top to bottom: {id, title, icon, color}; Cancel is the view's.
    Q_PROPERTY(QVariantList menuEntries READ menuEntries NOTIFY menuEntriesChanged)
    // The file of the pasted picture waiting for the user's answer, or "".
    Q_PROPERTY(QString pastePreview READ pastePreview NOTIFY pastePreviewChanged)
    // Its size in pixels (the dialog shows a small picture at its own size).
    Q_PROPERTY(QSize pastePictureSize READ pastePictureSize NOTIFY pastePreviewChanged)

public:
    explicit ChatAttachments(ConversationContext *conversation);
    ~ChatAttachments() override;

    QVariantList menuEntries() const;
    QString pastePreview() const { return _pastePreview; }
    QSize pastePictureSize() const { return _pastePictureSize; }

    // The attachment button: menuRequested, unless sends are held back.
    Q_INVOKABLE void openMenu();
    // A menu entry was chosen (the view has closed the menu).
    Q_INVOKABLE void activate(const QString &entryId);
    // The photos entry: the picture panel, then imageSheetRequested with at most six files.
    void pickAndSendImages();

    // Control+V: a picture on the clipboard is offered for sending (pasteConfirmRequested);
    // anything else is left to the text field. Answers whether a picture was found.
    Q_INVOKABLE bool pasteFromClipboard();
    // The paste dialog's answer; Send sends the picture as PNG bytes.
    Q_INVOKABLE void answerPaste(bool send);
    // Image data the text field was handed (dropped on it): sent at once, without a
    // dialog, the extension by its MIME type; held sends are said first.
    Q_INVOKABLE void onKeyboardImageInserted(const QString &mimeType, const QByteArray &bytes);
    // A picture given as bytes (the paste, tests).
    QCoro::Task<bool> sendImageBytes(QByteArray bytes, QString ext);

    // Whether sends are held back; when they are, says why on the page and answers true.
    bool refuseWhileHeld() const;
    // Another conversation opens in the same screen: a pasted picture waiting is dropped.
    // A choice still open for the old one comes to nothing.
    void reset()
    {
        dropPendingPaste();
        ++_pickSerial;
    }

signals:
    void menuEntriesChanged();
    void pastePreviewChanged();
    void menuRequested();
    void imageSheetRequested(const QStringList &files);
    void pasteConfirmRequested();
    // Test hooks.
    void filesSent(int count);
    void imageBytesSent(bool ok);

private:
    // The file entry: the open panel, one send per chosen file.
    void pickAndSendFiles();
    QCoro::Task<> runPickImages();
    QCoro::Task<> runPickFiles();
    void dropPendingPaste();
    // Awaits a send started without waiting, and says a refusal.
    QCoro::Task<> tellIfRefused(QCoro::Task<MessageSender::Result> send);

    ConversationContext *_conversation;
    QByteArray _pendingPaste;
    QString _pastePreview;
    QSize _pastePictureSize;
    // Counts the conversations this state has served; a pick answers only its own.
    quint64 _pickSerial = 0;
};
