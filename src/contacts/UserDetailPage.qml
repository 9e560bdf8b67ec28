import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "userDetailPage"

    property string userId: ""
    property string name: ""

    // What stands in place of the main button: a tinted band with an icon and a sentence.
    component StatusBanner: Rectangle {
        id: banner
        property color tint
        property string iconName
        property string text
        property string textName
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        implicitHeight: 56
        radius: 12
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        RowLayout {
            anchors.centerIn: parent
            spacing: 8
            AppIcon { name: banner.iconName; size: 20; color: banner.tint }
            Label { objectName: banner.textName; text: banner.text; color: banner.tint }
        }
    }

    UserDetailPageState {
        id: pageState
        objectName: "userDetailState"
        page: root
        userId: root.userId
        name: root.name
        onFriendRequestDialogRequested: (prefill) => { requestField.text = prefill; requestDialog.open() }
        onDeleteConfirmationRequested: deleteDialog.open()
        onRemarkDialogRequested: (current) => { remarkField.text = current; remarkDialog.open() }
    }
    Component.onCompleted: pageState.start()

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        page: root
        title: L10n.tr.userDetails
        titleCentred: true
        flickable: detailBody.contentItem as Flickable
        IconButton {
            objectName: "qrButton"
            visible: pageState.hasProfile
            icon.source: Icons.url("qr_code")
            onClicked: pageState.openQr()
        }
        IconButton {
            objectName: "menuButton"
            visible: pageState.showMenu
            icon.source: Icons.url("more_vert")
            onClicked: userMenu.popup(this, 0, height)
        }
        IconButton {
            objectName: "refreshButton"
            visible: !pageState.isSelf
            icon.source: Icons.url("refresh")
            onClicked: pageState.load()
        }
    }

    Menu {
        id: userMenu
        objectName: "userMenu"
        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 * Theme.motionScale } }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 * Theme.motionScale } }
        MenuItem {
            objectName: "shareContactEntry"
            height: 48
            icon.source: Icons.url("share")
            icon.width: 20
            icon.height: 20
            text: L10n.tr.shareContact
            onTriggered: pageState.shareContact()
        }
        MenuItem {
            objectName: "deleteFriendEntry"
            visible: pageState.canDeleteFriend
            height: visible ? 48 : 0
            icon.source: Icons.url("person_remove")
            icon.width: 20
            icon.height: 20
            icon.color: Theme.error
            text: L10n.tr.deleteFriend
            Material.foreground: Theme.error
            onTriggered: pageState.confirmDeleteFriend()
        }
        MenuItem {
            objectName: "blockEntry"
            visible: pageState.canBlock
            height: visible ? 48 : 0
            icon.source: Icons.url("block")
            icon.width: 20
            icon.height: 20
            text: L10n.tr.blockUser
            onTriggered: pageState.changeRelationship(2)
        }
        MenuItem {
            objectName: "unblockEntry"
            visible: pageState.canUnblock
            height: visible ? 48 : 0
            icon.source: Icons.url("check_circle")
            icon.width: 20
            icon.height: 20
            text: L10n.tr.unblock
            onTriggered: pageState.changeRelationship(0)
        }
    }

    BusyIndicator {
        objectName: "detailLoading"
        anchors.centerIn: parent
        visible: pageState.loading
        running: visible
    }

    ColumnLayout {
        objectName: "detailError"
        anchors.centerIn: parent
        visible: !pageState.loading && pageState.hasError
        spacing: 12
        AppIcon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 48; color: Theme.error }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: pageState.errorText
            textFormat: Text.PlainText
            color: Theme.onSurface
        }
        Button {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.tr.retry
            onClicked: pageState.load()
        }
    }

    Label {
        objectName: "userNotFound"
        anchors.centerIn: parent
        visible: !pageState.loading && !pageState.hasError && !pageState.hasProfile
        text: L10n.tr.userNotFound
        color: Theme.onSurfaceVariant
    }

    component InfoRow: ItemDelegate {
        id: infoRow
        property string iconName
        property string caption
        property string value
        property bool editable: false
        Layout.fillWidth: true
        contentItem: RowLayout {
            spacing: 12
            AppIcon { name: infoRow.iconName; size: 22; color: Theme.primary }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: infoRow.caption; font.pixelSize: 12; color: Theme.onSurfaceVariant }
                Label {
                    objectName: "infoValue"
                    Layout.fillWidth: true
                    text: infoRow.value !== "" ? infoRow.value : L10n.tr.notFilled
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: infoRow.value !== "" ? Theme.onSurface : Theme.secondaryText
                }
            }
            AppIcon { visible: infoRow.editable; name: "edit"; size: 18; color: Theme.onSurfaceVariant }
        }
    }

    component KeyRow: ColumnLayout {
        id: keyRow
        property string caption
        property string keyText
        property string note
        signal copyRequested(string text)
        Layout.fillWidth: true
        spacing: 4
        Label { text: keyRow.caption; font.weight: Font.Bold; color: Theme.onSurface }
        RowLayout {
            Layout.fillWidth: true
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: keyLabel.implicitHeight + 16
                radius: 8
                color: Theme.surfaceContainerHighest
                Label {
                    id: keyLabel
                    objectName: "keyText"
                    anchors.fill: parent
                    anchors.margins: 8
                    text: keyRow.keyText
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    font.family: "monospace"
                    font.pixelSize: 11
                    color: Theme.onSurface
                }
            }
            ToolButton {
                objectName: "copyKeyButton"
                icon.source: Icons.url("copy")
                icon.width: 20
                icon.height: 20
                icon.color: Theme.onSurfaceVariant
                onClicked: keyRow.copyRequested(keyRow.keyText)
            }
        }
        Label { text: keyRow.note; font.pixelSize: 11; color: Theme.onSurfaceVariant; wrapMode: Text.Wrap; Layout.fillWidth: true }
    }

    ScrollView {
        id: detailBody
        objectName: "detailBody"
        anchors.fill: parent
        visible: !pageState.loading && !pageState.hasError && pageState.hasProfile
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 0

            GeneralAvatar {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                avatarUrl: pageState.avatarUrl
                identifier: pageState.userId
                name: pageState.nickname
                radius: 40
                fontSize: 48
            }
            Label {
                objectName: "nicknameLabel"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 12
                text: pageState.nickname
                textFormat: Text.PlainText
                font.pixelSize: 26
                font.bold: true
                color: Theme.onSurface
            }
            Label {
                objectName: "idLabel"
                Layout.alignment: Qt.AlignHCenter
                text: "ID: " + pageState.shortId
                textFormat: Text.PlainText
                color: Theme.onSurfaceVariant
            }

            Item { implicitHeight: 24 }

            Button {
                objectName: "mainActionButton"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                implicitHeight: 56
                visible: pageState.mainAction !== UserDetailPageState.Blocked
                         && pageState.mainAction !== UserDetailPageState.RequestSent
                highlighted: pageState.mainAction !== UserDetailPageState.EditProfile
                icon.width: 20
                icon.height: 20
                icon.source: Icons.url(pageState.mainAction === UserDetailPageState.EditProfile ? "edit"
                                   : pageState.mainAction === UserDetailPageState.SendMessage ? "chat"
                                   : "person_add")
                text: {
                    switch (pageState.mainAction) {
                    case UserDetailPageState.EditProfile: return L10n.tr.editProfile
                    case UserDetailPageState.SendMessage: return L10n.tr.sendMessage
                    default: return L10n.tr.requestToAddFriend
                    }
                }
                onClicked: pageState.activateMainAction()
            }
            // A request sent from here: said in place of the button until the user is a friend.
            StatusBanner {
                objectName: "requestSentBanner"
                textName: "requestSentText"
                visible: pageState.mainAction === UserDetailPageState.RequestSent
                tint: Theme.primary
                iconName: "person_add"
                text: L10n.tr.friendRequestSent
            }
            StatusBanner {
                objectName: "blockedBanner"
                visible: pageState.mainAction === UserDetailPageState.Blocked
                tint: Theme.error
                iconName: "block"
                text: L10n.tr.youHaveBlockedThisUser
            }

            Item { implicitHeight: 32 }

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                implicitHeight: infoColumn.implicitHeight
                radius: 12
                color: Theme.surface
                ColumnLayout {
                    id: infoColumn
                    width: parent.width
                    spacing: 0
                    InfoRow {
                        objectName: "remarkRow"
                        visible: !pageState.isSelf
                        iconName: "label"
                        caption: L10n.tr.remark
                        value: pageState.remark
                        editable: true
                        onClicked: pageState.editRemark()
                    }
                    Rectangle { visible: !pageState.isSelf; Layout.fillWidth: true; height: 0.5; color: Theme.outlineVariant }
                    InfoRow { objectName: "bioRow"; iconName: "info"; caption: L10n.tr.bio; value: pageState.bio }
                    Rectangle { Layout.fillWidth: true; height: 0.5; color: Theme.outlineVariant }
                    InfoRow { objectName: "locationRow"; iconName: "location"; caption: L10n.tr.location; value: pageState.location }
                    Rectangle { Layout.fillWidth: true; height: 0.5; color: Theme.outlineVariant }
                    InfoRow { objectName: "registrationRow"; iconName: "calendar"; caption: L10n.tr.registrationTime; value: pageState.registrationDate }
                }
            }

            Item { implicitHeight: 24 }

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                implicitHeight: keyColumn.implicitHeight + 24
                radius: 12
                color: Theme.surface
                ColumnLayout {
                    id: keyColumn
                    x: 12; y: 12
                    width: parent.width - 24
                    spacing: 12
                    RowLayout {
                        spacing: 8
                        AppIcon { name: "encrypted"; size: 20; color: Theme.primary }
                        Label { text: L10n.tr.encryptionPublicKey; font.weight: Font.DemiBold; color: Theme.onSurface }
                    }
                    KeyRow {
                        caption: L10n.tr.identityPublicKeyUserId
                        keyText: pageState.identityKey
                        note: L10n.tr.ed25519Base58EncodedUsersUnique
                        onCopyRequested: (text) => pageState.copyKey(text)
                    }
                    Rectangle { Layout.fillWidth: true; height: 0.5; color: Theme.outlineVariant }
                    KeyRow {
                        caption: L10n.tr.prekeyPublicKey
                        keyText: pageState.prekeyHex
                        note: L10n.tr.x25519ForOneTimeKey
                        onCopyRequested: (text) => pageState.copyKey(text)
                    }
                }
            }

            Item { implicitHeight: 40 }
        }
    }

    AppDialog {
        id: requestDialog
        maxWidth: 400
        objectName: "friendRequestDialog"
        title: L10n.tr.sendFriendRequest
        property bool answered: false
        acceptButton: requestSend
        onAboutToShow: { answered = false; requestField.forceActiveFocus() }
        DialogTextArea {
            id: requestField
            acceptButton: requestSend
            objectName: "friendRequestField"
            width: requestDialog.availableWidth
            placeholderText: L10n.tr.verificationMessage
            wrapMode: TextEdit.Wrap
        }
        footer: DialogButtons {
            Button { text: L10n.tr.cancel; flat: true; onClicked: { requestDialog.answered = true; requestDialog.close() } }
            Button {
                id: requestSend
                objectName: "friendRequestSend"
                text: L10n.tr.send
                flat: true
                onClicked: { requestDialog.answered = true; requestDialog.close(); pageState.answerFriendRequest(true, requestField.text) }
            }
        }
    }

    AppDialog {
        id: deleteDialog
        maxWidth: 400
        objectName: "deleteFriendDialog"
        title: L10n.tr.deleteFriend
        Label {
            width: deleteDialog.availableWidth
            text: deleteDialog.visible ? pageState.deleteConfirmationText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: DialogButtons {
            Button { text: L10n.tr.cancel; flat: true; onClicked: deleteDialog.close() }
            RaisedButton {
                objectName: "deleteFriendConfirm"
                text: L10n.tr.delete_
                fill: Theme.error
                textColour: Theme.onError
                onClicked: { deleteDialog.close(); pageState.answerDeleteConfirmation(true) }
            }
        }
    }

    AppDialog {
        id: remarkDialog
        maxWidth: 400
        objectName: "remarkDialog"
        title: L10n.tr.remark
        acceptButton: remarkSave
        onAboutToShow: remarkField.forceActiveFocus()
        AppTextField {
            id: remarkField
            objectName: "remarkField"
            width: remarkDialog.availableWidth
            placeholderText: L10n.tr.remark
            maximumLength: 30
            onAccepted: remarkSave.clicked()
        }
        footer: DialogButtons {
            Button { text: L10n.tr.cancel; flat: true; onClicked: remarkDialog.close() }
            RaisedButton {
                id: remarkSave
                objectName: "remarkSave"
                text: L10n.tr.save
                onClicked: { pageState.saveRemark(remarkField.text); remarkDialog.close() }
            }
        }
    }
}
