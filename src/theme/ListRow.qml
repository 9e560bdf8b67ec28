pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillmere

// A row of a list or a sheet in the theme: its icon in the row icon colour,
// the text and an optional subtitle below it, the row padding, and the row
// background (the selected one while highlighted), rounded.
ItemDelegate {
    id: control

    property string subtitle
    // The text's colour; rows that warn give their own.
    property color textColor: Theme.listRowText

    leftPadding: Theme.listRowPaddingHorizontal
    rightPadding: Theme.listRowPaddingHorizontal
    topPadding: Theme.listRowPaddingVertical
    bottomPadding: Theme.listRowPaddingVertical
    implicitHeight: Math.max(48, implicitContentHeight + topPadding + bottomPadding)
    spacing: 16
    icon.color: Theme.listRowIcon
    icon.width: 22
    icon.height: 22

    contentItem: RowLayout {
        spacing: control.spacing
        IconImage {
            visible: String(control.icon.source) !== ""
            Layout.preferredWidth: control.icon.width
            Layout.preferredHeight: control.icon.height
            sourceSize.width: control.icon.width
            sourceSize.height: control.icon.height
            source: control.icon.source
            color: control.icon.color
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "listRowText"
                Layout.fillWidth: true
                text: control.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 16
                color: control.textColor
            }
            Label {
                objectName: "listRowSubtitle"
                Layout.fillWidth: true
                visible: control.subtitle !== ""
                text: control.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: Theme.listRowSubtitleFont
                color: Theme.listRowSubtitle
            }
        }
    }

    background: Rectangle {
        objectName: "listRowBackground"
        implicitHeight: 48
        radius: Theme.listRowRadius
        color: control.highlighted ? Theme.listRowSelectedBackground : Theme.listRowBackground
        // Pressed and hovered rows darken a little.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.onSurface
            opacity: control.down ? 0.12 : control.hovered || control.visualFocus ? 0.05 : 0
        }
    }
}
