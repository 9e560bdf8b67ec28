import QtQuick
import Quillmere

// The sender's name above another user's message in a group.
Text {
    id: root
    objectName: "senderName"

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    text: root.bubble.senderName
    textFormat: Text.PlainText
    elide: Text.ElideRight
    width: Math.min(implicitWidth, root.bubble.boxMaxWidth)
    font.pixelSize: 12
    color: Theme.secondaryText
}
