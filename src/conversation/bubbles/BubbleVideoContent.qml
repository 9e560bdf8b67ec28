import QtQuick
import Quillmere

// The video of a video message in a row.
AssetVideoWidget {
    id: root

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    message: root.bubble.message
    maxWidth: root.bubble.boxMaxWidth

    // The length and the size over the bottom edge, white on a shade that darkens downwards.
    Rectangle {
        objectName: "videoInfoBar"
        visible: root.viewState.durationText !== "" || root.viewState.sizeText !== ""
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 28
        radius: 12
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.54) }
        }
        Text {
            objectName: "videoDuration"
            visible: text !== ""
            anchors.left: parent.left
            anchors.leftMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            text: root.viewState.durationText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 11
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.5)
        }
        // Placed by x: anchors that change sides as the length arrives keep the width the
        // two of them stretched it to, and the size then covers the length.
        Text {
            objectName: "videoSize"
            visible: text !== ""
            x: root.viewState.durationText !== "" ? parent.width - width - 10 : 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 6
            text: root.viewState.sizeText
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 11
            style: Text.Raised
            styleColor: Qt.rgba(0, 0, 0, 0.5)
        }
    }

    // Over another user's unread burn video.
    BubbleSlot {
        anchors.fill: parent
        z: 1
        bubble: root.bubble
        active: root.bubble.mediaCovered
        visible: active
        sourceComponent: BubbleBurnMediaCover {}
    }
}
