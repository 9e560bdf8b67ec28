import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import Quillmere

// The picture of an image message, by its asset status and whether its file
// is here (ImageMessageView): the picture (decoded at the size shown, corners
// rounded to 12), the picture under a ring while it uploads, a busy box, or a
// placeholder that may fetch the file again. A picture that cannot be decoded shows the broken
// placeholder; received ones offer the retry.
Item {
    id: root
    objectName: "bubbleImage"

    property var message
    property var content
    property bool isMine: false
    property real maxWidth: 256
    property real maxHeight: 400
    // False: a tap on the picture goes to what lies below (a retry still takes its tap).
    property bool tappable: true

    signal pictureTapped(string path)

    readonly property var look: ImageMessageView.look(message)
    readonly property string mode: look.mode
    readonly property bool decodeFailed: picture.status === Image.Error
    readonly property int contentWidth: content && content.image && content.image.width ? content.image.width : 0
    readonly property int contentHeight: content && content.image && content.image.height ? content.image.height : 0
    readonly property size pictureBox: ImageMessageView.box(contentWidth, contentHeight, maxWidth, maxHeight)
    readonly property bool showsPicture: (mode === "picture" || mode === "uploading") && !decodeFailed

    width: showsPicture ? pictureBox.width : Math.max(100, maxWidth)
    height: showsPicture ? pictureBox.height : 160

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.isDark ? "#3A3A3A" : "#EEEEEE"
        visible: !root.showsPicture || picture.status !== Image.Ready
    }

    Image {
        id: picture
        objectName: "bubblePicture"
        anchors.fill: parent
        visible: root.showsPicture
        // Decoded at twice the box, cut to it and rounded to 12 (24 decoded pixels): a huge
        // picture never stays whole in memory.
        source: root.mode === "picture" || root.mode === "uploading"
                ? ImageMessageView.thumbnailSource(root.look.path, 24) : ""
        sourceSize.width: Math.ceil(root.pictureBox.width * 2)
        sourceSize.height: Math.ceil(root.pictureBox.height * 2)
        fillMode: Image.Stretch
        asynchronous: true
        autoTransform: true
        cache: true
    }

    Rectangle {
        anchors.fill: parent
        visible: root.mode === "uploading" && root.showsPicture
        color: Qt.rgba(0, 0, 0, 0.35)
        // The rings are made only while they show: a ring is a costly item.
        Loader {
            anchors.centerIn: parent
            active: parent.visible
            sourceComponent: BusyIndicator {
                objectName: "uploadRing"
                running: true
                Material.accent: "white"
            }
        }
    }

    Loader {
        anchors.centerIn: parent
        active: root.mode === "busy"
        sourceComponent: BusyIndicator {
            objectName: "busyRing"
            running: true
        }
    }

    IconImage {
        objectName: "otherIcon"
        anchors.centerIn: parent
        visible: root.mode === "other"
        width: 48; height: 48
        sourceSize.width: 48; sourceSize.height: 48
        // Read only when it shows.
        source: root.mode === "other" ? Icons.url("image_outline") : ""
        color: "#9E9E9E"
    }

    // The placeholders, and the broken state of a picture that cannot be decoded.
    Column {
        objectName: "imagePlaceholder"
        readonly property bool broken: root.decodeFailed && (root.mode === "picture" || root.mode === "uploading")
        readonly property bool retry: broken ? !root.isMine : root.look.retry
        visible: root.mode === "placeholder" || broken
        anchors.centerIn: parent
        width: parent.width - 16
        spacing: 8
        IconImage {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40; height: 40
            sourceSize.width: 40; sourceSize.height: 40
            source: {
                // Read only when it shows.
                if (root.mode !== "placeholder" && !parent.broken)
                    return ""
                const icon = parent.broken ? (root.isMine ? "broken_image" : "refresh") : root.look.icon
                return icon === "refresh" ? Icons.url("refresh")
                                          : Icons.url(icon !== "" ? icon : "broken_image")
            }
            color: parent.retry ? "#757575" : "#9E9E9E"
        }
        Text {
            objectName: "imageCaption"
            width: parent.width
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: parent.broken ? (root.isMine ? L10n.tr.imageLoadFailed : L10n.tr.downloadFailedTapToRetry)
                                : root.look.caption
            font.pixelSize: 12
            color: parent.retry ? "#757575" : "#9E9E9E"
        }
    }

    MouseArea {
        objectName: "imageTapArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        readonly property bool broken: root.decodeFailed && (root.mode === "picture" || root.mode === "uploading")
        enabled: (root.mode === "picture" && !broken && root.tappable) || (broken && !root.isMine)
                 || (root.mode === "placeholder" && root.look.retry)
        onClicked: {
            if (root.mode === "picture" && !broken)
                root.pictureTapped(root.look.path)
            else if (root.message)
                AssetService.retryDownload(root.message.senderId, root.message.clientMessageId)
        }
    }
}
