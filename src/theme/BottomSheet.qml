pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Quillmere

// A sheet that slides up from the bottom edge: the sheet colour, top corners
// rounded, over the theme's scrim.
Drawer {
    id: control

    edge: Qt.BottomEdge
    Material.elevation: Theme.bottomSheetElevation

    // Slides in and out over Theme.motionScale times its usual length.
    enter: Transition { NumberAnimation { duration: 200 * Theme.motionScale; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { duration: 200 * Theme.motionScale; easing.type: Easing.OutCubic } }

    background: Item {
        objectName: "bottomSheetBackground"
        clip: true
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -radius
            radius: Theme.bottomSheetRadius
            color: Theme.bottomSheetBackground
        }
    }

    T.Overlay.modal: Rectangle { color: Theme.scrim }
}
