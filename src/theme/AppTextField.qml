pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A filled text field in the theme: rounded, without a line at rest, a
// primary line when focused and an error line while hasError is set.
TextField {
    id: control

    property bool hasError: false

    leftPadding: Theme.textFieldPaddingHorizontal
    rightPadding: Theme.textFieldPaddingHorizontal
    topPadding: Theme.textFieldPaddingVertical
    bottomPadding: Theme.textFieldPaddingVertical
    font: Theme.textFieldHintFont
    color: Theme.mainText
    placeholderTextColor: Theme.textFieldHint

    background: Rectangle {
        objectName: "textFieldBackground"
        implicitWidth: 160
        implicitHeight: 44
        radius: Theme.textFieldRadius
        color: Theme.textFieldFill
        border.width: control.hasError ? Theme.textFieldErrorBorderWidth
                      : control.activeFocus ? Theme.textFieldFocusedBorderWidth : 0
        border.color: control.hasError ? Theme.textFieldErrorBorder : Theme.textFieldFocusedBorder
    }
}
