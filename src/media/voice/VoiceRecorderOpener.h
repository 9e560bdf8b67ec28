#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class ConversationContext;

// Opens the voice recorder sheet for a conversation (the composer's microphone button), as the
// QML singleton VoiceRecorder.
class VoiceRecorderOpener : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VoiceRecorder)
    QML_SINGLETON
public:
    using QObject::QObject;

    // The sheet over the caller's window, for the conversation of the screen's state; the sheet
    // object, or nullptr when the caller is not shown. It ends when that conversation leaves
    // the screen (another one in the same screen, the caller hidden or gone), and removes
    // itself when closed; hidden by a call or the app lock it is parked instead: the take
    // stops and waits, and the sheet shows again with the caller.
    Q_INVOKABLE static QObject *openSheet(QQuickItem *caller, ConversationContext *conversation);
};
