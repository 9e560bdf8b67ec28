pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The user's own applications to join groups with their status; a swipe or
// a selection deletes them.
Page {
    id: root
    objectName: "myGroupApplicationsPage"

    MyGroupApplicationsPageState {
        id: pageState
        objectName: "myApplicationsState"
        page: root
    }
    Component.onCompleted: pageState.start()

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: applicationList
        page: root
        title: pageState.selectionMode ? pageState.selectedCount + " / " + pageState.count
                                       : L10n.tr.myGroupApplications
        IconButton {
            objectName: "endSelectionButton"
            visible: pageState.selectionMode
            icon.source: Icons.url("close")
            onClicked: pageState.endSelection()
        }
        IconButton {
            objectName: "selectAllButton"
            visible: pageState.selectionMode
            text: pageState.allSelected ? L10n.tr.deselectAll : L10n.tr.selectAll
            onClicked: pageState.selectAll()
        }
        IconButton {
            objectName: "batchDeleteButton"
            visible: pageState.selectionMode
            enabled: pageState.selectedCount > 0
            text: L10n.tr.delete_
            textColour: Theme.error
            onClicked: pageState.batchDelete()
        }
    }

    BusyIndicator { anchors.centerIn: parent; visible: pageState.loading; running: visible }

    ColumnLayout {
        objectName: "noApplicationsView"
        anchors.centerIn: parent
        visible: !pageState.loading && pageState.count === 0
        AppIcon { Layout.alignment: Qt.AlignHCenter; name: "mail"; size: 48 }
        Label { text: L10n.tr.noApplications; color: Theme.secondaryText }
    }

    ListView {
        id: applicationList
        objectName: "applicationList"
        anchors.fill: parent
        anchors.margins: 12
        visible: !pageState.loading && pageState.count > 0
        spacing: 8
        model: pageState.applications
        clip: true
        onContentYChanged: if (contentY < -80 && dragging) pageState.reload()
        delegate: SwipeDelegate {
            id: card
            objectName: "applicationCard"
            required property var modelData
            width: ListView.view.width
            swipe.enabled: !pageState.selectionMode
            swipe.right: Rectangle {
                width: parent.width
                height: parent.height
                radius: 12
                color: Theme.error
                AppIcon { anchors.right: parent.right; anchors.rightMargin: 20; anchors.verticalCenter: parent.verticalCenter; name: "delete"; color: Theme.onError }
            }
            swipe.onCompleted: pageState.deleteApplication(modelData.localGroupId)
            onClicked: if (pageState.selectionMode) pageState.toggle(modelData.localGroupId)
            onPressAndHold: if (!pageState.selectionMode) pageState.enterSelection(modelData.localGroupId)
            background: Rectangle {
                radius: 12
                color: card.modelData.selected ? Theme.listRowSelectedBackground : Theme.cardColor
            }
            contentItem: RowLayout {
                spacing: 12
                AppCheckBox {
                    visible: pageState.selectionMode
                    checked: card.modelData.selected
                    onToggled: pageState.toggle(card.modelData.localGroupId)
                }
                GeneralAvatar {
                    radius: 22
                    isGroup: true
                    identifier: card.modelData.localGroupId
                    name: card.modelData.groupName
                    viewAvatar: false
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label { Layout.fillWidth: true; text: card.modelData.groupName; textFormat: Text.PlainText; elide: Text.ElideRight; font.bold: true; color: Theme.mainText }
                    Label { visible: text !== ""; text: card.modelData.timeText; font.pixelSize: 12; color: Theme.secondaryText }
                }
                AppIcon {
                    name: card.modelData.status === "approved" ? "check_circle"
                          : card.modelData.status === "rejected" ? "close" : "pending_actions"
                    size: 18
                    color: card.modelData.status === "approved" ? "#2E7D32"
                           : card.modelData.status === "rejected" ? Theme.error : "#F57C00"
                }
                Label {
                    objectName: "applicationStatus"
                    text: card.modelData.status === "approved" ? L10n.tr.approved
                          : card.modelData.status === "rejected" ? L10n.tr.rejected : L10n.tr.pending
                    color: Theme.secondaryText
                }
            }
        }
    }
}
