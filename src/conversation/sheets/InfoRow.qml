import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// One label and value row of the detail sheet. An identifier row is in
// monospace and has a copy button, which copies the whole value.
RowLayout {
    id: row
    objectName: "infoRow"

    required property MessageSheets sheets
    property string label
    property string value
    property bool monospace: false
    property bool copyable: false
    property color valueColor: Theme.onSurface
    // The width the value is cut to (with "..." in its middle).
    property real valueWidth: 200
    // The label column's width, the same in every row of a sheet.
    property real labelWidth: 80
    readonly property font labelFont: Qt.font({ pixelSize: 13 })

    // The copy was done: the view shows its snack bar.
    signal copied(string label)

    // A clear gap between the label column and the value, in every language.
    spacing: 16

    Label {
        objectName: "infoLabel"
        Layout.preferredWidth: row.labelWidth
        Layout.minimumWidth: row.labelWidth
        Layout.alignment: Qt.AlignTop
        text: row.label
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font: row.labelFont
        color: Theme.secondaryText
    }
    Label {
        id: valueLabel
        objectName: "infoValue"
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        textFormat: Text.PlainText
        font.pixelSize: 13
        font.family: row.monospace ? "monospace" : Qt.application.font.family // qmllint disable
        color: row.valueColor
        text: row.sheets.fitMiddle(row.value, font, row.valueWidth)
    }
    ToolButton {
        objectName: "infoCopy"
        visible: row.copyable
        Layout.preferredWidth: 28
        Layout.preferredHeight: 28
        padding: 4
        icon.source: Icons.url("copy")
        icon.width: 16
        icon.height: 16
        icon.color: Theme.secondaryText
        onClicked: {
            row.sheets.copyText(row.value)
            row.copied(row.label)
        }
        AppToolTip {
            objectName: "infoCopyToolTip"
            text: L10n.tr.copyText
        }
    }
}
