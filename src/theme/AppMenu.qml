pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Quillmere

// A pop-up menu on the theme's surface with an outline, so that its edges
// show on a page of the same or a darker colour.
Menu {
    id: control

    // Kept off the window's edges when it opens near one.
    margins: 8

    background: Rectangle {
        objectName: "menuBackground"
        implicitWidth: 200
        implicitHeight: control.Material.menuItemHeight
        radius: 8
        color: Theme.surface
        border.width: 1
        border.color: Theme.isDark ? Theme.outlineVariant : Theme.outline
    }

    T.Overlay.modal: Rectangle { color: Theme.scrim }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
