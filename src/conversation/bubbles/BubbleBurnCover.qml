import QtQuick
import QtQuick.Controls.impl
import Quillmere

// The whole row of another user's unread burn-after-reading message: in a
// group the sender's avatar, then a box in the colour of others' bubbles with
// a deep-orange icon by kind and "Tap to view · Burn After Read 10s". A tap
// reports the read; nothing else answers here.
Item {
    id: cover
    objectName: "burnCover"

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    readonly property bool isGroupChat: cover.bubble.isGroupChat
    readonly property int kind: cover.bubble.kind
    readonly property string text: cover.bubble.burn.coverText
    readonly property real leadingInset: cover.bubble.leadingInset
    readonly property real maxWidth: cover.bubble.boxMaxWidth

    readonly property color deepOrange: "#FF5722"
    implicitHeight: Math.max(box.height, cover.isGroupChat ? 36 : 0)

    BubbleSlot {
        bubble: cover.bubble
        active: cover.isGroupChat
        x: 12 + cover.leadingInset
        sourceComponent: BubbleAvatar {
            objectName: "burnCoverAvatar"
            opensSender: false
        }
    }

    Rectangle {
        id: box
        objectName: "burnCoverBox"
        x: 12 + cover.leadingInset + (cover.isGroupChat ? 36 + 8 : 0)
        width: Math.min(line.implicitWidth + 2 * 14, cover.maxWidth)
        height: line.implicitHeight + 2 * 12
        radius: 16
        color: Theme.surfaceContainerHighest
        border.width: 1
        border.color: Qt.rgba(1.0, 0.341, 0.133, 0.3)

        Row {
            id: line
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            IconImage {
                objectName: "burnCoverIcon"
                anchors.verticalCenter: parent.verticalCenter
                width: 20; height: 20
                sourceSize.width: 20; sourceSize.height: 20
                source: cover.kind === MessageKind.Voice ? Icons.url("mic")
                      : cover.kind === MessageKind.File ? Icons.url("attach_file")
                      : Icons.url("local_fire")
                color: cover.deepOrange
            }
            Text {
                objectName: "burnCoverText"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, cover.maxWidth - 2 * 14 - 28)
                text: cover.text
                elide: Text.ElideRight
                font.pixelSize: 14
                color: Theme.onSurface
            }
        }

        MouseArea {
            objectName: "burnCoverTap"
            anchors.fill: parent
            onClicked: cover.bubble.burnTapped(cover.bubble.messageKey)
        }
    }
}
