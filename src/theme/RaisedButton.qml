pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import Quillmere

// The theme's filled button: the primary colour, white text, rounded corners and no
// shadow; disabled, solid greys that still read. It is the highlighted (default) button of a dialog.
Button {
    id: control

    // The theme's elevation for the state: at rest, hovered or focused, pressed, disabled.
    // The shadow is see-through, so the fill is all that shows.
    readonly property real elevation: !enabled ? Theme.raisedButtonDisabledElevation
                                    : down ? Theme.raisedButtonPressedElevation
                                    : hovered || visualFocus ? Theme.raisedButtonHoveredElevation
                                    : Theme.raisedButtonElevation

    // The fill and the words of an enabled button; another role (Theme.error and
    // Theme.onError for a destructive one) names its own.
    property color fill: Theme.raisedButtonBackground
    property color textColour: Theme.raisedButtonForeground

    highlighted: true
    Material.elevation: elevation
    horizontalPadding: Theme.raisedButtonPaddingHorizontal
    verticalPadding: Theme.raisedButtonPaddingVertical
    font: Theme.raisedButtonText
    icon.color: enabled ? textColour : Theme.raisedButtonDisabledForeground

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.enabled ? control.textColour : Theme.raisedButtonDisabledForeground
    }

    background: Rectangle {
        objectName: "raisedButtonBackground"
        implicitWidth: 64
        implicitHeight: 44
        radius: Theme.raisedButtonRadius
        color: control.enabled ? control.fill : Theme.raisedButtonDisabledBackground
        // Pressed and hovered states darken the fill a little.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: "black"
            opacity: control.down ? 0.16 : control.hovered || control.visualFocus ? 0.06 : 0
        }
    }
}
