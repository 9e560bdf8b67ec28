pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// A group's settings: the header card (avatar, name, member count,
// description; editable by the owner) and the tiles the user's role allows.
Page {
    id: root
    objectName: "groupSettingsPage"

    property string localGroupId: ""
    property string groupName: ""

    GroupSettingsPageState {
        id: pageState
        objectName: "groupSettingsState"
        page: root
        localGroupId: root.localGroupId
        groupName: root.groupName
        onAvatarPickerRequested: avatarPicker.open()
        onGroupClosed: { leaveDialog.close(); disbandDialog.close() }
    }
    Component.onCompleted: pageState.start()

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        page: root
        flickable: flick
        title: L10n.tr.groupSettings
        AppIcon {
            objectName: "settingsMutedIcon"
            visible: pageState.muted
            name: "notifications_off"
            size: 18
            color: Theme.appBarIcon
        }
    }

    BusyIndicator {
        objectName: "settingsSpinner"
        anchors.centerIn: parent
        visible: pageState.loading
        running: visible
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: !pageState.loading
        contentHeight: column.implicitHeight + 24
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 12
            y: 12
            width: flick.width - 24
            spacing: 12

            // The header card.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: headerColumn.implicitHeight + 40
                radius: 12
                color: Theme.cardColor
                ColumnLayout {
                    id: headerColumn
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 20
                    spacing: 8
                    Item {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 104
                        implicitHeight: 104
                        GeneralAvatar {
                            id: groupAvatar
                            objectName: "settingsAvatar"
                            anchors.fill: parent
                            radius: 52
                            fontSize: 40
                            isGroup: true
                            avatarUrl: pageState.avatarUrl
                            localPicture: pageState.pickedAvatarPath
                            identifier: root.localGroupId
                            name: pageState.nameText
                            viewAvatar: false
                            // Only the owner changes the picture; the avatar's tap
                            // handler is a property, set from here.
                            readonly property var ownerTap: pageState.isOwner ? function() { pageState.pickAvatar() } : null
                            onOwnerTapChanged: groupAvatar.onTap = groupAvatar.ownerTap
                            Component.onCompleted: groupAvatar.onTap = groupAvatar.ownerTap
                        }
                        Rectangle {
                            visible: pageState.uploading
                            anchors.fill: parent
                            radius: 52
                            color: Qt.rgba(0, 0, 0, 0.5)
                            BusyIndicator { anchors.centerIn: parent; running: parent.visible }
                        }
                        Rectangle {
                            objectName: "avatarCameraBadge"
                            visible: pageState.isOwner
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            width: 30; height: 30; radius: 15
                            color: Theme.primary
                            AppIcon { anchors.centerIn: parent; name: "edit"; size: 16; color: Theme.onPrimary }
                        }
                    }
                    AppTextField {
                        id: nameField
                        objectName: "groupNameField"
                        visible: pageState.isOwner
                        Layout.fillWidth: true
                        horizontalAlignment: TextInput.AlignHCenter
                        font.bold: true
                        font.pixelSize: 18
                        placeholderText: L10n.tr.groupName
                        text: pageState.nameText
                        onTextEdited: pageState.nameText = text
                        // Enter saves, as the Save Changes button does.
                        onAccepted: if (pageState.showSave && !pageState.busy) pageState.saveGroupInfo()
                        MixedLengthLimiter { target: nameField; maxUnits: 48 }
                    }
                    Label {
                        objectName: "groupNameLabel"
                        visible: !pageState.isOwner
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: pageState.shownNameText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.bold: true
                        font.pixelSize: 20
                        color: Theme.mainText
                    }
                    Label {
                        objectName: "memberCountLabel"
                        Layout.alignment: Qt.AlignHCenter
                        visible: text !== ""
                        text: pageState.memberCountText
                        color: Theme.secondaryText
                    }
                    TextArea {
                        id: descriptionField
                        objectName: "groupDescriptionField"
                        visible: pageState.isOwner
                        Layout.fillWidth: true
                        Layout.minimumHeight: 72
                        placeholderText: L10n.tr.groupDescription
                        wrapMode: TextEdit.Wrap
                        color: Theme.mainText
                        placeholderTextColor: Theme.textFieldHint
                        leftPadding: 14
                        rightPadding: 14
                        topPadding: 12
                        bottomPadding: 12
                        background: Rectangle {
                            radius: Theme.textFieldRadius
                            color: Theme.textFieldFill
                            border.width: descriptionField.activeFocus ? Theme.textFieldFocusedBorderWidth : 0
                            border.color: Theme.textFieldFocusedBorder
                        }
                        onTextChanged: pageState.descriptionText = text
                        Connections {
                            target: pageState
                            // A load replaces the field with the group's description.
                            function onInfoChanged() { descriptionField.text = pageState.descriptionText }
                        }
                        MixedLengthLimiter { target: descriptionField; maxUnits: 3072 }
                    }
                    Label {
                        objectName: "groupDescriptionLabel"
                        visible: !pageState.isOwner && pageState.loadedDescription !== ""
                        Layout.fillWidth: true
                        text: pageState.loadedDescription
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.mainText
                    }
                    RaisedButton {
                        objectName: "saveChangesButton"
                        visible: pageState.isOwner && pageState.showSave
                        enabled: !pageState.busy
                        Layout.fillWidth: true
                        icon.source: Icons.url("check")
                        text: L10n.tr.saveChanges
                        onClicked: pageState.saveGroupInfo()
                    }
                }
            }

            // The settings card.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: tiles.implicitHeight
                radius: 12
                color: Theme.cardColor
                clip: true
                ColumnLayout {
                    id: tiles
                    width: parent.width
                    spacing: 0
                    // A group that is no longer the user's offers nothing to do in it.
                    Label {
                        objectName: "groupGoneText"
                        visible: pageState.groupGone
                        Layout.fillWidth: true
                        Layout.margins: 16
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: pageState.goneText
                        color: Theme.secondaryText
                    }
                    ItemDelegate {
                        id: muteRow
                        visible: !pageState.groupGone
                        Layout.fillWidth: true
                        leftPadding: 16
                        rightPadding: 12
                        // As the tiles below: the card shows through, on either theme.
                        background: Rectangle { color: muteRow.down ? Theme.listRowSelectedBackground : "transparent" }
                        onClicked: muteSwitch.toggle()
                        contentItem: RowLayout {
                            spacing: 16
                            AppIcon {
                                name: pageState.muted ? "notifications_off" : "notifications"
                                size: 24
                                color: Theme.listRowIcon
                            }
                            Label { Layout.fillWidth: true; text: L10n.tr.mute; font.pixelSize: 16; color: Theme.mainText }
                            AppSwitch {
                                id: muteSwitch
                                objectName: "muteSwitch"
                                checked: pageState.muted
                                onToggled: pageState.toggleMute(checked)
                            }
                        }
                    }
                    Rectangle { visible: !pageState.groupGone; Layout.fillWidth: true; height: 0.5; color: Theme.divider }
                    GroupSettingsTile {
                        objectName: "inviteMembersTile"
                        visible: !pageState.groupGone
                        iconName: "person_add"
                        title: L10n.tr.inviteMembers
                        onClicked: pageState.openInviteMembers()
                    }
                    GroupSettingsTile {
                        objectName: "groupQrCodeTile"
                        visible: pageState.canManage
                        iconName: "qr_code"
                        title: L10n.tr.groupQrCode
                        onClicked: inviteSheet.open()
                    }
                    GroupSettingsTile {
                        objectName: "manageMembersTile"
                        visible: pageState.canManage
                        iconName: "groups"
                        title: L10n.tr.manageMembers
                        onClicked: pageState.openManageMembers()
                    }
                    GroupSettingsTile {
                        objectName: "manageAdminsTile"
                        visible: pageState.isOwner
                        iconName: "shield"
                        title: L10n.tr.manageAdmins
                        onClicked: pageState.openManageAdmins()
                    }
                    GroupSettingsTile {
                        objectName: "bannedMembersTile"
                        visible: pageState.isOwner
                        iconName: "block"
                        title: L10n.tr.bannedMembers
                        onClicked: pageState.openBannedMembers()
                    }
                    GroupSettingsTile {
                        objectName: "pendingRequestsTile"
                        visible: pageState.canManage
                        iconName: "pending_actions"
                        title: L10n.tr.pendingRequestsTitle
                        badge: pageState.pendingBadge
                        onClicked: pageState.openPendingRequests()
                    }
                    GroupSettingsTile {
                        objectName: "slowModeTile"
                        visible: pageState.isOwner
                        iconSource: Icons.url("timer")
                        title: L10n.tr.slowMode
                        subtitle: pageState.slowModeSubtitle
                        onClicked: slowModeDialog.open()
                    }
                    // The group's polls.
                    GroupSettingsTile {
                        objectName: "pollTile"
                        visible: !pageState.groupGone
                        iconName: "label"
                        title: L10n.tr.poll
                        onClicked: pageState.openPolls()
                    }
                    Rectangle { visible: !pageState.groupGone; Layout.fillWidth: true; height: 0.5; color: Theme.divider }
                    // The owner disbands; administrators and members leave.
                    GroupSettingsTile {
                        objectName: "disbandGroupTile"
                        visible: pageState.isOwner
                        iconName: "delete"
                        title: L10n.tr.disbandGroup
                        textColor: Theme.error
                        onClicked: disbandDialog.open()
                    }
                    GroupSettingsTile {
                        objectName: "leaveGroupTile"
                        visible: !pageState.isOwner && !pageState.groupGone
                        iconName: "person_remove"
                        title: L10n.tr.leaveGroup
                        textColor: Theme.error
                        onClicked: leaveDialog.open()
                    }
                }
            }
        }
    }

    FilePickerRequest {
        id: avatarPicker
        objectName: "groupAvatarPicker"
        purpose: "images"
        nameFilters: ["Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"]
        onAccepted: files => pageState.uploadAvatar(files[0])
    }

    AppDialog {
        id: slowModeDialog
        objectName: "slowModeDialog"
        maxWidth: 360
        title: L10n.tr.slowMode
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        ColumnLayout {
            width: slowModeDialog.availableWidth
            spacing: 0
            Repeater {
                model: pageState.slowModeChoices
                delegate: ItemDelegate {
                    id: choice
                    required property var modelData
                    // The interval in force carries the check mark.
                    readonly property bool current: modelData.s === Math.max(0, pageState.slowModeInterval)
                    objectName: "slowModeChoice" + modelData.s
                    Layout.fillWidth: true
                    text: modelData.label
                    // Marked by its colour and the check, not by a fill its primary text would
                    // vanish on.
                    contentItem: RowLayout {
                        spacing: 12
                        Label {
                            Layout.fillWidth: true
                            text: choice.text
                            color: choice.current ? Theme.primary : Theme.mainText
                            font.weight: choice.current ? Font.DemiBold : Font.Normal
                        }
                        AppIcon {
                            objectName: "slowModeChoiceCheck"
                            visible: choice.current
                            name: "check"
                            size: 20
                            color: Theme.primary
                        }
                    }
                    onClicked: { slowModeDialog.close(); pageState.setSlowMode(modelData.s) }
                }
            }
        }
    }

    BottomSheet {
        id: inviteSheet
        objectName: "inviteLinkSheet"
        height: sheetColumn.implicitHeight + 40
        property string linkType: "open"
        property int expiry: 2592000
        onAboutToShow: { linkType = "open"; expiry = 2592000 }
        ColumnLayout {
            id: sheetColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 20
            spacing: 16
            Rectangle { Layout.alignment: Qt.AlignHCenter; width: 36; height: 4; radius: 2; color: Theme.outlineVariant }
            Label { text: L10n.tr.createInviteLink; font.bold: true; font.pixelSize: 18; color: Theme.mainText }
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Repeater {
                    model: [
                        { type: "open", icon: "link", title: L10n.tr.openLink, note: L10n.tr.anyoneWithTheLinkCan },
                        { type: "approval", icon: "shield", title: L10n.tr.approvalLink, note: L10n.tr.requiresAdminApprovalToJoin }
                    ]
                    delegate: Rectangle {
                        id: card
                        required property var modelData
                        readonly property bool current: inviteSheet.linkType === modelData.type
                        objectName: "linkTypeCard_" + modelData.type
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        implicitHeight: cardColumn.implicitHeight + 24
                        radius: 12
                        color: "transparent"
                        border.width: current ? 2 : 1
                        border.color: current ? Theme.primary : Theme.outlineVariant
                        ColumnLayout {
                            id: cardColumn
                            anchors.fill: parent
                            anchors.margins: 12
                            spacing: 4
                            AppIcon { name: card.modelData.icon; color: card.current ? Theme.primary : Theme.onSurfaceVariant }
                            Label { text: card.modelData.title; font.bold: true; color: card.current ? Theme.primary : Theme.mainText }
                            Label { Layout.fillWidth: true; text: card.modelData.note; wrapMode: Text.Wrap; font.pixelSize: 12; color: Theme.secondaryText }
                        }
                        TapHandler { onTapped: inviteSheet.linkType = card.modelData.type }
                    }
                }
            }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: pageState.expiryChoices
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        readonly property bool checked: inviteSheet.expiry === modelData.v
                        objectName: "expiryChip" + modelData.v
                        implicitWidth: chipLabel.implicitWidth + 28
                        implicitHeight: 34
                        radius: 8
                        color: checked ? Theme.primaryContainer : "transparent"
                        border.width: 1
                        border.color: checked ? Theme.primary : Theme.outlineVariant
                        Label {
                            id: chipLabel
                            anchors.centerIn: parent
                            text: chip.modelData.label
                            color: chip.checked ? Theme.onPrimaryContainer : Theme.mainText
                        }
                        TapHandler { onTapped: inviteSheet.expiry = chip.modelData.v }
                    }
                }
            }
            RaisedButton {
                objectName: "createInviteLinkButton"
                Layout.fillWidth: true
                text: L10n.tr.create
                onClicked: {
                    const type = inviteSheet.linkType
                    const expiry = inviteSheet.expiry
                    inviteSheet.close()
                    pageState.createInviteLink(type, expiry)
                }
            }
        }
    }

    AppDialog {
        id: leaveDialog
        objectName: "leaveGroupDialog"
        maxWidth: 400
        title: L10n.tr.leaveGroup
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Enter leaves, as the red button does.
        acceptButton: leaveConfirm
        // Its text only while shown: the hidden dialog has no width to wrap it in, and its
        // height would come back to itself through the wrapping.
        Label {
            width: leaveDialog.availableWidth
            text: leaveDialog.visible ? L10n.tr.confirmLeaveGroup : ""
            wrapMode: Text.Wrap
            color: Theme.dialogContent
        }
        footer: DialogButtons {
            Button { objectName: "leaveCancel"; text: L10n.tr.cancel; flat: true; onClicked: leaveDialog.close() }
            Button {
                id: leaveConfirm
                objectName: "leaveConfirm"
                text: L10n.tr.leave
                flat: true
                enabled: !pageState.busy
                palette.buttonText: Theme.error
                onClicked: pageState.leaveGroup()
            }
        }
    }

    AppDialog {
        id: disbandDialog
        objectName: "disbandGroupDialog"
        maxWidth: 400
        title: L10n.tr.disbandGroup
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Its text only while shown: the hidden dialog has no width to wrap it in, and its
        // height would come back to itself through the wrapping.
        Label {
            width: disbandDialog.availableWidth
            text: disbandDialog.visible ? L10n.tr.confirmDisbandGroup : ""
            wrapMode: Text.Wrap
            color: Theme.dialogContent
        }
        footer: DialogButtons {
            Button { objectName: "disbandCancel"; text: L10n.tr.cancel; flat: true; onClicked: disbandDialog.close() }
            Button {
                objectName: "disbandConfirm"
                text: L10n.tr.disband
                flat: true
                enabled: !pageState.busy
                palette.buttonText: Theme.error
                onClicked: pageState.disbandGroup()
            }
        }
    }
}
