pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "addFriendPage"
    StackView.onActivated: queryField.forceActiveFocus()

    AddFriendPageState {
        id: pageState
        objectName: "addFriendState"
        page: root
        onRequestDialogRequested: (userId, title, prefill) => {
            requestDialog.userId = userId
            requestTitle.text = title
            messageField.text = prefill
            requestDialog.open()
        }
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: resultList
        page: root
        title: L10n.tr.addFriend
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: searchRow.implicitHeight + 24
            color: Theme.surface
            RowLayout {
                id: searchRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                AppTextField {
                    id: queryField
                    objectName: "queryField"
                    Layout.fillWidth: true
                    leftPadding: 44
                    placeholderText: L10n.tr.enterUserId
                    focus: true
                    onAccepted: pageState.searchUser(text)
                    AppIcon {
                        name: "search"
                        size: 20
                        color: Theme.textFieldIcon
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                RaisedButton {
                    objectName: "searchButton"
                    enabled: !pageState.searching
                    text: pageState.searching ? "" : L10n.tr.search
                    onClicked: pageState.searchUser(queryField.text)
                    BusyIndicator {
                        anchors.centerIn: parent
                        width: 20; height: 20
                        visible: pageState.searching
                        running: visible
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            BusyIndicator {
                anchors.centerIn: parent
                visible: pageState.searching
                running: visible
            }

            ListView {
                id: resultList
                objectName: "resultList"
                anchors.fill: parent
                visible: !pageState.searching && pageState.lastQuery !== "" && pageState.results.count > 0
                model: pageState.results
                delegate: ItemDelegate {
                    id: resultRow
                    required property string userId
                    required property string nickname
                    required property string avatarUrl
                    required property bool busy
                    required property bool related
                    width: ListView.view.width
                    onClicked: pageState.openUserDetail(userId)
                    contentItem: RowLayout {
                        spacing: 12
                        GeneralAvatar {
                            avatarUrl: resultRow.avatarUrl
                            identifier: resultRow.userId
                            name: resultRow.nickname
                            viewAvatar: false
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label { Layout.fillWidth: true; text: resultRow.nickname; textFormat: Text.PlainText; elide: Text.ElideRight; color: Theme.onSurface }
                            Label {
                                Layout.fillWidth: true
                                text: "ID: " + resultRow.userId
                                textFormat: Text.PlainText
                                font.pixelSize: 12
                                maximumLineCount: 2
                                wrapMode: Text.WrapAnywhere
                                elide: Text.ElideRight
                                color: Theme.onSurfaceVariant
                            }
                        }
                        RaisedButton {
                            objectName: "addButton"
                            // No request to oneself or to a friend.
                            visible: !resultRow.related
                            enabled: !resultRow.busy
                            text: L10n.tr.add
                            onClicked: pageState.sendRequest(resultRow.userId)
                        }
                    }
                }
            }

            ColumnLayout {
                objectName: "noUsersView"
                anchors.centerIn: parent
                width: Math.max(0, parent.width - 48)
                visible: !pageState.searching && pageState.lastQuery !== "" && pageState.results.count === 0
                AppIcon { Layout.alignment: Qt.AlignHCenter; name: "search_off"; size: 48 }
                Label { Layout.alignment: Qt.AlignHCenter; text: L10n.tr.noUsersFound; color: Theme.onSurface }
                // A long id wraps anywhere and ends in an ellipsis after three lines.
                Label {
                    objectName: "noUsersQuery"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    text: "ID: " + pageState.lastQuery
                    textFormat: Text.PlainText
                    wrapMode: Text.WrapAnywhere
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    color: Theme.onSurfaceVariant
                }
            }

            ColumnLayout {
                objectName: "searchHint"
                anchors.centerIn: parent
                visible: !pageState.searching && pageState.lastQuery === ""
                AppIcon { Layout.alignment: Qt.AlignHCenter; name: "person_search"; size: 48 }
                Label { Layout.alignment: Qt.AlignHCenter; text: L10n.tr.searchByUserId; color: Theme.onSurfaceVariant }
            }
        }
    }

    AppDialog {
        id: requestDialog
        objectName: "addFriendDialog"
        property string userId
        maxWidth: 400
        title: L10n.tr.sendFriendRequest
        acceptButton: requestSend
        onAboutToShow: messageField.forceActiveFocus()
        ColumnLayout {
            width: requestDialog.availableWidth
            Label { id: requestTitle; Layout.fillWidth: true; textFormat: Text.PlainText; wrapMode: Text.Wrap }
            DialogTextArea {
                id: messageField
                acceptButton: requestSend
                objectName: "requestMessageField"
                Layout.fillWidth: true
                placeholderText: L10n.tr.verificationMessage
                wrapMode: TextEdit.Wrap
            }
            MixedLengthLimiter { target: messageField; maxUnits: 192 }
        }
        footer: DialogButtons {
            Button { text: L10n.tr.cancel; flat: true; onClicked: requestDialog.close() }
            Button {
                id: requestSend
                objectName: "requestSend"
                text: L10n.tr.send
                flat: true
                font.bold: true
                onClicked: { requestDialog.close(); pageState.answerRequest(requestDialog.userId, true, messageField.text) }
            }
        }
    }
}
