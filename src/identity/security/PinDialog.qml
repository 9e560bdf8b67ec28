pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The PIN dialog of the app lock settings: one obscured six-digit field per
// label. Confirm hands the texts, in field order, to confirmed.
AppDialog {
    id: dialog
    objectName: "pinDialog"

    property var labels: []
    property bool busy: false
    signal confirmed(var texts)

    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    width: Math.min(parent ? parent.width - 48 : 360, 360)

    // Every opening starts empty, with the keys in the first field.
    onAboutToShow: {
        for (let i = 0; i < fields.count; ++i)
            fields.itemAt(i).text = ""
    }
    onOpened: if (fields.count > 0) fields.itemAt(0).forceActiveFocus()

    function texts() {
        const out = []
        for (let i = 0; i < fields.count; ++i)
            out.push(fields.itemAt(i).text)
        return out
    }

    contentItem: ColumnLayout {
        spacing: 12
        Repeater {
            id: fields
            // By count, so that new labels (another language) keep the fields and their digits.
            model: dialog.labels.length
            delegate: TextField {
                required property int index
                objectName: "pinField" + index
                Layout.fillWidth: true
                placeholderText: dialog.labels[index] ?? ""
                echoMode: TextInput.Password
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhDigitsOnly
                maximumLength: 6
                // Enter goes on to the next field; in the last it confirms, as the button does.
                onAccepted: {
                    if (index + 1 < fields.count)
                        fields.itemAt(index + 1).forceActiveFocus()
                    else if (confirmButton.enabled)
                        confirmButton.clicked()
                }
                validator: RegularExpressionValidator { regularExpression: /[0-9]{0,6}/ }
                color: Theme.mainText
                placeholderTextColor: Theme.textFieldHint
                leftPadding: 12
                rightPadding: 12
                background: Rectangle {
                    implicitHeight: 48
                    radius: 6
                    color: "transparent"
                    border.width: parent.activeFocus ? 2 : 1
                    border.color: parent.activeFocus ? Theme.primary : Theme.outline
                }
            }
        }
        // The rule before the first try, not only after a refused one.
        Label {
            objectName: "pinRule"
            Layout.fillWidth: true
            text: L10n.tr.pinMustBe6Digits
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    }

    footer: DialogButtons {
        Button {
            objectName: "pinDialogCancel"
            flat: true
            text: L10n.tr.cancel
            onClicked: dialog.close()
        }
        Button {
            id: confirmButton
            objectName: "pinDialogConfirm"
            flat: true
            enabled: !dialog.busy
            text: dialog.busy ? "" : L10n.tr.confirm
            BusyIndicator {
                anchors.centerIn: parent
                width: 20
                height: 20
                visible: dialog.busy
                running: visible
            }
            onClicked: dialog.confirmed(dialog.texts())
        }
    }
}
