import QtQuick
import Quillmere

// A contact card: the card's avatar, nickname and shortened identifier; a tap
// opens the user's details.
Item {
    id: root
    objectName: "contactCard"

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    readonly property bool isMine: root.bubble.isMine
    // The card of the content: {userId, nickname, avatarUrl}
    readonly property var contact: root.bubble.contactCard ? root.bubble.contactCard : ({})
    readonly property real maxWidth: Math.min(220, root.bubble.innerMaxWidth)

    readonly property string userId: contact.userId !== undefined ? String(contact.userId) : ""
    readonly property string nickname: contact.nickname !== undefined ? String(contact.nickname) : ""
    readonly property color ink: isMine ? Theme.onPrimary : Theme.onSurface

    implicitWidth: Math.min(maxWidth, 40 + 10 + Math.max(nameLabel.implicitWidth, idLabel.implicitWidth))
    implicitHeight: 44
    width: implicitWidth
    height: implicitHeight

    GeneralAvatar {
        id: avatar
        anchors.verticalCenter: parent.verticalCenter
        radius: 20
        fontSize: 16
        avatarUrl: root.contact.avatarUrl !== undefined ? String(root.contact.avatarUrl) : ""
        identifier: root.userId
        name: root.nickname
        viewAvatar: false
    }
    Column {
        anchors.left: avatar.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            id: nameLabel
            objectName: "contactName"
            width: parent.width
            text: UiHelpers.shownName(root.nickname)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: root.ink
        }
        Text {
            id: idLabel
            objectName: "contactId"
            width: parent.width
            text: UiHelpers.middleEllipsis(root.userId)
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 12
            color: root.ink
            opacity: 0.65
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.userId !== ""
        cursorShape: Qt.PointingHandCursor
        onClicked: Navigation.push(root, Pages.UserDetailPage, { userId: root.userId, name: root.nickname })
    }
}
