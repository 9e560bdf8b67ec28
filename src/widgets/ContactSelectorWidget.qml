pragma ComponentBehavior: Bound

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
    // The list of friends, which scrolls under the page's header.
    readonly property alias list: friendList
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

                // From its own file: Qt 6.4 does not create a list header bound to the
                // file that declares it.
                // Owned by the list: a component only the script holds is the collector's to free
                // while the list still uses it.
                header: Qt.createComponent(Navigation.pageUrl(Pages.ContactSelectorHeader), Component.PreferSynchronous, friendList)
                Binding {
                    target: friendList.headerItem
                    property: "selector"
                    value: selector
                    when: friendList.headerItem !== null
                }
                Binding {
                    target: friendList.headerItem
                    property: "includeGroups"
                    value: root.includeGroups
                    when: friendList.headerItem !== null
                }
                // Room after the last friend (a footer declared here would be bound to this file).
                bottomMargin: 40

                delegate: ItemDelegate {
                    id: friendRow
                    objectName: "selectorFriendRow"
                    required property string targetId
                    required property string name
                    required property string avatarUrl
                    required property bool selected
                    width: ListView.view.width
                    onClicked: selector.toggleUser(friendRow.targetId)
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
