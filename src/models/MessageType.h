#pragma once

#include <QMetaType>
#include <QString>
#include <QStringView>

// The message kinds the core reports for notices and control messages, each
// with its wire name. "system", "contact" and "poll" have no value here.
class MessageType
{
    Q_GADGET

public:
    enum Value {
        text,
        image,
        file,
        voice,
        video,
        location,
        friendRequest,
        friendAccepted,
        friendRejected,
        friendDeleted,
        groupCreated,
        groupInvite,
        groupAccepted,
        groupRejected,
        groupKicked,
        groupLeft,
        groupDisbanded,
        typing,
        read,
        recalled,
    };
    Q_ENUM(Value)

    static constexpr int count = 20;

    // The wire name: "group.created" for groupCreated, "friend_request" for friendRequest.
    static QString value(Value v);
    // The enumerator's name: "groupCreated".
    static QString name(Value v);
    // "MessageType.groupCreated".
    static QString toText(Value v);
    // The first value whose wire name equals the text exactly; text when none does.
    static Value fromValue(QStringView wireName);
};
