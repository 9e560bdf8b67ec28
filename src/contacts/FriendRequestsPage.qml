pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "friendRequestsPage"

    FriendRequestsPageState {
        id: pageState
        objectName: "friendRequestsState"
        page: root
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        page: root
        flickable: list
        title: L10n.tr.newFriends
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: pageState.loading
        running: visible
    }

    Column {
        objectName: "emptyView"
        anchors.centerIn: parent
        spacing: 12
        visible: !pageState.loading && pageState.model.count === 0
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "groups"
            size: 64
            opacity: 0.4
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.tr.noFriendRequests
            color: Theme.secondaryText
        }
    }

    ListView {
        id: list
        objectName: "requestList"
        anchors.fill: parent
        visible: !pageState.loading && pageState.model.count > 0
        model: pageState.model
        reuseItems: true
        spacing: 1
        ScrollBar.vertical: ScrollBar {}
        delegate: ItemDelegate {
            id: row
            objectName: "requestRow"
            required property string chatId
            required property string message
            required property var createTime
            required property string avatarUrl
            required property string nickname
            required property string displayName
            required property string actions
            width: ListView.view.width
            background: Rectangle { color: Theme.surface }
            contentItem: RowLayout {
                spacing: 12
                GeneralAvatar {
                    avatarUrl: row.avatarUrl
                    identifier: row.chatId
                    name: row.nickname
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: row.displayName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.weight: Font.Medium
                        color: Theme.onSurface
                    }
                    Label {
                        objectName: "requestMessage"
                        Layout.fillWidth: true
                        visible: row.message.length > 0
                        text: row.message
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.secondaryText
                        TapHandler {
                            onTapped: {
                                messageText.text = row.message
                                messageDialog.open()
                            }
                        }
                    }
                    Label {
                        objectName: "requestTime"
                        // Worded again when the language changes.
                        text: L10n.tr ? pageState.timeAgo(row.createTime) : ""
                        font.pixelSize: 12
                        color: Theme.secondaryText
                    }
                }
                // Incoming, pending.
                ToolButton {
                    visible: row.actions === "incomingPending"
                    icon.source: Icons.url("more_vert")
                    icon.color: Theme.onSurfaceVariant
                    onClicked: overflow.open()
                    AppMenu {
                        id: overflow
                        MenuItem {
                            objectName: "ignoreItem"
                            icon.source: Icons.url("visibility_off")
                            icon.width: 20
                            icon.height: 20
                            text: L10n.tr.ignore
                            onTriggered: pageState.ignore(row.chatId)
                        }
                    }
                }
                Button {
                    objectName: "rejectButton"
                    visible: row.actions === "incomingPending"
                    flat: true
                    text: L10n.tr.reject
                    onClicked: pageState.reject(row.chatId)
                }
                RaisedButton {
                    objectName: "acceptButton"
                    visible: row.actions === "incomingPending"
                    text: L10n.tr.accept
                    onClicked: pageState.accept(row.chatId)
                }
                // Outgoing, or incoming and rejected.
                Label {
                    visible: row.actions !== "incomingPending" && row.actions !== ""
                    text: row.actions === "outgoingPending" ? L10n.tr.awaitingVerification
                        : row.actions === "outgoingRejected" ? L10n.tr.rejected
                        : L10n.tr.declined
                    color: row.actions === "outgoingPending" ? "#FB8C00" : Theme.error
                }
                ToolButton {
                    objectName: "deleteButton"
                    visible: row.actions === "outgoingPending" || row.actions === "outgoingRejected"
                    icon.source: Icons.url("delete")
                    icon.color: Theme.onSurfaceVariant
                    onClicked: pageState.deleteRequest(row.chatId)
                    AppToolTip {
                        objectName: "deleteButtonToolTip"
                        text: FixedTexts.deleteRequest
                    }
                }
            }
        }
    }

    AppDialog {
        id: messageDialog
        objectName: "requestMessageDialog"
        maxWidth: 400
        title: L10n.tr.friendRequestMessage
        ScrollView {
            width: messageDialog.availableWidth
            implicitHeight: Math.min(messageText.implicitHeight, 300)
            TextArea {
                id: messageText
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                font.pixelSize: 15
                background: null
            }
        }
        footer: DialogButtons {
            Button {
                text: L10n.tr.close
                flat: true
                onClicked: messageDialog.close()
            }
        }
    }
}
