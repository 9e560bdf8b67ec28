import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The group conversation: the group's avatar, name and member count in the
// app bar, the messages with their senders, the reply bar and the composer
// (or the bar that says the group is closed to the user).
Page {
    id: root
    objectName: "groupChatPage"

    property string chatId: ""
    property string targetSenderId: ""
    property string targetClientMessageId: ""

    GroupChatPageState {
        id: pageState
        objectName: "groupChatState"
        page: root
        chatId: root.chatId
        title: root.title
        targetSenderId: root.targetSenderId
        targetClientMessageId: root.targetClientMessageId
    }
    Component.onCompleted: pageState.start()

    // Navigation opens another conversation of this kind in this page instead
    // of making a new one; false (nothing changes) without a chatId.
    function reopen(properties) {
        return pageState.reopen(properties || {})
    }

    background: Rectangle { color: Theme.pageBackground }

    // The app bar, or the selection bar during multi-select.
    header: Item {
        implicitHeight: appBar.implicitHeight
        PageHeader {
            id: appBar
            flickable: body.messageList
            anchors.fill: parent
            visible: !pageState.selection.active
            page: root
            titleFillsWidth: false

            GeneralAvatar {
                objectName: "groupAvatar"
                Layout.leftMargin: root.StackView.index > 0 ? 0 : 12
                radius: 18
                fontSize: 15
                isGroup: true
                avatarUrl: pageState.groupAvatarUrl
                identifier: root.chatId
                name: pageState.groupName
                viewAvatar: false
            }
            Column {
                Layout.fillWidth: true
                spacing: 0
                Label {
                    objectName: "chatTitle"
                    width: parent.width
                    text: pageState.groupName
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font: Theme.appBarTitle
                    color: Theme.appBarForeground
                }
                Label {
                    objectName: "memberCount"
                    visible: pageState.memberCount > 0
                    width: parent.width
                    text: pageState.memberCountText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
            }
            AppIcon {
                objectName: "mutedIcon"
                visible: pageState.settings.muted
                Layout.rightMargin: 4
                name: "notifications_off"
                size: 18
                color: Theme.secondaryText
            }
            IconButton {
                objectName: "groupMembersButton"
                visible: pageState.activeAndJoined
                icon.source: Icons.url("groups")
                icon.color: Theme.appBarIcon
                onClicked: (body.made(memberSheetLoader) as MemberListSheet).open()
                HoverToolTip {
                    tipName: "groupMembersButtonToolTip"
                    text: L10n.tr.groupMembers
                }
            }
            IconButton {
                objectName: "groupSettingsButton"
                visible: pageState.activeAndJoined
                icon.source: Icons.url("settings")
                icon.color: Theme.appBarIcon
                onClicked: pageState.openGroupSettings()
                // Pending join requests.
                Rectangle {
                    objectName: "settingsBadge"
                    visible: pageState.settingsBadge !== ""
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.rightMargin: 2
                    anchors.topMargin: 4
                    width: Math.max(16, badgeText.implicitWidth + 8)
                    height: 16
                    radius: 8
                    color: Theme.error
                    Label {
                        id: badgeText
                        anchors.centerIn: parent
                        text: pageState.settingsBadge
                        font.pixelSize: 10
                        font.bold: true
                        color: Theme.onError
                    }
                }
                HoverToolTip {
                    tipName: "groupSettingsButtonToolTip"
                    text: L10n.tr.groupSettings
                }
            }
        }
        // Made only during multi-select, by its Loader in this file's context.
        // qmllint disable unqualified
        Loader {
            anchors.fill: parent
            active: pageState.selection.active
            sourceComponent: SelectionBar {
                selection: pageState.selection
            }
        }
        // qmllint enable unqualified
    }

    // A reload of the group's information failed: what was loaded stays shown.
    Rectangle {
        id: warningBanner
        objectName: "pageInfoWarning"
        visible: pageState.pageInfoWarning
        width: parent.width
        height: visible ? Math.max(36, warningText.implicitHeight + 8) : 0
        color: Qt.rgba(0.94, 0.42, 0.0, 0.14)
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 6
            AppIcon { name: "warning"; size: 16; color: "#EF6C00" }
            Label {
                id: warningText
                Layout.fillWidth: true
                text: pageState.pageInfoError
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: "#EF6C00"
            }
            Button {
                objectName: "pageInfoRetry"
                flat: true
                Material.foreground: "#EF6C00"
                text: L10n.tr.retry
                font.pixelSize: 12
                onClicked: pageState.reloadPageInfo()
            }
        }
    }

    ChatPageBody {
        id: body
        anchors.fill: parent
        anchors.topMargin: warningBanner.height
        chatState: pageState
    }

    Connections {
        target: body
        function onPopupsClosing() { (memberSheetLoader.item as MemberListSheet)?.close() }
    }
    // Made with the conversation's other popups (see ChatPageBody).
    Loader {
        id: memberSheetLoader
        active: body.popupsWanted
        asynchronous: true
        sourceComponent: memberSheetComponent
    }
    // Made by its Loader in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: memberSheetComponent
        MemberListSheet {
            parent: root
            page: root
            localGroupId: root.chatId
            memberCount: pageState.memberCount
            closedText: pageState.membersClosedText
            groupName: root.title
        }
    }
    // qmllint enable unqualified
}
