import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The preview of a group invitation from a link or a scanned code, with the
// button that applies to join.
Page {
    id: root
    objectName: "joinGroupPreviewPage"

    property string linkText: ""

    JoinGroupPreviewPageState {
        id: pageState
        objectName: "joinPreviewState"
        page: root
        linkText: root.linkText
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: flick
        page: root
        title: L10n.tr.joinGroup
    }

    Label {
        objectName: "invalidInvitation"
        anchors.centerIn: parent
        visible: !pageState.valid
        text: L10n.tr.invalidQrCode
        color: Theme.secondaryText
        font.pixelSize: 16
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: pageState.valid
        contentHeight: Math.max(height, content.implicitHeight + 48)
        ColumnLayout {
            id: content
            width: Math.min(parent.width - 48, 420)
            x: (parent.width - width) / 2
            y: Math.max(24, (root.height - implicitHeight) / 2 - 40)
            spacing: 16
            GeneralAvatar {
                objectName: "previewAvatar"
                Layout.alignment: Qt.AlignHCenter
                radius: 48
                fontSize: 40
                isGroup: true
                avatarUrl: pageState.groupAvatar
                identifier: pageState.groupId
                name: pageState.groupName
                viewAvatar: false
            }
            Label {
                objectName: "previewGroupName"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: pageState.groupName
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 22
                font.bold: true
                color: Theme.mainText
            }
            Rectangle {
                objectName: "linkTypeBadge"
                Layout.alignment: Qt.AlignHCenter
                readonly property color tint: pageState.approval ? "#F57C00" : "#2E7D32"
                implicitWidth: badgeText.implicitWidth + 20
                implicitHeight: badgeText.implicitHeight + 8
                radius: height / 2
                color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
                Label {
                    id: badgeText
                    objectName: "linkTypeBadgeText"
                    anchors.centerIn: parent
                    text: pageState.approval ? L10n.tr.adminApprovalRequired : L10n.tr.openToJoin
                    color: parent.tint
                    font.pixelSize: 13
                }
            }
            RaisedButton {
                objectName: "joinButton"
                visible: !pageState.done
                enabled: !pageState.joining
                Layout.fillWidth: true
                Layout.topMargin: 8
                icon.source: pageState.joining ? ""
                             : pageState.approval ? Icons.url("send")
                                                  : Icons.url("group_add")
                text: pageState.joining ? L10n.tr.processing
                      : pageState.approval ? L10n.tr.applyToJoin : L10n.tr.joinGroup
                onClicked: pageState.joinGroup()
                BusyIndicator {
                    visible: pageState.joining
                    running: visible
                    width: 20; height: 20
                    anchors.verticalCenter: parent.verticalCenter
                    x: 12
                }
            }
            Label {
                visible: !pageState.done && pageState.approval
                Layout.alignment: Qt.AlignHCenter
                text: L10n.tr.requiresAdminApprovalToJoin
                color: Theme.secondaryText
                font.pixelSize: 12
            }
            ColumnLayout {
                objectName: "doneView"
                visible: pageState.done
                Layout.fillWidth: true
                spacing: 8
                AppIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: pageState.decision === "rejected" ? "block"
                        : pageState.approval && pageState.decision === "" ? "pending_actions" : "check_circle"
                    size: 48
                    color: pageState.decision === "rejected" ? Theme.error
                        : pageState.approval && pageState.decision === "" ? "#F57C00" : "#2E7D32"
                }
                Label {
                    objectName: "doneText"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: pageState.decision === "approved" ? L10n.tr.groupJoinRequestApproved
                        : pageState.decision === "rejected" ? L10n.tr.groupJoinRequestRejected
                        : pageState.approval ? L10n.tr.applicationSubmittedAwaitingAdminApproval
                                             : L10n.tr.applicationSentAwaitingMemberResponse
                    color: Theme.mainText
                }
                Label {
                    visible: pageState.approval && pageState.decision === ""
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.tr.adminApprovalRequired
                    color: Theme.secondaryText
                }
                OutlinedButton {
                    objectName: "backToHomeButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    Layout.preferredWidth: Math.max(implicitWidth, 160)
                    text: L10n.tr.backToHome
                    outlineColour: Theme.primary
                    onClicked: pageState.backToHome()
                }
            }
        }
    }
}
