import QtQuick
import Quillmere

// The quoted message at the top of a reply: who wrote it and one line of it,
// in a tinted box with a bar on its left. A tap jumps to the quoted message.
Rectangle {
    id: root
    objectName: "replyQuote"

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    readonly property bool isMine: root.bubble.isMine
    readonly property string name: root.bubble.replySenderName
    readonly property string snippet: root.bubble.replyText
    readonly property real maxWidth: root.bubble.innerMaxWidth

    readonly property color ink: isMine ? Theme.onPrimary : Theme.onSurface

    width: Math.min(Math.max(nameLabel.implicitWidth, snippetLabel.implicitWidth) + 18, maxWidth)
    height: quoteColumn.implicitHeight + 10
    radius: 6
    color: isMine ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.10)

    Rectangle {
        width: 3
        height: parent.height
        radius: 1.5
        color: root.isMine ? Theme.onPrimary : Theme.primary
    }
    Column {
        id: quoteColumn
        x: 10; y: 5
        width: root.width - 16
        spacing: 1
        Text {
            id: nameLabel
            objectName: "replyQuoteName"
            width: parent.width
            text: root.name !== "" ? root.name : L10n.tr.unknown
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: root.ink
        }
        Text {
            id: snippetLabel
            objectName: "replyQuoteSnippet"
            visible: root.snippet !== ""
            width: parent.width
            text: root.snippet
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: root.ink
            opacity: 0.8
        }
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: root.bubble.replyQuoteTapped(root.bubble.replyKey)
    }
}
