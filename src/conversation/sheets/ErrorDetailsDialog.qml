import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Why a send failed, in a box the user can select from; Retry send while the
// message can be sent again.
AppDialog {
    id: dialog
    objectName: "errorDetailsDialog"

    required property MessageSheets sheets
    property string key
    property string reason
    property bool canResend: false

    width: Math.min(parent ? parent.width - 48 : 420, 420)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    header: RowLayout {
        spacing: 8
        Item { Layout.preferredWidth: 16 }
        AppIcon { Layout.topMargin: 20; name: "error_outline"; size: 22; color: "#D32F2F" }
        Label {
            objectName: "dialogTitle"
            Layout.topMargin: 20
            Layout.fillWidth: true
            text: L10n.tr.sendFailed
            font: Theme.dialogTitleFont
            color: Theme.dialogTitle
        }
    }

    ColumnLayout {
        width: parent.width
        spacing: 8
        Label {
            text: L10n.tr.errorDetails
            font.bold: true
            color: Theme.onSurface
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: reasonText.implicitHeight + 16
            radius: 6
            color: "transparent"
            border.width: 1
            border.color: Theme.outlineVariant
            TextEdit {
                id: reasonText
                objectName: "errorReason"
                x: 8; y: 8
                width: parent.width - 16
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.WrapAnywhere
                text: dialog.reason
                font.family: "monospace"
                font.pixelSize: 12
                color: Theme.isDark ? "#EF9A9A" : "#D32F2F"
                selectionColor: Theme.primary
                selectedTextColor: Theme.onPrimary
            }
        }
    }

    footer: DialogButtons {
        Button {
            objectName: "errorDetailsClose"
            flat: true
            text: L10n.tr.close
            onClicked: dialog.close()
        }
        Button {
            objectName: "retrySendButton"
            visible: dialog.canResend
            flat: true
            text: L10n.tr.retrySend
            onClicked: {
                const k = dialog.key
                dialog.close()
                dialog.sheets.resend(k)
            }
        }
    }
}
