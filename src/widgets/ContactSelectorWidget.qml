import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Picker of targets: recent contacts, groups (when includeGroups) and friends.
Item {
    id: root
    objectName: "contactSelector"

    property bool includeGroups: false
    property var initialUserIds: []
    readonly property alias selector: selector
    signal selectionChanged(var userIds, var groupIds)

    ContactSelectorState {
        id: selector
        objectName: "contactSelectorState"
        view: root
        includeGroups: root.includeGroups
        onSelectionReported: (userIds, groupIds) => root.selectionChanged(userIds, groupIds)
    }
    Component.onCompleted: {
        selector.setInitialUserIds(root.initialUserIds)
        selector.start()
    }

    component SelectionMark: Rectangle {
        property bool selected: false
        implicitWidth: 22
        implicitHeight: 22
        radius: 11
        color: selected ? "#1E88E5" : "transparent"
        border.width: selected ? 0 : 2
        border.color: Theme.outline
        AppIcon {
            anchors.centerIn: parent
            visible: parent.selected
            name: "check"
            size: Math.round(parent.width * 0.7)
            color: "white"
        }
    }

    component SectionTitle: Label {
        leftPadding: 16
        topPadding: 12
        bottomPadding: 4
        font.pixelSize: 12
        font.bold: true
        color: Theme.secondaryText
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        TextField {
            id: searchField
            objectName: "selectorSearch"
            Layout.fillWidth: true
            Layout.margins: 12
            leftPadding: 36
            topPadding: 12
            bottomPadding: 12
            placeholderText: root.includeGroups ? L10n.tr.searchContactsOrGroups : L10n.tr.searchContacts
            onTextChanged: selector.applyFilter(text)
            background: Rectangle {
                radius: 20
                color: Theme.textFieldFill
                border.color: searchField.activeFocus ? Theme.textFieldFocusedBorder : Theme.outlineVariant
                AppIcon {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 20
                    color: Theme.textFieldIcon
                }
            }
        }

        Item {
            objectName: "selectionBar"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(48, chipFlow.implicitHeight + 16)
            Label {
                objectName: "noTargetSelected"
                anchors.centerIn: parent
                visible: selector.selectedKeys.length === 0
                text: L10n.tr.noTargetSelected
                color: Theme.secondaryText
            }
            Flow {
                id: chipFlow
                x: 12
                y: 8
                width: parent.width - 24
                spacing: 8
                Repeater {
                    model: selector.chips
                    delegate: Rectangle {
                        id: chip
                        objectName: "selectorChip"
                        required property var modelData
                        height: 28
                        width: chipRow.implicitWidth + 16
                        radius: 14
                        color: Theme.secondaryContainer
                        RowLayout {
                            id: chipRow
                            anchors.centerIn: parent
                            spacing: 4
                            Label {
                                text: chip.modelData.label
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                color: Theme.onSecondaryContainer
                            }
                            AppIcon {
                                name: "close"
                                size: 14
                                color: Theme.onSecondaryContainer
                                TapHandler { onTapped: selector.removeChip(chip.modelData.key) }
                            }
                        }
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.divider
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: selector.loading
                running: visible
            }

            ListView {
                id: friendList
                objectName: "selectorFriends"
                anchors.fill: parent
                visible: !selector.loading
                clip: true
                model: selector.friends
                reuseItems: true
                ScrollBar.vertical: ScrollBar {}

                header: Column {
                    width: ListView.view.width
                    SectionTitle {
                        visible: selector.recentContacts.count > 0
                        text: L10n.tr.recentContacts
                    }
                    ListView {
                        objectName: "selectorRecent"
                        visible: selector.recentContacts.count > 0
                        width: parent.width
                        height: visible ? 100 : 0
                        orientation: ListView.Horizontal
                        model: selector.recentContacts
                        delegate: Item {
                            id: recent
                            required property string targetId
                            required property string name
                            required property string avatarUrl
                            required property bool selected
                            width: 75
                            height: 100
                            TapHandler { onTapped: selector.toggleUser(recent.targetId) }
                            GeneralAvatar {
                                id: recentAvatar
                                anchors.horizontalCenter: parent.horizontalCenter
                                y: 10
                                avatarUrl: recent.avatarUrl
                                identifier: recent.targetId
                                name: recent.name
                                viewAvatar: false
                                onTap: () => selector.toggleUser(recent.targetId) // qmllint disable
                            }
                            SelectionMark {
                                visible: recent.selected
                                selected: true
                                width: 18; height: 18; radius: 9
                                anchors.right: recentAvatar.right
                                anchors.bottom: recentAvatar.bottom
                            }
                            Label {
                                anchors.top: recentAvatar.bottom
                                anchors.topMargin: 6
                                width: parent.width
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
                        visible: selector.recentContacts.count > 0
                        width: parent.width; height: 1; color: Theme.divider
                    }
                    SectionTitle {
                        visible: root.includeGroups && selector.groups.count > 0
                        text: L10n.tr.groups
                    }
                    Repeater {
                        model: root.includeGroups ? selector.groups : null
                        delegate: ItemDelegate {
                            id: groupRow
                            objectName: "selectorGroupRow"
                            required property string targetId
                            required property string name
                            required property string avatarUrl
                            required property bool selected
                            width: friendList.width
                            onClicked: selector.toggleGroup(targetId)
                            contentItem: RowLayout {
                                spacing: 12
                                GeneralAvatar {
                                    avatarUrl: groupRow.avatarUrl
                                    identifier: groupRow.targetId
                                    name: groupRow.name
                                    isGroup: true
                                    viewAvatar: false
                                    onTap: () => selector.toggleGroup(groupRow.targetId) // qmllint disable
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
                        visible: root.includeGroups && selector.groups.count > 0
                        width: parent.width; height: 1; color: Theme.divider
                    }
                    SectionTitle {
                        visible: selector.friends.count > 0
                        text: L10n.tr.allFriends
                    }
                }
                footer: Item { width: 1; height: 40 }

                delegate: ItemDelegate {
                    id: friendRow
                    objectName: "selectorFriendRow"
                    required property string targetId
                    required property string name
                    required property string avatarUrl
                    required property bool selected
                    width: ListView.view.width
                    onClicked: selector.toggleUser(targetId)
                    contentItem: RowLayout {
                        spacing: 12
                        GeneralAvatar {
                            avatarUrl: friendRow.avatarUrl
                            identifier: friendRow.targetId
                            name: friendRow.name
                            viewAvatar: false
                            onTap: () => selector.toggleUser(friendRow.targetId) // qmllint disable
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: friendRow.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                color: Theme.onSurface
                            }
                            Label {
                                Layout.fillWidth: true
                                text: friendRow.targetId
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                color: Theme.secondaryText
                            }
                        }
                        SelectionMark { selected: friendRow.selected }
                    }
                }
            }
        }
    }
}
