pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "contactsPage"

    ContactsPageState {
        id: pageState
        objectName: "contactsState"
        page: root
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: friendList
        page: root
        title: L10n.tr.contacts
        IconButton {
            objectName: "addMenuButton"
            icon.source: Icons.url("add_circle")
            onClicked: addMenu.popup(this, 0, height)
            AppToolTip {
                objectName: "addMenuButtonToolTip"
                text: L10n.tr.add
            }
        }
    }

    AppMenu {
        id: addMenu
        objectName: "addMenu"
        MenuItem {
            icon.source: Icons.url("group_add")
            text: L10n.tr.createGroup
            onTriggered: pageState.onMenuSelected("create_group")
        }
        MenuItem {
            icon.source: Icons.url("person_add")
            text: L10n.tr.addFriend
            onTriggered: pageState.onMenuSelected("add_friend")
        }
        MenuItem {
            icon.source: Icons.url("qr_code_scanner")
            text: L10n.tr.scan
            onTriggered: pageState.onMenuSelected("scan_qr")
        }
    }

    component HeaderEntry: ItemDelegate {
        id: headerEntry
        property string iconName
        property string label
        property bool dot: false
        Layout.fillWidth: true
        contentItem: RowLayout {
            spacing: 12
            Rectangle {
                width: 36; height: 36; radius: 18
                color: Theme.primaryContainer
                AppIcon { anchors.centerIn: parent; name: headerEntry.iconName; size: 20; color: Theme.onPrimaryContainer }
            }
            Label { text: headerEntry.label; color: Theme.onSurface; Layout.fillWidth: true }
            Rectangle {
                objectName: "entryDot"
                visible: headerEntry.dot
                width: 8; height: 8; radius: 4
                color: Theme.error
            }
            AppIcon { name: "chevron_right"; size: 20; color: Theme.onSurfaceVariant }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        AppTextField {
            objectName: "contactsSearch"
            Layout.fillWidth: true
            leftPadding: 44
            placeholderText: L10n.tr.searchContacts
            onTextChanged: pageState.onSearchChanged(text)
            AppIcon {
                name: "search"
                size: 20
                color: Theme.textFieldIcon
                x: 14
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: headerColumn.implicitHeight
            radius: 12
            color: Theme.surface
            ColumnLayout {
                id: headerColumn
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 0
                HeaderEntry {
                    objectName: "newFriendsEntry"
                    iconName: "person_add"
                    label: L10n.tr.newFriends
                    dot: pageState.unreadRequests
                    onClicked: pageState.openNewFriends()
                }
                Rectangle { Layout.fillWidth: true; height: 0.5; color: Theme.outlineVariant }
                HeaderEntry {
                    objectName: "myGroupsEntry"
                    iconName: "groups"
                    label: L10n.tr.myGroups
                    onClicked: pageState.openMyGroups()
                }
                Rectangle { Layout.fillWidth: true; height: 0.5; color: Theme.outlineVariant }
                HeaderEntry {
                    objectName: "myGroupApplicationsEntry"
                    iconName: "pending_actions"
                    label: L10n.tr.myGroupApplications
                    dot: pageState.pendingApplications
                    onClicked: pageState.openMyGroupApplications()
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: pageState.loading
                running: visible
            }

            Rectangle {
                anchors.fill: parent
                visible: !pageState.loading && pageState.model.count > 0
                radius: 12
                color: Theme.surface
                clip: true
                ListView {
                    id: friendList
                    objectName: "friendList"
                    anchors.fill: parent
                    model: pageState.model
                    reuseItems: true
                    boundsBehavior: Flickable.DragOverBounds
                    ScrollBar.vertical: ScrollBar {}
                    onContentYChanged: {
                        if (pageState.query === "" && contentHeight > 0
                                && contentY + height >= contentHeight + originY - 200)
                            pageState.onNearEnd()
                    }
                    Binding {
                        target: friendList.footerItem
                        property: "shown"
                        value: pageState.hasMore
                        when: friendList.footerItem !== null
                    }
                    // Owned by the list: a component only the script holds is the collector's to free
                    // while the list still uses it.
                    footer: Qt.createComponent(Navigation.pageUrl(Pages.LoadMoreFooter), Component.PreferSynchronous, friendList)
                    delegate: ItemDelegate {
                        id: friendRow
                        objectName: "friendRow"
                        required property int index
                        required property string userId
                        required property string avatarUrl
                        required property string displayName
                        width: ListView.view.width
                        onClicked: pageState.openFriend(friendRow.userId)
                        contentItem: RowLayout {
                            spacing: 12
                            GeneralAvatar {
                                avatarUrl: friendRow.avatarUrl
                                identifier: friendRow.userId
                                name: friendRow.displayName
                            }
                            Label {
                                Layout.fillWidth: true
                                text: friendRow.displayName
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.weight: Font.Medium
                                color: Theme.onSurface
                            }
                            AppIcon { name: "chevron_right"; size: 20; color: Theme.onSurfaceVariant }
                        }
                        Rectangle {
                            visible: friendRow.index < friendList.count - 1
                            anchors.bottom: parent.bottom
                            x: 64; width: parent.width - 64; height: 0.5
                            color: Theme.outlineVariant
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "contactsEmptyView"
                anchors.centerIn: parent
                visible: !pageState.loading && pageState.model.count === 0
                spacing: 8
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    width: 72; height: 72; radius: 36
                    color: Theme.surfaceContainerHighest
                    AppIcon { anchors.centerIn: parent; name: "groups"; size: 36 }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: pageState.query !== "" ? L10n.tr.noMatchingContactsFound : L10n.tr.noFriends
                    color: Theme.onSurface
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    visible: pageState.query === ""
                    text: L10n.tr.willAppearAfterAddingFriends
                    color: Theme.onSurfaceVariant
                }
            }
        }
    }
}
