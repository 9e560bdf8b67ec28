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
    // As wide as its widest line, measured apart: the implicit width of a wrapping Text follows
    // the width it is given.
    readonly property font placeholderFont: Qt.font({ pixelSize: 14, italic: true })
    Text {
        objectName: "recalledPlaceholder"
        width: Math.min(BubbleMetrics.widestLine(root.bubble.text, root.placeholderFont),
                        root.bubble.innerMaxWidth - (root.bubble.isBurned ? 22 : 0))
        text: root.bubble.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: root.placeholderFont
        color: Theme.secondaryText
    }
}
