pragma ComponentBehavior: Bound

import QtQuick
import Quillmere

// The reactions under a message: one chip per emoji with its count, wrapping
// onto more lines; the user's own are drawn stronger, with a border. A tap on
// a chip adds or takes back the user's reaction.
Flow {
    id: root
    objectName: "reactionsRow"

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    // [{emoji, count, mine}]
    readonly property var reactions: root.bubble.reactions
    readonly property bool isMine: root.bubble.isMine
    readonly property real maxWidth: root.bubble.innerMaxWidth

    width: Math.min(implicitWidthOfChips, maxWidth)
    spacing: 4
    readonly property real implicitWidthOfChips: {
        let w = 0
        for (let i = 0; i < chips.count; ++i) {
            const chip = chips.itemAt(i)
            if (chip)
                w += chip.width + (i > 0 ? spacing : 0)
        }
        return w
    }

    Repeater {
        id: chips
        model: root.reactions
        delegate: Rectangle {
            id: chip
            objectName: "reactionChip"
            required property var modelData
            readonly property bool mine: modelData.mine === true
            width: chipLabel.implicitWidth + 14
            height: 26
            radius: 13
            color: root.isMine
                   ? Qt.rgba(1, 1, 1, chip.mine ? 0.32 : 0.16)
                   : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, chip.mine ? 0.22 : 0.08)
            border.width: chip.mine ? 1 : 0
            border.color: root.isMine ? Theme.onPrimary : Theme.primary
            Text {
                id: chipLabel
                objectName: "reactionChipText"
                anchors.centerIn: parent
                text: chip.modelData.emoji + " " + chip.modelData.count
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: chip.mine ? Font.DemiBold : Font.Normal
                color: root.isMine ? Theme.onPrimary : Theme.onSurface
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: root.bubble.reactionTapped(root.bubble.messageKey, chip.modelData.emoji)
            }
        }
    }
}
