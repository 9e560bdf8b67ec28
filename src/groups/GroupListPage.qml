pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The groups the user is in, with a search by name and the way to create one.
Page {
    id: root
    objectName: "groupListPage"

    GroupListPageState {
        id: pageState
        objectName: "groupListState"
        page: root
    }
    Component.onCompleted: pageState.start()

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: groupList
        page: root
        title: L10n.tr.groupListTitle
        IconButton {
            objectName: "createGroupButton"
            icon.source: Icons.url("add_circle")
            onClicked: pageState.createGroup()
            AppToolTip {
                objectName: "createGroupButtonToolTip"
                text: L10n.tr.createGroup
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        AppTextField {
            objectName: "groupSearchField"
            Layout.fillWidth: true
            Layout.margins: 12
            placeholderText: L10n.tr.searchGroups
            onTextChanged: pageState.query = text
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator { anchors.centerIn: parent; visible: pageState.loading; running: visible }
            ColumnLayout {
                objectName: "noGroupsView"
                anchors.centerIn: parent
                visible: !pageState.loading && pageState.groupCount === 0
                spacing: 8
                AppIcon { Layout.alignment: Qt.AlignHCenter; name: "groups"; size: 64 }
                Label { Layout.alignment: Qt.AlignHCenter; text: L10n.tr.noGroupsYet; color: Theme.mainText; font.pixelSize: 16 }
                Button {
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    icon.source: Icons.url("add_circle")
                    text: L10n.tr.createGroup
                    onClicked: pageState.createGroup()
                }
            }
            Label {
                objectName: "noMatchingGroups"
                anchors.centerIn: parent
                visible: !pageState.loading && pageState.groupCount > 0 && pageState.shownGroups.length === 0
                text: L10n.tr.noMatchingGroupsFound
                color: Theme.secondaryText
            }
            ListView {
                id: groupList
                objectName: "groupList"
                anchors.fill: parent
                visible: !pageState.loading && pageState.shownGroups.length > 0
                model: pageState.shownGroups
                clip: true
                delegate: ItemDelegate {
                    id: row
                    objectName: "groupRow"
                    required property var modelData
                    width: ListView.view.width
                    onClicked: pageState.openGroup(modelData.localGroupId, modelData.name)
                    contentItem: RowLayout {
                        spacing: 12
                        GeneralAvatar {
                            isGroup: true
                            avatarUrl: row.modelData.avatar
                            identifier: row.modelData.localGroupId
                            name: row.modelData.name
                            viewAvatar: false
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { Layout.fillWidth: true; text: row.modelData.name; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.mainText }
                            Label { text: row.modelData.membersText; font.pixelSize: 12; color: Theme.secondaryText }
                        }
                        AppIcon { name: "chevron_right"; size: 20; color: Theme.secondaryText }
                    }
                }
            }
        }
    }
}
