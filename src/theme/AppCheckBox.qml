pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A check box in the theme: see-through when unchecked, filled with the
// primary colour and a white check mark when checked.
CheckBox {
    id: control

    indicator: Rectangle {
        objectName: "checkBoxIndicator"
        readonly property bool filled: control.checkState !== Qt.Unchecked
        implicitWidth: 20
        implicitHeight: 20
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: Theme.checkBoxRadius
        color: filled ? Theme.checkBoxChecked : Theme.checkBoxUnchecked
        border.width: filled ? 0 : 2
        border.color: control.enabled ? Theme.secondaryText : Theme.outline

        AppIcon {
            objectName: "checkMark"
            anchors.centerIn: parent
            visible: control.checkState === Qt.Checked
            name: "check"
            size: 16
            color: Theme.checkMark
        }
        Rectangle {
            anchors.centerIn: parent
            visible: control.checkState === Qt.PartiallyChecked
            width: 10
            height: 2
            color: Theme.checkMark
        }
    }
}
