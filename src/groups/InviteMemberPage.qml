pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// Picking friends and recent contacts who are not members yet, and inviting
// them into the group.
Page {
    id: root
    objectName: "inviteMemberPage"

    property string localGroupId: ""
    property string groupName: ""
    property var memberIds: []

    InviteMemberPageState {
        id: pageState
        objectName: "inviteMemberState"
        page: root
        localGroupId: root.localGroupId
        memberIds: root.memberIds
    }
    Component.onCompleted: pageState.start()

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: candidateList
        page: root
        title: L10n.tr.inviteToJoin(UiHelpers.shownName(root.groupName))
        BusyIndicator { visible: pageState.sending; running: visible; implicitWidth: 24; implicitHeight: 24 }
        IconButton {
            objectName: "inviteButton"
            visible: !pageState.sending
            enabled: pageState.selectedCount > 0 && !pageState.loadFailed
            text: L10n.tr.invite
            onClicked: pageState.sendInvites()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Rectangle {
            objectName: "selectionBand"
            Layout.fillWidth: true
            visible: pageState.selectedCount > 0
            implicitHeight: band.implicitHeight + 16
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
            ColumnLayout {
                id: band
                anchors.fill: parent
                anchors.margins: 8
                Label { text: L10n.tr.selectedFriends(pageState.selectedCount); font.bold: true; color: Theme.mainText }
                Flow {
                    Layout.fillWidth: true
                    spacing: 6
                    Repeater {
                        model: pageState.chips
                        delegate: Button {
                            required property var modelData
                            objectName: "selectedChip"
                            text: modelData.nickname + "  ✕"
                            onClicked: pageState.toggle(modelData.userId)
                        }
                    }
                }
            }
        }
        AppTextField {
            objectName: "friendSearchField"
            Layout.fillWidth: true
            Layout.margins: 12
            placeholderText: L10n.tr.enterNicknameOrId
            onTextChanged: pageState.filter(text)
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator { anchors.centerIn: parent; visible: pageState.loading; running: visible }
            Label {
                objectName: "noCandidatesLabel"
                anchors.centerIn: parent
                visible: !pageState.loading && pageState.shown.length === 0
                text: pageState.query !== "" ? L10n.tr.noMatchingFriendsFound : L10n.tr.noFriendsToInvite
                color: Theme.secondaryText
            }
            ListView {
                id: candidateList
                objectName: "candidateList"
                anchors.fill: parent
                visible: !pageState.loading && pageState.shown.length > 0
                model: pageState.shown
                clip: true
                delegate: ItemDelegate {
                    id: row
                    objectName: "candidateRow"
                    required property var modelData
                    width: ListView.view.width
                    onClicked: pageState.toggle(modelData.userId)
                    contentItem: RowLayout {
                        spacing: 12
                        GeneralAvatar {
                            objectName: "candidateAvatar"
                            radius: 20
                            avatarUrl: row.modelData.avatarUrl
                            identifier: row.modelData.userId
                            name: row.modelData.nickname
                            viewAvatar: false
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { Layout.fillWidth: true; text: row.modelData.nickname; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.mainText }
                            Label { Layout.fillWidth: true; text: row.modelData.userId; textFormat: Text.PlainText; elide: Text.ElideMiddle; font.pixelSize: 12; color: Theme.secondaryText }
                        }
                        AppCheckBox { checked: row.modelData.selected; onToggled: pageState.toggle(row.modelData.userId) }
                    }
                }
            }
        }
    }
}
