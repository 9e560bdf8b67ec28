pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.impl
import Quillmere

// One row of a settings card: the icon on a small tinted square, the title,
// the subtitle when there is one, and a chevron (or the given trailing item).
ItemDelegate {
    id: tile

    property string iconSource
    property color tint: Theme.primary
    property real tintOpacity: 0.15
    property string title
    property string subtitle
    property color subtitleColor: Theme.secondaryText
    property color titleColor: Theme.mainText
    property int titleWeight: Font.Normal
    property bool chevron: true
    // Replaces the chevron, e.g. a switch.
    property alias trailing: trailingSlot.data

    Layout.fillWidth: true
    leftPadding: 16
    rightPadding: 12
    topPadding: 12
    bottomPadding: 12
    background: Rectangle { color: tile.down ? Theme.listRowSelectedBackground : "transparent" }

    contentItem: RowLayout {
        spacing: 16
        Rectangle {
            implicitWidth: 36
            implicitHeight: 36
            radius: 8
            color: Qt.rgba(tile.tint.r, tile.tint.g, tile.tint.b, tile.tintOpacity)
            IconImage {
                anchors.centerIn: parent
                width: 20
                height: 20
                sourceSize.width: 20
                sourceSize.height: 20
                source: tile.iconSource
                color: tile.tint
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "tileTitle"
                Layout.fillWidth: true
                text: tile.title
                color: tile.titleColor
                font.pixelSize: 16
                font.weight: tile.titleWeight
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "tileSubtitle"
                Layout.fillWidth: true
                visible: tile.subtitle !== ""
                text: tile.subtitle
                color: tile.subtitleColor
                font.pixelSize: 13
                wrapMode: Text.Wrap
            }
        }
        RowLayout {
            id: trailingSlot
            visible: children.length > 0
        }
        AppIcon {
            visible: tile.chevron && trailingSlot.children.length === 0
            name: "chevron_right"
            size: 20
            color: Theme.secondaryText
        }
    }
}
