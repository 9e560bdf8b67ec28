pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The pending requests to join a group: one card per request with Ignore,
// Reject and Approve.
Page {
    id: root
    objectName: "groupJoinRequestsPage"

    property string localGroupId: ""

    GroupJoinRequestsPageState {
        id: pageState
        objectName: "joinRequestsState"
        page: root
        localGroupId: root.localGroupId
    }
    Component.onCompleted: pageState.start()

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: requestList
        page: root
        title: L10n.tr.pendingRequestsTitle
        IconButton {
            objectName: "refreshButton"
            icon.source: Icons.url("refresh")
            onClicked: pageState.reload()
            AppToolTip {
                objectName: "refreshButtonToolTip"
                text: L10n.tr.refresh
            }
        }
    }

    BusyIndicator { anchors.centerIn: parent; visible: pageState.loading; running: visible }

    ColumnLayout {
        objectName: "noRequestsView"
        anchors.centerIn: parent
        visible: !pageState.loading && pageState.requests.length === 0
        AppIcon { Layout.alignment: Qt.AlignHCenter; name: "mail"; size: 48 }
        Label { text: L10n.tr.noPendingRequests; color: Theme.secondaryText }
    }

    ListView {
        id: requestList
        objectName: "requestList"
        anchors.fill: parent
        anchors.margins: 12
        visible: !pageState.loading && pageState.requests.length > 0
        spacing: 8
        model: pageState.requests
        clip: true
        onContentYChanged: if (contentY < -80 && dragging) pageState.reload()
        delegate: Rectangle {
            id: card
            objectName: "requestCard"
            required property var modelData
            width: ListView.view.width
            implicitHeight: cardColumn.implicitHeight + 24
            radius: 12
            color: Theme.cardColor
            ColumnLayout {
                id: cardColumn
                anchors.fill: parent
                anchors.margins: 12
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    GeneralAvatar {
                        id: requesterAvatar
                        radius: 22
                        identifier: card.modelData.requesterId
                        name: card.modelData.displayName
                        // The avatar's tap handler is a property, set from here.
                        Component.onCompleted: requesterAvatar.onTap = function() {
                            pageState.openRequester(card.modelData.requesterId, card.modelData.displayName)
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { objectName: "requesterName"; Layout.fillWidth: true; text: card.modelData.displayName; textFormat: Text.PlainText; elide: Text.ElideRight; font.weight: Font.DemiBold; color: Theme.mainText }
                        Label { objectName: "requesterId"; visible: card.modelData.requesterId !== ""; text: card.modelData.shortId; font.pixelSize: 12; color: Theme.secondaryText }
                    }
                    Label { objectName: "requestTime"; visible: text !== ""; text: card.modelData.timeText; font.pixelSize: 12; color: Theme.secondaryText }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Button {
                        objectName: "ignoreButton"
                        flat: true
                        enabled: !card.modelData.inFlight
                        text: L10n.tr.ignore
                        onClicked: pageState.ignoreRequest(card.modelData.requestId)
                    }
                    Item { Layout.fillWidth: true }
                    OutlinedButton {
                        objectName: "rejectButton"
                        enabled: !card.modelData.inFlight
                        text: L10n.tr.reject
                        onClicked: pageState.rejectRequest(card.modelData.requestId)
                    }
                    RaisedButton {
                        objectName: "approveButton"
                        enabled: !card.modelData.inFlight
                        text: L10n.tr.approve
                        onClicked: pageState.approveRequest(card.modelData.requestId)
                    }
                }
            }
        }
    }
}
