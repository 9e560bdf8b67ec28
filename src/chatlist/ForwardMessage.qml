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
                text: L10n.tr.forwardMessage
                color: Theme.appBarForeground
                font.pixelSize: 18
                font.weight: Font.DemiBold
            }
            ToolButton {
                objectName: "sendButton"
                visible: !pageState.sending
                enabled: pageState.targetCount > 0
                icon.source: "qrc:/Quillmere/theme/icons/forward.svg"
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
    }

    ContactSelectorWidget {
        anchors.fill: parent
        includeGroups: true
        initialUserIds: []
        onSelectionChanged: (userIds, groupIds) => pageState.setSelection(userIds, groupIds)
    }
}
