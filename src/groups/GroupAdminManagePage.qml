pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The owner's screen for administrators: every member but the owner, with a
// shield for the administrators; a row changes that member's role after a
// confirmation, one change at a time.
Page {
    id: root
    objectName: "groupAdminManagePage"

    property string localGroupId: ""

    GroupAdminManagePageState {
        id: pageState
        objectName: "adminManageState"
        page: root
        localGroupId: root.localGroupId
    }
    Component.onCompleted: pageState.start()

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: adminList
        page: root
        title: L10n.tr.manageAdmins
        Label {
            objectName: "adminCountLine"
            visible: text !== ""
            // Clear of the window's edge, as the bar's buttons are.
            Layout.rightMargin: 8
            text: pageState.countLine
            color: Theme.secondaryText
            font.pixelSize: 12
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        AppTextField {
            objectName: "adminSearchField"
            Layout.fillWidth: true
            Layout.margins: 12
            placeholderText: L10n.tr.searchMemberNickname
            onTextChanged: pageState.search(text)
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator { anchors.centerIn: parent; visible: pageState.loading; running: visible }
            Label {
                objectName: "noMembersLabel"
                anchors.centerIn: parent
                visible: !pageState.loading && pageState.model.count === 0 && pageState.loadError === ""
                text: L10n.tr.noMembersFound
                color: Theme.secondaryText
            }
            MemberLoadError {
                error: pageState.loadError
                loading: pageState.loading
                listed: pageState.model.count
                onRetry: pageState.retry()
            }
            ListView {
                id: adminList
                objectName: "adminList"
                anchors.fill: parent
                visible: !pageState.loading && pageState.model.count > 0
                model: pageState.model
                clip: true
                delegate: ItemDelegate {
                    id: row
                    objectName: "adminRow"
                    required property string userId
                    required property string displayName
                    required property string avatarUrl
                    required property string memberRole
                    required property bool busy
                    readonly property bool isAdmin: memberRole === "admin"
                    width: ListView.view.width
                    enabled: !pageState.busy
                    onClicked: { confirmDialog.userId = userId; confirmDialog.open() }
                    contentItem: RowLayout {
                        spacing: 12
                        GeneralAvatar {
                            radius: 22
                            avatarUrl: row.avatarUrl
                            identifier: row.userId
                            name: row.displayName
                            viewAvatar: false
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { Layout.fillWidth: true; text: row.displayName; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.mainText }
                            Label { objectName: "adminSubtitle"; visible: row.isAdmin; text: L10n.tr.admin; color: Theme.primary; font.pixelSize: 12 }
                        }
                        BusyIndicator { visible: row.busy; running: visible; implicitWidth: 24; implicitHeight: 24 }
                        AppIcon {
                            objectName: "adminShield"
                            visible: !row.busy
                            name: "shield"
                            size: 22
                            // A member's shield in the secondary text colour: plain to see
                            // on either theme, quieter than an administrator's.
                            color: row.isAdmin ? Theme.primary : Theme.secondaryText
                            opacity: row.isAdmin ? 1 : 0.6
                        }
                    }
                }
            }
        }
    }

    AppDialog {
        id: confirmDialog
        objectName: "adminConfirmDialog"
        property string userId: ""
        readonly property bool revoke: visible && pageState.isAdmin(userId)
        maxWidth: 420
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        acceptButton: adminConfirm
        Label { width: confirmDialog.availableWidth; text: confirmDialog.visible ? pageState.confirmText(confirmDialog.userId) : ""; textFormat: Text.PlainText; wrapMode: Text.Wrap; color: Theme.dialogContent }
        footer: DialogButtons {
            Button { objectName: "adminCancel"; text: L10n.tr.cancel; flat: true; onClicked: confirmDialog.close() }
            Button {
                id: adminConfirm
                objectName: "adminConfirm"
                text: confirmDialog.revoke ? L10n.tr.removeAdmin : L10n.tr.setAsAdmin
                flat: true
                palette.buttonText: confirmDialog.revoke ? Theme.error : Theme.primary
                onClicked: { confirmDialog.close(); pageState.toggleAdmin(confirmDialog.userId) }
            }
        }
    }
}
