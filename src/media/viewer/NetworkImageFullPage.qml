import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import Quillmere

// The picture of a web address, full screen on black: zoomed from 0.5 to 5 times (wheel or
// pinch), dragged while zoomed, reset by a double click, closed by a click, the close button or
// Escape. The picture is the core's copy; while the core fetches it a ring turns, and a picture
// that cannot be had shows the broken icon with a retry. Opened over the whole window; destroyed
// when closed.
Popup {
    id: viewer
    objectName: "networkImagePage"

    property string url: ""
    readonly property alias state: pageState
    readonly property real zoom: picture.scale

    x: 0; y: 0
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    padding: 0
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    background: Rectangle { color: "black" }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 300 * Theme.motionScale } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 300 * Theme.motionScale } }
    onClosed: destroy()

    NetworkImageFullPageState {
        id: pageState
        url: viewer.url
    }

    contentItem: Item {
        id: area
        readonly property bool broken: pageState.failed || pageState.tooLarge || picture.status === Image.Error

        TapHandler {
            onTapped: viewer.close()
            onDoubleTapped: {
                picture.scale = 1
                picture.x = 0
                picture.y = 0
            }
        }
        WheelHandler {
            onWheel: (event) => picture.scale = Math.min(5, Math.max(0.5, picture.scale * (event.angleDelta.y > 0 ? 1.25 : 0.8)))
        }
        PinchHandler {
            target: picture
            minimumScale: 0.5
            maximumScale: 5
        }

        Image {
            id: picture
            objectName: "networkImagePicture"
            width: area.width
            height: area.height
            x: 0; y: 0
            source: pageState.source
            visible: !area.broken
            asynchronous: true
            autoTransform: true
            cache: false
            fillMode: Image.PreserveAspectFit
            // Decoded at twice the window at most, never whole for a huge picture.
            sourceSize.width: Math.max(area.width, 1) * 2
            sourceSize.height: Math.max(area.height, 1) * 2
            DragHandler { enabled: picture.scale !== 1 }
        }

        BusyIndicator {
            objectName: "networkImageLoading"
            anchors.centerIn: parent
            visible: !area.broken && (pageState.loading || picture.status === Image.Loading)
            running: visible
            Material.accent: "white"
        }

        Column {
            objectName: "networkImageBroken"
            anchors.centerIn: parent
            visible: area.broken
            spacing: 16
            IconImage {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64; height: 64
                sourceSize.width: 64; sourceSize.height: 64
                source: Icons.url("broken_image")
                color: "white"
            }
            Label {
                objectName: "networkImageTooLarge"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: pageState.tooLarge
                text: L10n.tr.imageTooLargeToShow
                textFormat: Text.PlainText
                color: "white"
            }
            Button {
                objectName: "networkImageRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: !pageState.tooLarge
                flat: true
                text: L10n.tr.retry
                icon.source: Icons.url("refresh")
                Material.foreground: "white"
                onClicked: pageState.retry()
            }
        }

        Item {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 10
            anchors.rightMargin: 10
            height: 54
            ToolButton {
                objectName: "networkImageClose"
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                icon.source: Icons.url("close")
                icon.width: 30; icon.height: 30
                icon.color: "white"
                onClicked: viewer.close()
            }
            ToolButton {
                objectName: "networkImageDownload"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                icon.source: Icons.url("save_alt")
                icon.width: 30; icon.height: 30
                icon.color: "white"
                onClicked: pageState.save(viewer.parent)
                AppToolTip {
                    objectName: "networkImageDownloadToolTip"
                    text: L10n.tr.saveImage
                }
            }
        }
    }
}
