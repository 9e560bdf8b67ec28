import QtQuick
import Quillmere

// A system message: one centred line of small secondary text; a tap opens the
// message's details.
Text {
    id: root
    objectName: "systemLine"

    // The row of the slot this part is made in, kept once made: a part being
    // let go by its slot no longer has the slot as its parent.
    property BubbleBase bubble: (root.parent as BubbleSlot)?.bubble ?? null
    Component.onCompleted: root.bubble = root.bubble

    horizontalAlignment: Text.AlignHCenter
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 12
    lineHeight: 1.3
    color: Theme.secondaryText
    text: root.bubble.text

    TapHandler { onTapped: root.bubble.sheetRequested("detail", root.bubble.messageKey) }
}
