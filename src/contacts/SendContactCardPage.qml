pragma ComponentBehavior: Bound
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

    header: PageHeader {
        flickable: selectorWidget.list
        page: root
        title: pageState.contactMode ? L10n.tr.shareContact : L10n.tr.contactCard
        IconButton {
            objectName: "sendButton"
            visible: !pageState.sending
            enabled: pageState.selectedUserIds.length > 0
            icon.source: Icons.url("send")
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

    ContactSelectorWidget {
        id: selectorWidget
        anchors.fill: parent
        includeGroups: false
        initialUserIds: []
        onSelectionChanged: (userIds, groupIds) => pageState.setSelection(userIds)
    }
}
