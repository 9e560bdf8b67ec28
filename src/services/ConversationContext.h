#pragma once

#include "libso/RespData.h"

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the helpers of a conversation screen (attachments, sheets, the voice recorder, the
// drawing board) know of the conversation they work for: which one it is, the screen it shows
// in, and whether a send may go out now. The conversation's state implements it.
class ConversationContext : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("implemented by the conversation's state")

public:
    virtual QString chatId() const = 0;
    virtual bool isGroup() const = 0;
    // "G" or "P".
    QString convType() const { return isGroup() ? QStringLiteral("G") : QStringLiteral("P"); }
    // The screen: toasts for the conversation go there, and pages open from it.
    virtual QQuickItem *page() const = 0;
    // Closed for good (the screen went, or shows another conversation now).
    virtual bool closed() const = 0;

    // The disabled bar shows or slow mode holds the user back.
    virtual bool sendHeld() const = 0;
    // For sends other than the composer's text (voice, drawings, files): whether one may
    // start now, showing why not (the disabled bar's text, the slow-mode wait).
    virtual bool mayStartOtherSend() = 0;
    // The same for pictures sent as bytes (pasted, inserted) and the picture sheet's Send:
    // the slow-mode wait is said as a warning.
    virtual bool mayStartPictureSend() = 0;
    // A send that slow mode counts went out: a pasted or inserted picture (after its
    // successful answer) or the picture sheet's pictures (once all are started). The time is
    // recorded and the countdown starts as after a text. Other sends record nothing.
    virtual void recordSend() = 0;

    // A send of this conversation that the core refused: said on the page, the same way
    // whichever way the send went. A slow-mode refusal starts the countdown it tells.
    virtual void tellSendRefused(const RespData<Json> &answer) = 0;

    // Whether sends are held; when they are, says why on the page and answers true.
    bool refuseWhileHeld()
    {
        if (!sendHeld())
            return false;
        mayStartOtherSend();
        return true;
    }
    // The same for pictures, with the slow-mode wait as a warning.
    bool refusePictureWhileHeld()
    {
        if (!sendHeld())
            return false;
        mayStartPictureSend();
        return true;
    }

signals:
    // The screen shows another conversation now: what was opened for the old one closes.
    void conversationSwitched();

protected:
    explicit ConversationContext(QObject *parent = nullptr) : QObject(parent) { }
};
