import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import Quillmere

// The video of a message in its bubble (AssetVideoWidgetState): the thumbnail
// with a play button, a progress panel while the video is compressed,
// uploaded or downloaded (the user's own compression shows its share and a
// cancel), a panel that fetches the video again, or a plain video icon.
Item {
    id: root
    objectName: "assetVideoWidget"

    property var message
    property real maxWidth: 300
    readonly property alias viewState: videoState
    readonly property size box: videoState.box(Math.min(300, maxWidth), 480)

    width: box.width
    height: box.height

    AssetVideoWidgetState {
        id: videoState
        objectName: "assetVideoState"
        item: root
        message: root.message
    }

    Rectangle {
        id: frame
        objectName: "videoFrame"
        anchors.fill: parent
        radius: 12
        color: Qt.rgba(0, 0, 0, 0.87)
        // On the dark theme's page the dark box needs an edge to stand out.
        border.width: Theme.isDark ? 1 : 0
        border.color: Theme.outline
        clip: true

        // The thumbnail layer of the playable and progress panels.
        Image {
            objectName: "videoThumbnail"
            anchors.fill: parent
            visible: (videoState.panel === "playable" || videoState.panel === "progress")
                     && videoState.thumbnailSource !== ""
            source: visible ? videoState.thumbnailSource : ""
            fillMode: Image.PreserveAspectCrop
            asynchronous: true
        }

        Rectangle {
            objectName: "playButton"
            visible: videoState.panel === "playable"
            anchors.centerIn: parent
            width: 36 + 16; height: width
            radius: width / 2
            color: Qt.rgba(0, 0, 0, 0.45)
            IconImage {
                anchors.centerIn: parent
                width: 36; height: 36
                sourceSize.width: 36; sourceSize.height: 36
                source: "qrc:/Quillmere/media/voice/icons/play.svg"
                color: "white"
            }
        }

        Rectangle {
            objectName: "progressPanel"
            visible: videoState.panel === "progress"
            anchors.fill: parent
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.45)
            Column {
                anchors.centerIn: parent
                spacing: 8
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 40; height: 40
                    BusyIndicator {
                        objectName: "progressRing"
                        anchors.fill: parent
                        running: videoState.panel === "progress" && videoState.progress < 0
                        visible: running
                        Material.accent: "white"
                    }
                    // The share of the user's own compression.
                    Canvas {
                        id: shareRing
                        objectName: "compressRing"
                        anchors.fill: parent
                        visible: videoState.progress >= 0
                        property real share: Math.max(0, videoState.progress)
                        onShareChanged: requestPaint()
                        onVisibleChanged: requestPaint()
                        onPaint: {
                            const ctx = getContext("2d")
                            ctx.reset()
                            ctx.lineWidth = 2
                            ctx.strokeStyle = Qt.rgba(1, 1, 1, 0.3)
                            ctx.beginPath()
                            ctx.arc(width / 2, height / 2, width / 2 - 2, 0, 2 * Math.PI)
                            ctx.stroke()
                            ctx.strokeStyle = "white"
                            ctx.beginPath()
                            ctx.arc(width / 2, height / 2, width / 2 - 2, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * share)
                            ctx.stroke()
                        }
                    }
                    IconButton {
                        objectName: "cancelCompressButton"
                        anchors.centerIn: parent
                        visible: videoState.canCancel
                        icon.source: "qrc:/Quillmere/theme/icons/close.svg"
                        icon.color: "white"
                        icon.width: 18; icon.height: 18
                        ToolTip.visible: hovered
                        ToolTip.text: L10n.tr.cancelVideoSend
                        onClicked: videoState.cancel()
                    }
                }
                Label {
                    objectName: "progressLabel"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: videoState.progressText
                    textFormat: Text.PlainText
                    color: Qt.rgba(1, 1, 1, 0.7)
                    font.pixelSize: 12
                }
            }
        }

        Column {
            objectName: "downloadPanel"
            visible: videoState.panel === "download"
            anchors.centerIn: parent
            spacing: 6
            IconImage {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 44; height: 44
                sourceSize.width: 44; sourceSize.height: 44
                source: "qrc:/Quillmere/media/video/icons/videocam.svg"
                color: Qt.rgba(1, 1, 1, 0.54)
            }
            Label {
                objectName: "downloadCaption"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.tr.tapToDownload
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.54)
                font.pixelSize: 12
            }
        }

        Column {
            objectName: "failurePanel"
            visible: videoState.panel === "failure"
            anchors.centerIn: parent
            width: parent.width
            spacing: 8
            Label {
                objectName: "failedErrText"
                visible: videoState.failedErr !== ""
                width: parent.width
                padding: 8
                text: videoState.failedErr
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 4
                elide: Text.ElideRight
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 12
            }
            IconImage {
                visible: videoState.showsRetryLine
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40; height: 40
                sourceSize.width: 40; sourceSize.height: 40
                source: "qrc:/Quillmere/theme/icons/refresh.svg"
                color: Qt.rgba(1, 1, 1, 0.54)
            }
            Label {
                objectName: "retryLine"
                visible: videoState.showsRetryLine
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width - 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.tr.downloadFailedTapToRetry
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 12
            }
        }

        IconImage {
            objectName: "videoIcon"
            visible: videoState.panel === "icon"
            anchors.centerIn: parent
            width: 48; height: 48
            sourceSize.width: 48; sourceSize.height: 48
            source: "qrc:/Quillmere/media/video/icons/videocam.svg"
            color: Qt.rgba(1, 1, 1, 0.54)
        }
    }

    TapHandler {
        objectName: "videoTapHandler"
        enabled: videoState.panel === "playable" || videoState.panel === "download"
                 || videoState.panel === "failure"
        onTapped: videoState.tap()
    }
}
