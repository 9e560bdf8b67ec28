pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import Quillmere

// The theme's text button: no fill, its words and icon in textColour (the text-button
// colour unless a screen names another role, Theme.error for a destructive one) and in
// the style's hint colour while disabled. The style itself draws a button's words in
// Material.foreground, whatever its palette says.
Button {
    id: control

    property color textColour: Theme.textButtonForeground
    readonly property color drawnColour: enabled ? textColour : Material.hintTextColor

    flat: true
    icon.color: drawnColour

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.drawnColour
    }
}
