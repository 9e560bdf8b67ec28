import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import Quillmere

// One page of the gallery: the picture fitted to the screen, or, when it is
// taller than 2.88 screens, fitted to the width and scrolled. The wheel (with
// Control) zooms up to 5 times; a double click resets; a click closes.
Item {
    id: page
    objectName: "imageViewerPage"

    property string path
    signal tapped()

    readonly property real shownWidth: Math.max(picture.implicitWidth, 1)
    readonly property real shownHeight: Math.max(picture.implicitHeight, 1)
    readonly property bool isLong: picture.status === Image.Ready
        && ImageMessageView.isLong(shownWidth, shownHeight, width, height)
    property real zoom: 1

    Flickable {
        id: flick
        objectName: "viewerFlick"
        anchors.fill: parent
        contentWidth: Math.max(width, picture.width)
        contentHeight: Math.max(height, picture.height)
        boundsBehavior: Flickable.DragOverBounds
        clip: true

        Image {
            id: picture
            objectName: "viewerImage"
            source: page.path !== "" ? "file://" + page.path : ""
            asynchronous: true
            // Not kept, so that a retry decodes the file again.
            cache: false
            autoTransform: true
            fillMode: Image.PreserveAspectFit
            // Decoded at twice the page's width at most, never whole for a huge picture.
            sourceSize.width: Math.max(page.width, 1) * 2
            width: page.width * page.zoom
            height: (page.isLong ? page.width / page.shownWidth * page.shownHeight : page.height) * page.zoom
            x: Math.max(0, (flick.width - width) / 2)
            y: Math.max(0, (flick.height - height) / 2)
            opacity: status === Image.Ready ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
        }
    }

    // A picture that cannot be decoded: the broken icon, and a retry that decodes the file again.
    Column {
        objectName: "viewerBroken"
        anchors.centerIn: parent
        visible: picture.status === Image.Error
        spacing: 12
        IconImage {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48; height: 48
            sourceSize.width: 48; sourceSize.height: 48
            source: "qrc:/Quillmere/media/icons/broken_image.svg"
            color: Qt.rgba(1, 1, 1, 0.54)
        }
        Button {
            objectName: "viewerRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: L10n.tr.retry
            icon.source: "qrc:/Quillmere/theme/icons/refresh.svg"
            Material.foreground: "white"
            onClicked: {
                picture.source = ""
                picture.source = "file://" + page.path
            }
        }
    }

    WheelHandler {
        acceptedModifiers: Qt.ControlModifier
        onWheel: (event) => page.zoom = Math.min(5, Math.max(1, page.zoom * (event.angleDelta.y > 0 ? 1.25 : 0.8)))
    }
    TapHandler {
        onTapped: page.tapped()
        onDoubleTapped: page.zoom = 1
    }
}
