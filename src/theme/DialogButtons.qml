pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The buttons of a dialog, at its end and inset from its edges; text buttons
// in it take the theme's text-button colour and style.
Control {
    id: control

    default property alias buttons: row.data

    horizontalPadding: 16
    topPadding: 4
    bottomPadding: 16
    Material.foreground: Theme.textButtonForeground
    font: Theme.textButtonText

    contentItem: RowLayout {
        id: row
        spacing: 8
        Item { Layout.fillWidth: true }
    }
}
