pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The full-screen gallery: a black page with one zoomable picture per page,
// the title "n / m", a save button and the keys (arrows turn the page,
// Escape closes). Opened over the whole window; destroyed when closed.
Popup {
    id: gallery
    objectName: "imageGallery"

    property var items: []
    property int initialIndex: 0
    property bool isBurn: false
    property var messageKeys: []
    readonly property alias state: galleryState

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

    FullScreenGalleryPageState {
        id: galleryState
        isBurn: gallery.isBurn
        messageKeys: gallery.messageKeys
        items: gallery.items
        currentIndex: gallery.initialIndex
        onCloseRequested: gallery.close()
    }

    contentItem: Item {
        focus: true
        Keys.onPressed: (event) => {
            if (!event.isAutoRepeat)
                event.accepted = galleryState.handleKey(event.key)
        }

        ListView {
            id: pager
            objectName: "galleryPager"
            anchors.fill: parent
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            highlightMoveDuration: 250
            boundsBehavior: Flickable.StopAtBounds
            interactive: count > 1
            clip: true
            model: galleryState.imagePaths
            currentIndex: galleryState.currentIndex
            onCurrentIndexChanged: galleryState.currentIndex = currentIndex
            delegate: ImageViewerPage {
                required property string modelData
                width: pager.width
                height: pager.height
                path: modelData
                onTapped: gallery.close()
            }
        }

        Label {
            objectName: "galleryTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 16
            visible: text !== ""
            text: galleryState.title
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 16
        }
        ToolButton {
            objectName: "galleryClose"
            x: 8; y: 8
            icon.source: Icons.url("close")
            icon.color: "white"
            onClicked: gallery.close()
        }
        ToolButton {
            objectName: "gallerySave"
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 8
            visible: galleryState.canSave
            icon.source: Icons.url("save_alt")
            icon.color: "white"
            onClicked: galleryState.saveCurrent(gallery.parent)
            AppToolTip {
                objectName: "gallerySaveToolTip"
                text: L10n.tr.saveImage
            }
        }
    }
}
