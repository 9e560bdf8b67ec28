import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// A multi-line field of a dialog: Enter presses the dialog's default button,
// Shift+Enter breaks the line.
TextArea {
    id: control

    property T.AbstractButton acceptButton: null

    function pressDefault(event) {
        if (control.acceptButton && control.acceptButton.enabled
                && !(event.modifiers & Qt.ShiftModifier))
            control.acceptButton.clicked()
        else
            event.accepted = false
    }
    Keys.onReturnPressed: (event) => control.pressDefault(event)
    Keys.onEnterPressed: (event) => control.pressDefault(event)
}
