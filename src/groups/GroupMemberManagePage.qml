pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// Every member of a group, with a search; the owner and administrators pick
// members (never the owner) and remove them, optionally for good.
Page {
    id: root
    objectName: "groupMemberManagePage"

    property string localGroupId: ""
    property bool canManage: false

    GroupMemberManagePageState {
        id: pageState
        objectName: "memberManageState"
        page: root
        localGroupId: root.localGroupId
        canManage: root.canManage
    }
    Component.onCompleted: pageState.start()

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        page: root
        flickable: list
        title: pageState.selectedCount > 0 ? L10n.tr.selected(pageState.selectedCount) : L10n.tr.manageMembers
        // Beside the search field, the title takes only its own width.
        titleFillsWidth: pageState.selectedCount > 0
        AppTextField {
            objectName: "memberSearchField"
            visible: pageState.selectedCount === 0
            Layout.fillWidth: true
            placeholderText: L10n.tr.searchMemberNickname
            onTextChanged: pageState.search(text)
        }
        IconButton {
            objectName: "selectAllButton"
            visible: root.canManage && pageState.model.count > 0
            icon.source: Icons.url("done_all")
            onClicked: pageState.toggleSelectAll()
            AppToolTip {
                objectName: "selectAllButtonToolTip"
                text: L10n.tr.selectAll
            }
        }
    }

    footer: Pane {
        visible: pageState.selectedCount > 0
        height: visible ? implicitHeight : 0
        background: Rectangle { color: Theme.surface; Rectangle { width: parent.width; height: 0.5; color: Theme.divider } }
        RowLayout {
            anchors.fill: parent
            spacing: 12
            ItemDelegate {
                objectName: "permanentBanToggle"
                Layout.fillWidth: true
                onClicked: pageState.permanentBan = !pageState.permanentBan
                contentItem: RowLayout {
                    spacing: 8
                    AppCheckBox {
                        objectName: "permanentBanCheck"
                        checked: pageState.permanentBan
                        onToggled: pageState.permanentBan = checked
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label { text: L10n.tr.permanentBan; font.bold: true; color: Theme.error }
                        Label { Layout.fillWidth: true; text: L10n.tr.membersCannotRejoinAfterBeing; font.pixelSize: 12; color: Theme.secondaryText; wrapMode: Text.Wrap }
                    }
                }
            }
            Button {
                objectName: "removeButton"
                enabled: !pageState.busy
                highlighted: true
                Material.accent: Theme.error
                text: L10n.tr.remove
                onClicked: confirmDialog.open()
            }
        }
    }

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
        id: list
        objectName: "memberList"
        anchors.fill: parent
        visible: !pageState.loading && pageState.model.count > 0
        model: pageState.model
        clip: true
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            id: row
            objectName: "memberRow"
            required property string userId
            required property string displayName
            required property string avatarUrl
            required property string memberRole
            required property string initial
            required property bool selected
            required property bool selectable
            width: ListView.view.width
            enabled: selectable
            onClicked: pageState.toggle(userId)
            contentItem: RowLayout {
                spacing: 12
                GeneralAvatar {
                    avatarUrl: row.avatarUrl
                    identifier: row.userId
                    name: row.displayName
                    viewAvatar: false
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { Layout.fillWidth: true; text: row.displayName; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.mainText }
                    Label {
                        objectName: "memberRoleLabel"
                        visible: row.memberRole === "owner" || row.memberRole === "admin"
                        text: row.memberRole === "owner" ? L10n.tr.owner : L10n.tr.admin
                        color: Theme.primary
                        font.pixelSize: 12
                    }
                }
                AppCheckBox {
                    objectName: "memberCheck"
                    enabled: row.selectable
                    checked: row.selected
                    onToggled: pageState.toggle(row.userId)
                }
            }
        }
    }

    AppDialog {
        id: confirmDialog
        objectName: "removeConfirmDialog"
        acceptButton: removeConfirm
        maxWidth: 400
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Label { width: confirmDialog.availableWidth; text: confirmDialog.visible ? pageState.removeConfirmText() : ""; wrapMode: Text.Wrap; color: Theme.dialogContent }
        footer: DialogButtons {
            Button { objectName: "removeCancel"; text: L10n.tr.cancel; flat: true; onClicked: confirmDialog.close() }
            Button {
                id: removeConfirm
                objectName: "removeConfirm"
                text: L10n.tr.remove
                flat: true
                palette.buttonText: Theme.error
                onClicked: { confirmDialog.close(); pageState.removeSelected() }
            }
        }
    }
}
