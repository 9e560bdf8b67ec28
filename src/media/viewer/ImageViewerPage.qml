import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import Quillmere

// One page of the gallery: the picture fitted to the screen, or, when it is
// taller than 2.88 screens, fitted to the width and scrolled; a picture smaller
// than that is shown at its own size. The wheel zooms up to 5 times around the
// pointer (with Control on a scrolled picture, whose wheel scrolls); a double
// click resets; a click closes.
Item {
    id: page
    objectName: "imageViewerPage"

    property string path
    signal tapped()

    // The picture's own size, read from its file (the decoded one may be scaled down).
    readonly property size natural: ImageMessageView.pixelSize(page.path)
    readonly property real shownWidth: Math.max(natural.width > 0 ? natural.width : picture.implicitWidth, 1)
    readonly property real shownHeight: Math.max(natural.height > 0 ? natural.height : picture.implicitHeight, 1)
    readonly property bool isLong: picture.status === Image.Ready
        && ImageMessageView.isLong(shownWidth, shownHeight, width, height)
    property real zoom: 1
    // The shown size at zoom 1: fitted, but never above the picture's own size.
    readonly property real baseScale: Math.min(1, isLong ? width / shownWidth
                                                : Math.min(width / shownWidth, height / shownHeight))

    // Zooms by the factor keeping the picture's point under (px, py) of the view in place.
    function zoomAt(factor, px, py) {
        const old = page.zoom
        const next = Math.min(5, Math.max(1, old * factor))
        if (next === old)
            return
        const cx = flick.contentX + px - picture.x
        const cy = flick.contentY + py - picture.y
        page.zoom = next
        const ratio = next / old
        flick.contentX = Math.max(0, Math.min(flick.contentWidth - flick.width, picture.x + cx * ratio - px))
        flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, picture.y + cy * ratio - py))
    }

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
            sourceSize.width: page.shownWidth > page.width * 2 ? Math.max(page.width, 1) * 2 : 0
            width: (status === Image.Ready ? page.shownWidth * page.baseScale : page.width) * page.zoom
            height: (status === Image.Ready ? page.shownHeight * page.baseScale : page.height) * page.zoom
            x: Math.max(0, (flick.width - width) / 2)
            y: Math.max(0, (flick.height - height) / 2)
            opacity: status === Image.Ready ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 300 * Theme.motionScale; easing.type: Easing.OutCubic } }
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
            source: Icons.url("broken_image")
            color: Qt.rgba(1, 1, 1, 0.54)
        }
        Button {
            objectName: "viewerRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: L10n.tr.retry
            icon.source: Icons.url("refresh")
            Material.foreground: "white"
            onClicked: {
                picture.source = ""
                picture.source = "file://" + page.path
            }
        }
    }

    WheelHandler {
        objectName: "viewerZoomWheel"
        parent: flick
        target: null
        acceptedModifiers: page.isLong ? Qt.ControlModifier : Qt.KeyboardModifierMask
        onWheel: (event) => page.zoomAt(event.angleDelta.y > 0 ? 1.25 : 0.8, point.position.x, point.position.y)
    }
    TapHandler {
        onTapped: page.tapped()
        onDoubleTapped: { page.zoom = 1; flick.contentX = 0; flick.contentY = 0 }
    }
}
