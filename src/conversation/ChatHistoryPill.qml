import QtQuick
import QtQuick.Controls
import Quillmere

// Over the list in the historical view: how many messages came meanwhile and
// "Back to latest"; a tap returns to the latest messages.
Rectangle {
    id: root
    objectName: "historyPill"

    required property ConversationController chatState

    visible: chatState.pager.inHistoricalView
    width: pillRow.implicitWidth + 28
    height: 36
    radius: 20
    color: chatState.pager.newMessageCount > 0 ? Theme.primary : Qt.rgba(0, 0, 0, 0.54)
    border.width: Theme.isDark ? 1 : 0
    border.color: Qt.rgba(1, 1, 1, 0.18)

    Row {
        id: pillRow
        anchors.centerIn: parent
        spacing: 0
        Label {
            objectName: "pillCount"
            visible: text !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: root.chatState.pager.pillText
            font.pixelSize: 13
            color: "white"
        }
        Item { visible: root.chatState.pager.pillText !== ""; width: 6; height: 1 }
        IconImage {
            anchors.verticalCenter: parent.verticalCenter
            width: 14; height: 14
            sourceSize.width: 14; sourceSize.height: 14
            source: Icons.url("arrow_down")
            color: "white"
        }
        Item { width: 4; height: 1 }
        Label {
            objectName: "pillAction"
            anchors.verticalCenter: parent.verticalCenter
            text: root.chatState.pager.pillActionText
            font.pixelSize: 13
            color: "white"
        }
    }
    MouseArea {
        objectName: "pillArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.chatState.pager.backToLatest()
    }
}
