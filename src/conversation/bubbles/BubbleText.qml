import QtQuick
import Quillmere

// The text of a message: cut at eight lines with an Expand link, the whole
// text after a tap on it. Text from the core is shown as plain text, or as the
// escaped styled text with anchors that the link helper makes of it. Below it
// the preview card of its first link, when the message has one.
Column {
    id: root
    objectName: "bubbleText"

    // The row of the slot this part is made in, kept once made: a part being
    // let go by its slot no longer has the slot as its parent.
    property BubbleBase bubble: (root.parent as BubbleSlot)?.bubble ?? null
    Component.onCompleted: root.bubble = root.bubble

    readonly property string text: root.bubble.text
    // The styled text with anchors (already escaped), or "" to show text plainly.
    readonly property string linkedText: root.bubble.linkedText
    readonly property color color: root.bubble.inkColor
    readonly property color linkColor: root.bubble.isMine ? Theme.onPrimary : Theme.primary
    readonly property real maxWidth: root.bubble.innerMaxWidth
    property bool expanded: false
    readonly property bool hasPreview: !!(root.bubble.content && root.bubble.content.link_preview
                                          && root.bubble.content.link_preview.url)

    // The link under a point of this item, or "".
    function linkAt(x, y) {
        const p = root.mapToItem(label, x, y)
        return label.linkAt(p.x, p.y)
    }

    // A reused row shows another message folded again, and so does an edited text.
    readonly property string messageKey: root.bubble.messageKey
    onMessageKeyChanged: root.expanded = false
    onTextChanged: root.expanded = false

    spacing: 4

    Text {
        id: label
        objectName: "bubbleTextLabel"
        width: Math.min(implicitWidth, root.maxWidth)
        text: root.linkedText !== "" ? root.linkedText : root.text
        textFormat: root.linkedText !== "" ? Text.StyledText : Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: root.expanded ? 100000 : 8
        elide: root.expanded ? Text.ElideNone : Text.ElideRight
        font.pixelSize: 16
        color: root.color
        linkColor: root.linkColor
        // The preview sits 6 below the text.
        bottomPadding: root.hasPreview && !toggle.visible ? 2 : 0
        onLinkActivated: (url) => root.bubble.linkActivated(url)
    }

    Text {
        id: toggle
        objectName: "expandLink"
        visible: label.truncated || root.expanded
        text: visible ? (root.expanded ? L10n.tr.collapse : L10n.tr.expand) : ""
        font.pixelSize: 14
        font.underline: true
        color: root.linkColor
        bottomPadding: root.hasPreview ? 2 : 0
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.expanded = !root.expanded
        }
    }

    BubbleSlot {
        objectName: "linkPreviewLoader"
        bubble: root.bubble
        active: root.hasPreview
        visible: active
        sourceComponent: BubbleLinkPreview {}
    }
}
