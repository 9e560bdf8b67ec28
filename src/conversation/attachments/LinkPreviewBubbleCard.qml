import QtQuick
import QtQuick.Controls
import Quillmere

// The preview under a text message: picture, site name, title and
// description, light on dark for one's own messages and in the dark theme.
// A tap opens the address when it is an http or https one.
Rectangle {
    id: card
    objectName: "linkPreviewBubbleCard"

    // {url, title, description, siteName, imageUrl}
    property var preview: ({})
    property bool isMine: false
    property real maxWidth: 300

    readonly property bool lightOnDark: Theme.isDark || isMine
    readonly property string siteName: preview && preview.siteName ? String(preview.siteName) : ""
    readonly property string title: preview && preview.title ? String(preview.title) : ""
    readonly property string description: preview && preview.description ? String(preview.description) : ""
    readonly property string imageUrl: preview && preview.imageUrl ? String(preview.imageUrl) : ""
    readonly property string url: preview && preview.url ? String(preview.url) : ""

    width: maxWidth
    implicitHeight: cardColumn.implicitHeight
    height: implicitHeight
    radius: 8
    clip: true
    color: lightOnDark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.04)

    Rectangle {
        width: 3
        height: parent.height
        color: card.lightOnDark ? Qt.rgba(1, 1, 1, 0.24) : Qt.rgba(0, 0, 0, 0.26)
    }

    Column {
        id: cardColumn
        width: parent.width
        Loader {
            id: pictureLoader
            width: parent.width
            active: card.imageUrl !== ""
            sourceComponent: PreviewImage { boxHeight: 150 }
            onLoaded: (pictureLoader.item as PreviewImage).url = Qt.binding(() => card.imageUrl)
        }
        Column {
            x: 10
            width: parent.width - 20
            topPadding: 8
            bottomPadding: 8
            spacing: 0
            Label {
                objectName: "previewSiteName"
                visible: card.siteName !== ""
                width: parent.width
                text: card.siteName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 10
                font.weight: Font.Medium
                font.letterSpacing: 0.5
                color: card.lightOnDark ? Qt.rgba(1, 1, 1, 0.6) : Qt.rgba(0, 0, 0, 0.45)
            }
            Item { width: 1; height: card.siteName !== "" && card.title !== "" ? 2 : 0 }
            Label {
                objectName: "previewTitle"
                visible: card.title !== ""
                width: parent.width
                text: card.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                lineHeight: 1.3
                font.pixelSize: 13
                font.weight: Font.Medium
                color: card.lightOnDark ? "white" : Qt.rgba(0, 0, 0, 0.87)
            }
            Item { width: 1; height: card.description !== "" ? 3 : 0 }
            Label {
                objectName: "previewDescription"
                visible: card.description !== ""
                width: parent.width
                text: card.description
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 8
                elide: Text.ElideRight
                lineHeight: 1.3
                font.pixelSize: 12
                color: card.lightOnDark ? Qt.rgba(1, 1, 1, 0.7) : Qt.rgba(0, 0, 0, 0.54)
            }
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: LinkText.openFrom(card, card.url)
    }
}
