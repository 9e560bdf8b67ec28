#pragma once

#include "models/Message.h"
#include "models/MessageContent.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What a row of the conversation is drawn as; the bubble picks its parts by it.
class MessageKind : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("an enumeration")

public:
    enum Kind {
        Text, // also any kind this version does not know: shown as its text
        File,
        ContactCard,
        System,
        Recalled, // recalled, and burned (the row's isBurned tells which)
        Image,
        Video,
        Voice,
        Poll,
    };
    Q_ENUM(Kind)

    // A recalled or burned message is Recalled; a contact without its card is Text.
    static Kind of(const Message &m, const MessageContent &content);
    // "text", "file", "contactCard", "system", "recalled", "image", "video", "voice", "poll".
    static QString nameOf(Kind kind);
};
