import QtQuick
import Quillmere

// The sender's name above another user's message in a group.
Text {
    id: root
    objectName: "senderName"

    // The row of the slot this part is made in, kept once made: a part being
    // let go by its slot no longer has the slot as its parent.
    property BubbleBase bubble: (root.parent as BubbleSlot)?.bubble ?? null
    Component.onCompleted: root.bubble = root.bubble

    text: root.bubble.senderName
    textFormat: Text.PlainText
    elide: Text.ElideRight
    width: Math.min(implicitWidth, root.bubble.boxMaxWidth)
    font.pixelSize: 12
    color: Theme.secondaryText
}
