import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Quillmere

// The body of a voice message: a round button (spinner while downloading,
// refresh after a failed download, play/pause once here, an hourglass while
// waiting), a thin progress bar and the time (the full length, or the time
// left while it is the message being played); below them, why a file the
// core did not fetch is not here.
Item {
    id: root
    objectName: "assetVoiceWidget"

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    readonly property string senderId: root.bubble.senderId
    readonly property string clientMessageId: root.bubble.clientMessageId
    readonly property string contentType: root.bubble.message ? root.bubble.message.contentType : ""
    readonly property string assetStatus: root.bubble.assetStatus
    readonly property string assetFileId: root.bubble.message ? root.bubble.message.assetFileId : ""
    readonly property string fileExt: root.bubble.fileExt
    readonly property int duration: root.bubble.voiceDuration
    readonly property bool isMine: root.bubble.isMine
    readonly property bool waitsForSpace: root.bubble.assetState === ChatHistoryModel.AssetWaitingForSpace
    readonly property AssetVoiceWidgetState viewState: voiceState

    readonly property color ink: isMine ? Theme.onPrimary : Theme.onSurface
    readonly property color accent: isMine ? Theme.onPrimary : Theme.primary

    implicitWidth: 180
    implicitHeight: noticeLabel.visible ? 40 + 4 + noticeLabel.implicitHeight : 40

    AssetVoiceWidgetState {
        id: voiceState
        senderId: root.senderId
        clientMessageId: root.clientMessageId
        contentType: root.contentType
        assetStatus: root.assetStatus
        assetFileId: root.assetFileId
        fileExt: root.fileExt
        contentDuration: root.duration
        waitsForSpace: root.waitsForSpace
    }

    Item {
        id: controls
        width: parent.width
        height: 40
    }

    Rectangle {
        id: button
        objectName: "voiceButton"
        property string symbol: voiceState.symbol
        anchors.verticalCenter: controls.verticalCenter
        width: 36; height: 36; radius: 18
        color: root.isMine ? Qt.rgba(1, 1, 1, 0.22)
                           : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.14)
        // Made only while the file comes: a ring is a costly item.
        Loader {
            anchors.centerIn: parent
            active: button.symbol === "spinner"
            sourceComponent: BusyIndicator {
                width: 24; height: 24
                padding: 0
                running: true
            }
        }
        IconImage {
            anchors.centerIn: parent
            visible: button.symbol !== "spinner"
            width: 20; height: 20
            sourceSize.width: 20; sourceSize.height: 20
            color: button.symbol === "broken" ? Theme.error : root.accent
            source: {
                switch (button.symbol) {
                case "refresh": return Icons.url("refresh")
                case "pause": return Icons.url("pause")
                case "play": return Icons.url("play")
                case "broken": return Icons.url("broken")
                default: return Icons.url("hourglass")
                }
            }
        }
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: voiceState.tap(button)
        }
    }

    Column {
        anchors.left: button.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.verticalCenter: controls.verticalCenter
        spacing: 5
        Rectangle {
            objectName: "voiceProgressTrack"
            width: parent.width
            height: 3
            radius: 1.5
            color: root.isMine ? Qt.rgba(1, 1, 1, 0.35) : Qt.rgba(Theme.onSurface.r, Theme.onSurface.g, Theme.onSurface.b, 0.18)
            Rectangle {
                objectName: "voiceProgress"
                width: parent.width * voiceState.progress
                height: parent.height
                radius: 1.5
                color: root.accent
            }
        }
        Text {
            objectName: "voiceTime"
            text: voiceState.timeText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: root.ink
        }
    }

    Text {
        id: noticeLabel
        objectName: "voiceNotice"
        anchors.top: controls.bottom
        anchors.topMargin: 4
        width: parent.width
        visible: text !== ""
        text: voiceState.notice
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: root.ink
        opacity: 0.75
    }
}
