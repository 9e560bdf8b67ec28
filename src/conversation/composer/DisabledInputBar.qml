import QtQuick
import QtQuick.Controls
import Quillmere

// In the composer's place when the conversation cannot be written to: a
// rounded bar with a lock and the reason.
Item {
    id: root
    objectName: "disabledInputBar"

    property string text

    implicitHeight: 48 + 32

    Rectangle {
        anchors.fill: parent
        anchors.margins: 16
        radius: 24
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.5)
        border.width: 1
        border.color: Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.5)
        Row {
            anchors.centerIn: parent
            spacing: 8
            AppIcon { anchors.verticalCenter: parent.verticalCenter; name: "lock"; size: 18; color: Theme.onSurfaceVariant }
            Label {
                objectName: "disabledText"
                anchors.verticalCenter: parent.verticalCenter
                text: root.text
                textFormat: Text.PlainText
                font.pixelSize: 14
                font.weight: Font.Medium
                color: Theme.onSurfaceVariant
            }
        }
    }
}
