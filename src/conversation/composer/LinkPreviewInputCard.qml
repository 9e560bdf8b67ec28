import QtQuick
import QtQuick.Controls
import Quillmere

// The preview above the composer's row: picture, title, description and
// site name, and a close button.
Rectangle {
    id: card
    objectName: "linkPreviewInputCard"

    required property LinkPreviewState linkPreview
    readonly property var preview: linkPreview.preview
    // "" without a preview or without a picture (the map is empty then).
    readonly property string imageUrl: preview.imageUrl !== undefined ? preview.imageUrl : ""

    implicitHeight: visible ? Math.max(48, textColumn.implicitHeight) + 16 : 0
    visible: linkPreview.hasPreview
    color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.5)

    Rectangle { width: parent.width; height: Theme.dividerThickness; color: Theme.divider }

    Row {
        x: 12
        y: 8
        width: parent.width - 16
        spacing: 10
        Loader {
            id: pictureLoader
            active: card.imageUrl !== ""
            visible: active && item !== null && implicitWidth > 0
            width: visible ? 48 : 0
            height: 48
            sourceComponent: PreviewImage { boxWidth: 48; boxHeight: 48 }
            onLoaded: (pictureLoader.item as PreviewImage).url = Qt.binding(() => card.imageUrl)
        }
        Column {
            id: textColumn
            width: parent.width - (pictureLoader.visible ? 58 : 0) - closeButton.width
            anchors.verticalCenter: parent.verticalCenter
            Label {
                objectName: "inputPreviewTitle"
                visible: text !== ""
                width: parent.width
                text: card.preview.title !== undefined ? card.preview.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Label {
                visible: text !== ""
                width: parent.width
                text: card.preview.description !== undefined ? card.preview.description : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 11
                color: Theme.secondaryText
            }
            Label {
                visible: text !== ""
                width: parent.width
                text: card.preview.siteName !== undefined ? card.preview.siteName : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 10
                color: Theme.primary
            }
        }
        ToolButton {
            id: closeButton
            objectName: "inputPreviewClose"
            anchors.verticalCenter: parent.verticalCenter
            width: 32; height: 32
            padding: 0
            icon.source: Icons.url("close")
            icon.width: 18; icon.height: 18
            icon.color: Theme.secondaryText
            onClicked: card.linkPreview.dismiss()
            AppToolTip {
                objectName: "inputPreviewCloseToolTip"
                text: L10n.tr.close
            }
        }
    }
}
