import QtQuick

// Stand-in for the chat screen: keeps what it was opened with.
Item {
    objectName: "chatStandIn"
    property string chatId
    property string title
    property string targetSenderId
    property string targetClientMessageId
}
