pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Quillmere

// A modal dialog in the theme: the dialog colour with rounded corners, the
// title style, over the theme's scrim. Put its buttons in DialogButtons.
// Enter presses acceptButton (the default action) while the dialog is open,
// or the button that has the keyboard focus;
// Shift+Enter still breaks a line in a multi-line field.
Dialog {
    id: control

    property T.AbstractButton acceptButton: null
    // The widest the dialog grows; it stays 48 px narrower than the window. 0 leaves the
    // width to the dialog's content (or to a width of its own).
    property real maxWidth: 0

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: maxWidth > 0 ? Math.min((parent ? parent.width : 0) - 48, maxWidth) : implicitWidth
    modal: true
    padding: 24
    topPadding: 16
    bottomPadding: 16
    Material.elevation: Theme.dialogElevation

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
        objectName: "dialogBackground"
        radius: Theme.dialogRadius
        color: Theme.dialogBackground
    }

    header: Label {
        objectName: "dialogTitle"
        text: control.title
        visible: control.title !== ""
        textFormat: Text.PlainText
        elide: Text.ElideRight
        padding: 24
        bottomPadding: 0
        font: Theme.dialogTitleFont
        color: Theme.dialogTitle
    }

    // A button with the keyboard focus takes Enter itself (the window's keys press it).
    readonly property bool buttonFocused: {
        const f = control.contentItem ? control.contentItem.Window.activeFocusItem : null
        return !!f && f instanceof T.Button && f !== control.acceptButton
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: control.opened && control.acceptButton !== null && control.acceptButton.enabled
                 && control.acceptButton.visible && !control.buttonFocused
        onActivated: control.acceptButton.clicked()
    }

    T.Overlay.modal: Rectangle {
        objectName: "dialogScrim"
        color: Theme.scrim
        Behavior on opacity { NumberAnimation { duration: 150 * Theme.motionScale } }
    }
}
