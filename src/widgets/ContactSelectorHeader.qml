pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The head of the contact selector's friend list: recent contacts, then the
// groups (when they are included), then the title of all friends.
Column {
    id: header

    // Set by the list that shows this header.
    property ContactSelectorState selector: null
    property bool includeGroups: false

    component SectionTitle: Label {
        leftPadding: 16
        topPadding: 12
        bottomPadding: 4
        font.pixelSize: 12
        font.bold: true
        color: Theme.secondaryText
    }

    width: ListView.view ? ListView.view.width : 0
    SectionTitle {
        visible: (header.selector !== null && header.selector.recentContacts.count > 0)
        text: L10n.tr.recentContacts
    }
    ListView {
        objectName: "selectorRecent"
        visible: (header.selector !== null && header.selector.recentContacts.count > 0)
        width: parent.width
        height: visible ? 100 : 0
        // The first and last names keep off the panel's edges.
        leftMargin: 8
        rightMargin: 8
        orientation: ListView.Horizontal
        model: header.selector ? header.selector.recentContacts : null
        delegate: Item {
            id: recent
            required property string targetId
            required property string name
            required property string avatarUrl
            required property bool selected
            width: 75
            height: 100
            TapHandler { onTapped: header.selector.toggleUser(recent.targetId) }
            GeneralAvatar {
                id: recentAvatar
                anchors.horizontalCenter: parent.horizontalCenter
                y: 10
                avatarUrl: recent.avatarUrl
                identifier: recent.targetId
                name: recent.name
                viewAvatar: false
                onTap: () => header.selector.toggleUser(recent.targetId) // qmllint disable
            }
            SelectionMark {
                visible: recent.selected
                selected: true
                width: 18; height: 18; radius: 9
                anchors.right: recentAvatar.right
                anchors.bottom: recentAvatar.bottom
            }
            Label {
                objectName: "recentName"
                anchors.top: recentAvatar.bottom
                anchors.topMargin: 6
                x: 4
                width: parent.width - 8
                horizontalAlignment: Text.AlignHCenter
                text: recent.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: Theme.onSurface
            }
        }
    }
    Rectangle {
        visible: (header.selector !== null && header.selector.recentContacts.count > 0)
        width: parent.width; height: 1; color: Theme.divider
    }
    SectionTitle {
        visible: header.includeGroups && header.selector !== null && header.selector.groups.count > 0
        text: L10n.tr.groups
    }
    Repeater {
        model: header.includeGroups && header.selector ? header.selector.groups : null
        delegate: ItemDelegate {
            id: groupRow
            objectName: "selectorGroupRow"
            required property string targetId
            required property string name
            required property string avatarUrl
            required property bool selected
            width: header.width
            onClicked: header.selector.toggleGroup(groupRow.targetId)
            contentItem: RowLayout {
                spacing: 12
                GeneralAvatar {
                    avatarUrl: groupRow.avatarUrl
                    identifier: groupRow.targetId
                    name: groupRow.name
                    isGroup: true
                    viewAvatar: false
                    onTap: () => header.selector.toggleGroup(groupRow.targetId) // qmllint disable
                }
                Label {
                    Layout.fillWidth: true
                    text: groupRow.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.onSurface
                }
                SelectionMark { selected: groupRow.selected }
            }
        }
    }
    Rectangle {
        visible: header.includeGroups && header.selector !== null && header.selector.groups.count > 0
        width: parent.width; height: 1; color: Theme.divider
    }
    SectionTitle {
        visible: header.selector !== null && header.selector.friends.count > 0
        text: L10n.tr.allFriends
    }
}
