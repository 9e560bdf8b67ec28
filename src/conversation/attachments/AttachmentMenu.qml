pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Quillmere

// The attachment menu: one row per entry of the state's list, then Cancel.
// A row closes the sheet first, then its action runs.
BottomSheet {
    id: sheet
    objectName: "attachmentMenu"

    required property ChatAttachments attachments

    height: menuColumn.implicitHeight + 16

    Column {
        id: menuColumn
        width: parent.width
        topPadding: 8

        Repeater {
            model: sheet.attachments.menuEntries
            delegate: ItemDelegate {
                id: row
                required property var modelData
                objectName: "attachmentEntry_" + modelData.id
                width: menuColumn.width
                height: 56
                contentItem: Row {
                    spacing: 16
                    IconImage {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 24; height: 24
                        sourceSize.width: 24; sourceSize.height: 24
                        source: row.modelData.icon
                        color: row.modelData.color
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.modelData.title
                        font.pixelSize: 16
                        color: Theme.onSurface
                    }
                }
                onClicked: {
                    sheet.close()
                    sheet.attachments.activate(row.modelData.id)
                }
            }
        }
        ItemDelegate {
            objectName: "attachmentEntry_cancel"
            width: menuColumn.width
            height: 56
            contentItem: Row {
                spacing: 16
                IconImage {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 24; height: 24
                    sourceSize.width: 24; sourceSize.height: 24
                    source: Icons.url("cancel")
                    color: "#9E9E9E"
                }
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.tr.cancel
                    font.pixelSize: 16
                    color: Theme.onSurface
                }
            }
            onClicked: sheet.close()
        }
    }
}
