pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

// The picture send sheet: "{n} images selected" with a close button, the
// thumbnails in a strip (a tap opens the gallery over them), the "Original"
// switch and Send. Made for one set of pictures and destroyed when closed.
BottomSheet {
    id: sheet
    objectName: "imageSendSheet"

    required property ConversationContext chatState
    property var files: []
    readonly property alias state: sheetState

    height: content.implicitHeight + 16
    onClosed: destroy()

    ImageSendPreviewSheetState {
        id: sheetState
        chatState: sheet.chatState
        files: sheet.files
    }

    Column {
        id: content
        width: parent.width
        topPadding: 16
        spacing: 0

        Item {
            width: parent.width
            height: 40
            Label {
                objectName: "imageSheetHeader"
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: sheetState.headerText
                font.pixelSize: 16
                font.bold: true
                color: Theme.onSurface
            }
            ToolButton {
                objectName: "imageSheetClose"
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                icon.source: Icons.url("close")
                icon.color: Theme.onSurface
                onClicked: sheet.close()
                AppToolTip {
                    objectName: "imageSheetCloseToolTip"
                    text: L10n.tr.close
                }
            }
        }
        Item { width: 1; height: 8 }
        ListView {
            id: strip
            objectName: "imageSheetStrip"
            x: 16
            width: parent.width - 32
            height: 140
            orientation: ListView.Horizontal
            spacing: 12
            clip: true
            model: sheetState.files
            delegate: Item {
                id: thumb
                required property string modelData
                required property int index
                objectName: "imageSheetThumb_" + index
                width: 100
                height: 140
                Rectangle {
                    id: frame
                    y: 20
                    width: 100; height: 100
                    radius: 8
                    color: Theme.surfaceContainerHighest
                    clip: true
                    // Cut to the square and rounded to 8 (16 decoded pixels).
                    Image {
                        objectName: "imageSheetPicture"
                        anchors.fill: parent
                        source: ImageMessageView.thumbnailSource(thumb.modelData, 16)
                        sourceSize.width: 200
                        sourceSize.height: 200
                        asynchronous: true
                    }
                }
                MouseArea {
                    anchors.fill: frame
                    cursorShape: Qt.PointingHandCursor
                    onClicked: sheetState.openGallery(sheet.parent, thumb.index)
                }
            }
        }
        Item { width: 1; height: 16 }
        Item {
            width: parent.width
            height: sendButton.implicitHeight + 16
            Row {
                id: originalGroup
                objectName: "originalToggle"
                x: 16
                anchors.verticalCenter: sendButton.verticalCenter
                spacing: 4
                AppCheckBox {
                    id: originalBox
                    objectName: "originalCheck"
                    anchors.verticalCenter: parent.verticalCenter
                    checked: sheetState.allOriginal
                    onToggled: sheetState.toggleAllOriginal(checked)
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.tr.originalImage
                    font.pixelSize: 14
                    color: Theme.onSurface
                    MouseArea {
                        anchors.fill: parent
                        onClicked: sheetState.toggleAllOriginal(!sheetState.allOriginal)
                    }
                }
            }
            Button {
                id: sendButton
                objectName: "imageSheetSend"
                anchors.right: parent.right
                anchors.rightMargin: 16
                y: 0
                highlighted: true
                enabled: sheetState.count > 0
                leftPadding: 24; rightPadding: 24
                text: sheetState.sendText
                onClicked: {
                    sheet.close()
                    sheetState.send()
                }
            }
        }
    }
}
