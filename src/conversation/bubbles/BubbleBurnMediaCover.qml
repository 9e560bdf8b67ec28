import QtQuick
import QtQuick.Controls.impl
import Quillmere

// Over an unread burn-after-reading picture or video of another user: an
// opaque box with a camera (or a video camera), "Tap to view" and the time.
// It takes every press, so nothing reaches the content under it; a tap
// reveals.
Rectangle {
    id: cover
    objectName: "burnMediaCover"

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    readonly property int kind: cover.bubble.kind
    readonly property string text: cover.bubble.burn && cover.bubble.burn.mediaText ? cover.bubble.burn.mediaText : ""

    readonly property color deepOrange: "#FF5722"
    radius: 12
    color: Theme.surfaceContainerHighest

    Column {
        anchors.centerIn: parent
        width: parent.width - 16
        spacing: 4
        IconImage {
            objectName: "burnMediaIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40; height: 40
            sourceSize.width: 40; sourceSize.height: 40
            source: cover.kind === MessageKind.Video ? Icons.url("videocam")
                                           : Icons.url("photo_camera")
            color: cover.deepOrange
        }
        Text {
            objectName: "burnMediaTapText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: L10n.tr.tapToView
            elide: Text.ElideRight
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Theme.onSurface
        }
        Text {
            objectName: "burnMediaText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: cover.text
            elide: Text.ElideRight
            font.pixelSize: 11
            color: Theme.secondaryText
        }
    }

    MouseArea {
        objectName: "burnMediaTap"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: cover.bubble.burnRevealTapped(cover.bubble.messageKey)
    }
}
