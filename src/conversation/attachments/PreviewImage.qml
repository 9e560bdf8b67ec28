import QtQuick
import Quillmere

// The picture of a link preview: the copy the core fetched into its cache,
// asked for when there is none yet and shown when it arrives. Nothing is
// loaded from the address itself. Without a picture the box has no size.
Item {
    id: root
    objectName: "previewImage"

    property string url
    // 0: as wide as the parent allows.
    property real boxWidth: 0
    property real boxHeight: 150
    // Counts the core's copies of this address that arrived: the source is read again.
    property int keptCopies: 0
    readonly property string source: keptCopies >= 0 ? PreviewImages.cachedSource(url) : ""

    implicitWidth: picture.status === Image.Ready ? (boxWidth > 0 ? boxWidth : (parent ? parent.width : 0)) : 0
    implicitHeight: picture.status === Image.Ready ? boxHeight : 0
    clip: true

    // Asked of the core for every address that has no copy yet, also one set after creation
    // (the cards set it once their Loader has made this).
    Component.onCompleted: if (url !== "" && PreviewImages.cachedSource(url) === "") PreviewImages.fetch(url)
    onUrlChanged: if (url !== "" && PreviewImages.cachedSource(url) === "") PreviewImages.fetch(url)

    Connections {
        target: PreviewImages
        function onReady(imageUrl) {
            if (imageUrl === root.url)
                root.keptCopies++
        }
    }

    Image {
        id: picture
        anchors.fill: parent
        source: KeptPictures.source(root.source)
        sourceSize.width: 2 * (root.boxWidth > 0 ? root.boxWidth : 320)
        fillMode: Image.PreserveAspectCrop
        asynchronous: true
    }
}
