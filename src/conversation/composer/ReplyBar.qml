import QtQuick
import QtQuick.Controls
import Quillmere

// Above the composer while a reply is being written: whom it answers and the
// quote or a snippet of the message; the close button (or Escape) drops it.
Rectangle {
    id: root
    objectName: "replyBar"

    required property ConversationController chatState
    readonly property ChatComposer composer: chatState.composer

    visible: composer.hasReply
    height: visible ? 48 + 12 : 0
    color: Theme.surface

    Rectangle { width: parent.width; height: Theme.dividerThickness; color: Theme.divider }
    Rectangle { y: parent.height - height; width: parent.width; height: Theme.dividerThickness; color: Theme.divider }

    Rectangle {
        id: accent
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 3; height: 36
        radius: 1.5
        color: Theme.primary
    }
    Column {
        anchors.left: accent.right
        anchors.leftMargin: 8
        anchors.right: closeButton.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Label {
            objectName: "replyBarName"
            width: parent.width
            text: FixedTexts.replyToPrefix + root.composer.replySenderName
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.primary
        }
        Label {
            objectName: "replyBarText"
            width: parent.width
            text: root.composer.replyText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    }
    ToolButton {
        id: closeButton
        objectName: "replyBarClose"
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        icon.source: Icons.url("close")
        icon.width: 18
        icon.height: 18
        icon.color: Theme.secondaryText
        onClicked: root.chatState.cancelReply()
        AppToolTip {
            objectName: "replyBarCloseToolTip"
            text: L10n.tr.cancel
        }
    }
}
