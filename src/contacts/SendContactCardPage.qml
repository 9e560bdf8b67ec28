import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "sendContactCardPage"

    property string chatId: ""
    property string convType: ""
    property string contactUserId: ""
    property string contactNickname: ""
    property string contactAvatarUrl: ""

    SendContactCardPageState {
        id: pageState
        objectName: "sendContactCardState"
        page: root
        chatId: root.chatId
        convType: root.convType
        contactUserId: root.contactUserId
        contactNickname: root.contactNickname
        contactAvatarUrl: root.contactAvatarUrl
    }

    background: Rectangle { color: Theme.pageBackground }

    header: ToolBar {
        background: Rectangle { color: Theme.appBarBackground }
        RowLayout {
            anchors.fill: parent
            ToolButton {
                icon.source: "qrc:/Quillmere/theme/icons/arrow_back.svg"
                icon.color: Theme.appBarIcon
                visible: root.StackView.index > 0
                onClicked: Navigation.pop(root)
            }
            Label {
                Layout.fillWidth: true
                leftPadding: 8
                text: pageState.contactMode ? L10n.tr.shareContact : L10n.tr.contactCard
                color: Theme.appBarForeground
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            ToolButton {
                objectName: "sendButton"
                visible: !pageState.sending
                enabled: pageState.selectedUserIds.length > 0
                icon.source: "qrc:/Quillmere/theme/icons/send.svg"
                icon.width: 20
                icon.height: 20
                text: L10n.tr.send + " (" + pageState.selectedUserIds.length + ")"
                onClicked: pageState.doSend()
            }
            BusyIndicator {
                visible: pageState.sending
                running: visible
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                Layout.rightMargin: 12
            }
        }
    }

    ContactSelectorWidget {
        anchors.fill: parent
        includeGroups: false
        initialUserIds: []
        onSelectionChanged: (userIds, groupIds) => pageState.setSelection(userIds)
    }
}
