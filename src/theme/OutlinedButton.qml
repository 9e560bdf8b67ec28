pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The theme's outlined button: a text button in a pill with a thin edge in outlineColour;
// pressed or hovered, the pill takes a faint wash of its words' colour.
TextButton {
    id: control

    property color outlineColour: Theme.outline

    textColour: Theme.primary

    background: Rectangle {
        objectName: "outlinedButtonBackground"
        implicitWidth: 88
        implicitHeight: 36
        radius: height / 2
        color: "transparent"
        border.width: 1
        border.color: control.enabled ? control.outlineColour : Theme.outlineVariant
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.textColour
            opacity: control.down ? 0.12 : control.hovered || control.visualFocus ? 0.05 : 0
        }
    }
}
