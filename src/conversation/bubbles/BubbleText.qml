import QtQuick
import Quillmere

// The text of a message: cut at eight lines with an Expand link, the whole
// text after a tap on it. Text from the core is shown as plain text, or as the
// escaped styled text with anchors that the link helper makes of it. Below it
// the preview card of its first link, when the message has one. The Expand
// link and the card are made only for a message that shows them.
Item {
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

    // Cut at eight lines, or unfolded: the Expand or Collapse link shows.
    readonly property bool folds: label.truncated || root.expanded
    width: extras.active ? Math.max(label.width, extras.width) : label.width
    height: extras.active ? label.height + 4 + extras.height : label.height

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
        bottomPadding: root.hasPreview && !root.folds ? 2 : 0
        onLinkActivated: (url) => root.bubble.linkActivated(url)
    }

    // The link and the card below, made only for a message that shows one.
    BubbleTextSlot {
        id: extras
        y: label.height + 4
        active: root.folds || root.hasPreview
        bubble: root.bubble
        folds: root.folds
        expanded: root.expanded
        hasPreview: root.hasPreview
        linkColor: root.linkColor
        onToggled: root.expanded = !root.expanded
        sourceComponent: BubbleTextExtras {}
    }
}
