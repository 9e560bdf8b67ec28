import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.impl
import Quillmere

// One tile of the group settings card: the icon (with a count badge when one
// is given), the title, an optional subtitle and a chevron.
ItemDelegate {
    id: tile

    property string iconName
    // A picture of another folder in place of a theme icon.
    property string iconSource
    property string title
    property string subtitle
    property string badge
    property color textColor: Theme.mainText

    Layout.fillWidth: true
    leftPadding: 16
    rightPadding: 12
    topPadding: 12
    bottomPadding: 12
    background: Rectangle { color: tile.down ? Theme.listRowSelectedBackground : "transparent" }

    contentItem: RowLayout {
        spacing: 16
        Item {
            implicitWidth: 28
            implicitHeight: 28
            AppIcon {
                anchors.centerIn: parent
                visible: tile.iconSource === ""
                name: tile.iconName
                size: 24
                color: tile.textColor === Theme.mainText ? Theme.listRowIcon : tile.textColor
            }
            IconImage {
                anchors.centerIn: parent
                visible: tile.iconSource !== ""
                width: 24
                height: 24
                sourceSize.width: 24
                sourceSize.height: 24
                source: tile.iconSource
                color: Theme.listRowIcon
            }
            Rectangle {
                objectName: "tileBadge"
                visible: tile.badge !== ""
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.rightMargin: -8
                anchors.topMargin: -6
                height: 18
                width: Math.max(18, badgeLabel.implicitWidth + 8)
                radius: 9
                color: Theme.error
                Label {
                    id: badgeLabel
                    objectName: "tileBadgeText"
                    anchors.centerIn: parent
                    text: tile.badge
                    color: Theme.onError
                    font.pixelSize: 11
                }
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: tile.title
                color: tile.textColor
                font.pixelSize: 16
                elide: Text.ElideRight
            }
            Label {
                objectName: "tileSubtitle"
                Layout.fillWidth: true
                visible: tile.subtitle !== ""
                text: tile.subtitle
                color: Theme.secondaryText
                font.pixelSize: 13
                elide: Text.ElideRight
            }
        }
        AppIcon { name: "chevron_right"; size: 20; color: Theme.secondaryText }
    }
}
