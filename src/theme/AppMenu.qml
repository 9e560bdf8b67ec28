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

    // Tips hide while it is open.
    onAboutToShow: OpenMenus.setOpen(control, true)
    onClosed: OpenMenus.setOpen(control, false)

    // Grows and fades in and out, over Theme.motionScale times the usual lengths.
    enter: Transition {
        NumberAnimation { property: "scale"; from: 0.9; to: 1.0; easing.type: Easing.OutQuint; duration: 220 * Theme.motionScale }
        NumberAnimation { property: "opacity"; from: 0.0; to: 1.0; easing.type: Easing.OutCubic; duration: 150 * Theme.motionScale }
    }
    exit: Transition {
        NumberAnimation { property: "scale"; from: 1.0; to: 0.9; easing.type: Easing.OutQuint; duration: 220 * Theme.motionScale }
        NumberAnimation { property: "opacity"; from: 1.0; to: 0.0; easing.type: Easing.OutCubic; duration: 150 * Theme.motionScale }
    }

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
