pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "createGroupChatPage"
    // The name is what the user types first; Enter in it creates the group.
    StackView.onActivated: nameField.forceActiveFocus()

    property var initialMemberIds: []

    CreateChatPageState {
        id: pageState
        objectName: "createGroupChatState"
        page: root
        initialMemberIds: root.initialMemberIds
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: selectorWidget.list
        page: root
        title: L10n.tr.createChat
        IconButton {
            objectName: "createButton"
            visible: !pageState.creating
            enabled: pageState.canCreate
            text: L10n.tr.create
            font: Theme.labelLarge
            onClicked: pageState.createChat(nameField.text, descriptionField.text)
        }
        BusyIndicator {
            visible: pageState.creating
            running: visible
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            Layout.rightMargin: 12
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Label {
            Layout.leftMargin: 16
            Layout.topMargin: 12
            text: L10n.tr.groupName
            color: Theme.secondaryText
            font.pixelSize: 12
        }
        AppTextField {
            id: nameField
            objectName: "groupNameField"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            rightPadding: nameClear.visible ? nameClear.width + 4 : Theme.textFieldPaddingHorizontal
            placeholderText: L10n.tr.enterGroupNameRequired
            MixedLengthLimiter { target: nameField; maxUnits: 48 }
            onAccepted: if (pageState.canCreate && !pageState.creating)
                            pageState.createChat(nameField.text, descriptionField.text)
            ToolButton {
                id: nameClear
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: nameField.text.length > 0
                icon.source: Icons.url("close")
                icon.width: 18
                icon.height: 18
                icon.color: Theme.onSurfaceVariant
                onClicked: nameField.clear()
            }
        }

        Label {
            Layout.leftMargin: 16
            Layout.topMargin: 12
            text: L10n.tr.addGroupDescriptionOptional
            color: Theme.secondaryText
            font.pixelSize: 12
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.preferredHeight: Math.min(descriptionField.implicitHeight,
                                             descriptionField.font.pixelSize * 1.4 * 3 + 16)
            TextArea {
                id: descriptionField
                objectName: "groupDescriptionField"
                wrapMode: TextEdit.Wrap
                rightPadding: descriptionClear.visible ? descriptionClear.width + 4 : 8
                placeholderText: L10n.tr.describeTheGroupPurpose
                MixedLengthLimiter { target: descriptionField; maxUnits: 768 }
                ToolButton {
                    id: descriptionClear
                    anchors.right: parent.right
                    anchors.top: parent.top
                    visible: descriptionField.text.length > 0
                    icon.source: Icons.url("close")
                    icon.width: 18
                    icon.height: 18
                    icon.color: Theme.onSurfaceVariant
                    onClicked: descriptionField.clear()
                }
            }
        }

        ContactSelectorWidget {
            id: selectorWidget
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.topMargin: 8
            includeGroups: false
            initialUserIds: []
            onSelectionChanged: (userIds, groupIds) => pageState.setSelection(userIds)
        }
    }
}
