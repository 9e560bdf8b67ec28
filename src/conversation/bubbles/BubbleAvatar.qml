import QtQuick
import Quillmere

// The sender's avatar beside a message in a group; a tap opens the sender's
// details unless the row says otherwise (the burn cover's avatar).
GeneralAvatar {
    id: root
    objectName: "bubbleAvatar"

    property BubbleBase bubble: (root.parent as BubbleSlot)?.bubble ?? null
    property bool opensSender: true

    // The row is kept once made: a part being let go by its slot no longer
    // has the slot as its parent.
    Component.onCompleted: {
        root.bubble = root.bubble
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
