import QtQuick
import Quillmere

// The sender's avatar beside a message in a group; a tap opens the sender's
// details unless the row says otherwise (the burn cover's avatar).
GeneralAvatar {
    id: root
    objectName: "bubbleAvatar"

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase
    property bool opensSender: true

    Component.onCompleted: {
        if (root.opensSender)
            root.onTap = () => root.bubble.openSender()
    }

    radius: 18
    fontSize: 15
    avatarUrl: root.bubble.avatarUrl
    identifier: root.bubble.senderId
    name: root.bubble.senderName !== "" ? root.bubble.senderName : root.bubble.senderId
    viewAvatar: false
}
