pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "blockedUsersPage"

    BlockedUsersPageState {
        id: pageState
        objectName: "blockedUsersState"
        page: root
        onUnblockConfirmationRequested: confirmDialog.open()
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        page: root
        flickable: list
        title: L10n.tr.blockedUsers
        IconButton {
            objectName: "selectModeButton"
            visible: pageState.model.count > 0
            text: pageState.selectMode ? L10n.tr.cancel : L10n.tr.select
            onClicked: pageState.toggleSelectMode()
        }
        IconButton {
            objectName: "selectAllButton"
            visible: pageState.selectMode
            text: pageState.allSelected ? L10n.tr.deselectAll : L10n.tr.selectAll
            onClicked: pageState.selectAll()
        }
    }

    footer: Pane {
        visible: pageState.selectMode && pageState.selectedCount > 0
        height: visible ? implicitHeight : 0
        RaisedButton {
            objectName: "unblockSelectedButton"
            anchors.fill: parent
            icon.source: Icons.url("block")
            text: L10n.tr.unblockCount(pageState.selectedCount)
            onClicked: pageState.unblockSelected()
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: pageState.loading
        running: visible
    }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 12
        visible: !pageState.loading && pageState.model.count > 0
        radius: 12
        color: Theme.surface
        clip: true
        ListView {
            id: list
            objectName: "blockedList"
            anchors.fill: parent
            model: pageState.model
            reuseItems: true
            ScrollBar.vertical: ScrollBar {}
            onContentYChanged: {
                if (contentHeight > 0 && contentY + height >= contentHeight + originY - 200)
                    pageState.onNearEnd()
            }
            Binding {
                target: list.footerItem
                property: "shown"
                value: pageState.hasMore
                when: list.footerItem !== null
            }
            // Owned by the list: a component only the script holds is the collector's to free
            // while the list still uses it.
            footer: Qt.createComponent(Navigation.pageUrl(Pages.LoadMoreFooter), Component.PreferSynchronous, list)
            delegate: ItemDelegate {
                id: row
                objectName: "blockedRow"
                required property int index
                required property string userId
                required property string nickname
                required property string avatarUrl
                required property string displayName
                required property bool selected
                required property bool busy
                width: ListView.view.width
                onClicked: if (pageState.selectMode) pageState.toggleRow(userId)
                background: Rectangle {
                    color: row.selected ? Qt.rgba(Theme.primaryContainer.r, Theme.primaryContainer.g,
                                                  Theme.primaryContainer.b, 0.3)
                                        : "transparent"
                    Rectangle {
                        visible: row.index < list.count - 1
                        anchors.bottom: parent.bottom
                        x: 64; width: parent.width - 64; height: 0.5
                        color: Theme.outlineVariant
                    }
                }
                contentItem: RowLayout {
                    spacing: 12
                    AppCheckBox {
                        visible: pageState.selectMode
                        checked: row.selected
                        onClicked: pageState.toggleRow(row.userId)
                    }
                    GeneralAvatar {
                        visible: !pageState.selectMode
                        avatarUrl: row.avatarUrl
                        identifier: row.userId
                        name: row.displayName
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: row.nickname
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.weight: Font.Medium
                            color: Theme.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            visible: !pageState.selectMode
                            text: row.userId
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.secondaryText
                        }
                    }
                    TextButton {
                        objectName: "unblockButton"
                        visible: !pageState.selectMode
                        enabled: !row.busy
                        text: L10n.tr.unblock
                        font.pixelSize: 13
                        textColour: Theme.error
                        onClicked: pageState.unblockOne(row.userId)
                    }
                }
            }
        }
    }

    ColumnLayout {
        objectName: "blockedEmptyView"
        anchors.centerIn: parent
        visible: !pageState.loading && pageState.model.count === 0
        spacing: 8
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 72; height: 72; radius: 36
            color: Theme.surfaceContainerHighest
            AppIcon { anchors.centerIn: parent; name: "block"; size: 36 }
        }
        Label { Layout.alignment: Qt.AlignHCenter; text: L10n.tr.noBlockedUsers; color: Theme.onSurface }
        Label { Layout.alignment: Qt.AlignHCenter; text: L10n.tr.usersYouBlockWillAppear; color: Theme.onSurfaceVariant }
    }

    AppDialog {
        id: confirmDialog
        maxWidth: 400
        objectName: "unblockConfirmDialog"
        title: L10n.tr.unblock
        property bool answered: false
        onAboutToShow: answered = false
        onClosed: if (!answered) pageState.answerUnblockSelected(false)
        Label { width: confirmDialog.availableWidth; text: confirmDialog.visible ? pageState.unblockConfirmText : ""; wrapMode: Text.Wrap }
        footer: DialogButtons {
            Button {
                text: L10n.tr.cancel
                flat: true
                onClicked: { confirmDialog.answered = true; confirmDialog.close(); pageState.answerUnblockSelected(false) }
            }
            RaisedButton {
                objectName: "unblockConfirm"
                text: L10n.tr.confirm
                onClicked: { confirmDialog.answered = true; confirmDialog.close(); pageState.answerUnblockSelected(true) }
            }
        }
    }
}
