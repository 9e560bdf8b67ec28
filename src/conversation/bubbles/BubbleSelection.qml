import QtQuick
import Quillmere

// Multi-select under a row: a checkbox at the row's start, and a tap on the
// row where none of its parts takes it ticks it.
Item {
    id: root

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    readonly property bool selected: root.bubble.selected

    AppCheckBox {
        objectName: "selectBox"
        x: 4
        anchors.verticalCenter: parent.verticalCenter
        checked: root.selected
        onClicked: root.bubble.selectToggled(root.bubble.messageKey)
    }
    MouseArea {
        objectName: "selectArea"
        anchors.fill: parent
        onClicked: root.bubble.selectToggled(root.bubble.messageKey)
        // Each of two quick taps ticks the row again.
        onDoubleClicked: root.bubble.selectToggled(root.bubble.messageKey)
    }
}
