pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "forwardMessagesPage"

    // Message values to forward.
    property var messages: []

    ForwardMessageState {
        id: pageState
        objectName: "forwardMessagesState"
        page: root
        messages: root.messages
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: selectorWidget.list
        page: root
        title: L10n.tr.forwardMessage
        IconButton {
            objectName: "sendButton"
            visible: !pageState.sending
            enabled: pageState.targetCount > 0
            icon.source: Icons.url("forward")
            icon.width: 20
            icon.height: 20
            text: L10n.tr.send + " (" + pageState.targetCount + ")"
            onClicked: pageState.doForward()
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
        includeGroups: true
        initialUserIds: []
        onSelectionChanged: (userIds, groupIds) => pageState.setSelection(userIds, groupIds)
    }
}
