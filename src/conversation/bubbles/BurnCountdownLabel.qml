import QtQuick
import QtQuick.Controls.impl
import Quillmere

// The time left of a burn-after-reading message under its content: a small
// flame and "10s"; deep orange on media and others' messages, white on the
// user's own other messages.
Row {
    id: label
    objectName: "burnCountdown"

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    readonly property string text: label.bubble.burn.countdown
    // White on the user's own framed messages.
    readonly property bool light: label.bubble.isMine && !label.bubble.frameless
    readonly property color ink: light ? Qt.rgba(1, 1, 1, 0.8) : Qt.rgba(1.0, 0.341, 0.133, 0.7)
    spacing: 3

    IconImage {
        anchors.verticalCenter: parent.verticalCenter
        width: 12; height: 12
        sourceSize.width: 12; sourceSize.height: 12
        source: Icons.url("local_fire")
        color: label.ink
    }
    Text {
        objectName: "burnCountdownText"
        anchors.verticalCenter: parent.verticalCenter
        text: label.text
        font.pixelSize: 11
        color: label.ink
    }
}
