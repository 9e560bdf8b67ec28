import QtQuick
import Quillmere

// A recalled or burned message's placeholder in italics; a burned one begins
// with a flame.
Row {
    id: root

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    spacing: 6
    BurnedMark {
        visible: root.bubble.isBurned
        anchors.verticalCenter: parent.verticalCenter
    }
    // As wide as its words laid out on one line by a twin that never wraps: the implicit width
    // of a wrapping Text follows the width it is given (a binding loop).
    readonly property font placeholderFont: Qt.font({ pixelSize: 14, italic: true })
    Text {
        id: oneLine
        width: 0
        height: 0
        opacity: 0
        text: root.bubble.text
        textFormat: Text.PlainText
        font: root.placeholderFont
    }
    Text {
        objectName: "recalledPlaceholder"
        width: Math.min(Math.ceil(oneLine.implicitWidth) + 1,
                        root.bubble.innerMaxWidth - (root.bubble.isBurned ? 22 : 0))
        text: root.bubble.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: root.placeholderFont
        color: Theme.secondaryText
    }
}
