import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// A failed send of one's own: its error details, Resend (while the message
// can be sent again and is under three days old) and Cancel.
BottomSheet {
    id: sheet
    objectName: "failedMessageSheet"
    Material.foreground: Theme.onSurface

    required property MessageSheets sheets
    property string key
    property bool resendOffered: false

    height: column.implicitHeight + 12

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            width: 36; height: 4; radius: 2
            color: Theme.outline
        }
        RowLayout {
            Layout.margins: 16
            spacing: 8
            AppIcon { name: "error_outline"; size: 22; color: "#D32F2F" }
            Label {
                objectName: "failedTitle"
                text: L10n.tr.messageSendFailed
                font.pixelSize: 16
                font.bold: true
                color: "#D32F2F"
            }
        }
        Rectangle { Layout.fillWidth: true; height: Theme.dividerThickness; color: Theme.divider }
        ListRow {
            objectName: "viewErrorDetailsEntry"
            Layout.fillWidth: true
            icon.source: Icons.url("info")
            icon.color: Theme.onSurface
            text: L10n.tr.viewErrorDetails
            // The sheet stays open under the dialog.
            onClicked: sheet.sheets.showErrorDetails(sheet.key)
        }
        ListRow {
            objectName: "resendEntry"
            visible: sheet.resendOffered
            Layout.fillWidth: true
            icon.source: Icons.url("refresh")
            icon.color: Theme.onSurface
            text: L10n.tr.resend
            onClicked: {
                const k = sheet.key
                sheet.close()
                sheet.sheets.resend(k)
            }
        }
        ListRow {
            objectName: "failedCancelEntry"
            Layout.fillWidth: true
            icon.source: Icons.url("close")
            icon.color: Theme.secondaryText
            text: L10n.tr.cancel
            onClicked: sheet.close()
        }
    }
}
