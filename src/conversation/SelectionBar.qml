import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The bar that stands in for the app bar during multi-select: close, the
// count, delete and forward.
ToolBar {
    id: bar
    objectName: "selectionBar"

    required property MessageSelection selection

    Material.foreground: Theme.appBarForeground
    Material.elevation: Theme.appBarElevation
    background: Rectangle {
        implicitHeight: 48
        color: Theme.appBarBackground
    }

    RowLayout {
        anchors.fill: parent
        anchors.rightMargin: 8
        spacing: 4

        IconButton {
            objectName: "selectionClose"
            icon.source: Icons.url("close")
            icon.color: Theme.appBarIcon
            onClicked: bar.selection.exit()
            AppToolTip {
                objectName: "selectionCloseToolTip"
                text: L10n.tr.cancel
            }
        }
        Label {
            objectName: "selectionTitle"
            Layout.fillWidth: true
            Layout.leftMargin: 4
            text: bar.selection.title
            elide: Text.ElideRight
            font: Theme.appBarTitle
            color: Theme.appBarForeground
        }
        IconButton {
            objectName: "deleteSelected"
            enabled: bar.selection.count > 0 && !bar.selection.deleting
            icon.source: Icons.url("delete")
            icon.color: enabled ? Theme.error : Theme.secondaryText
            onClicked: bar.selection.deleteSelected()
            AppToolTip {
                objectName: "deleteSelectedToolTip"
                text: L10n.tr.delete_
            }
        }
        Button {
            objectName: "forwardSelected"
            flat: true
            enabled: bar.selection.count > 0 && !bar.selection.deleting
            text: L10n.tr.forward
            icon.source: Icons.url("forward")
            icon.width: 18
            icon.height: 18
            onClicked: bar.selection.forwardSelected()
        }
    }
}
