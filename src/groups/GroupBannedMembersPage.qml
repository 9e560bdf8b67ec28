pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The members banned from a group for good; the owner lifts bans for a
// selection.
Page {
    id: root
    objectName: "groupBannedMembersPage"

    property string localGroupId: ""

    GroupBannedMembersPageState {
        id: pageState
        objectName: "bannedMembersState"
        page: root
        localGroupId: root.localGroupId
    }
    Component.onCompleted: pageState.start()

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: bannedList
        page: root
        title: pageState.selectedCount > 0 ? L10n.tr.unblockCount(pageState.selectedCount) : L10n.tr.bannedMembers
        IconButton {
            objectName: "selectAllButton"
            visible: pageState.model.count > 0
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
        RaisedButton {
            objectName: "unblockButton"
            anchors.fill: parent
            text: L10n.tr.unblockCount(pageState.selectedCount)
            onClicked: confirmDialog.open()
        }
    }

    BusyIndicator { anchors.centerIn: parent; visible: pageState.loading; running: visible }

    ColumnLayout {
        objectName: "bannedEmptyView"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 360)
        visible: !pageState.loading && pageState.model.count === 0 && pageState.loadError === ""
        spacing: 8
        AppIcon { Layout.alignment: Qt.AlignHCenter; name: "block"; size: 48 }
        Label { Layout.alignment: Qt.AlignHCenter; text: L10n.tr.noBannedMembers; color: Theme.mainText }
        Label { Layout.fillWidth: true; horizontalAlignment: Text.AlignHCenter; wrapMode: Text.Wrap; text: L10n.tr.membersPermanentlyBannedFromThe; color: Theme.secondaryText; font.pixelSize: 12 }
    }

    MemberLoadError {
        error: pageState.loadError
        loading: pageState.loading
        listed: pageState.model.count
        onRetry: pageState.retry()
    }

    ListView {
        id: bannedList
        objectName: "bannedList"
        anchors.fill: parent
        visible: !pageState.loading && pageState.model.count > 0
        model: pageState.model
        clip: true
        delegate: ItemDelegate {
            id: row
            objectName: "bannedRow"
            required property string userId
            required property string displayName
            required property string avatarUrl
            required property string initial
            required property bool selected
            width: ListView.view.width
            onClicked: pageState.toggle(userId)
            contentItem: RowLayout {
                spacing: 12
                GeneralAvatar {
                    objectName: "bannedAvatar"
                    avatarUrl: row.avatarUrl
                    identifier: row.userId
                    name: row.displayName
                    viewAvatar: false
                }
                Label { Layout.fillWidth: true; text: row.displayName; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.mainText }
                AppCheckBox { checked: row.selected; onToggled: pageState.toggle(row.userId) }
            }
        }
    }

    AppDialog {
        id: confirmDialog
        objectName: "unblockConfirmDialog"
        maxWidth: 400
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        Label { width: confirmDialog.availableWidth; text: confirmDialog.visible ? pageState.unblockConfirmText() : ""; wrapMode: Text.Wrap; color: Theme.dialogContent }
        footer: DialogButtons {
            Button { text: L10n.tr.cancel; flat: true; onClicked: confirmDialog.close() }
            RaisedButton {
                objectName: "unblockConfirm"
                text: L10n.tr.unblock
                onClicked: { confirmDialog.close(); pageState.unblockSelected() }
            }
        }
    }
}
