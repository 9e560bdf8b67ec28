pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Quillmere

// A tool button in the theme: its icon and text in textColour (the primary colour unless
// a screen names another role), in the secondary text colour while disabled.
ToolButton {
    id: control

    property color textColour: Theme.iconButtonEnabled
    readonly property color tint: enabled ? textColour : Theme.iconButtonDisabled

    icon.color: tint
    font: Theme.textButtonText

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: control.tint
    }
}
