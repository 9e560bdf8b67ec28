import QtQuick
import Quillmere

// A message's text in its bubble: cut at eight lines with an Expand link below it, the whole
// text with a Collapse link once the link is tapped; a text that fits shows alone. Plain text,
// or the escaped styled text with anchors that the link helper makes of it. Below it the
// preview card of the message's first link, when it has one.
// Whether the text is unfolded (expanded) is this view's own state: it starts folded, and
// its bubble folds it again for a reused row or an edited text.
Item {
    id: root
    objectName: "bubbleText"

    // The bubble whose text this is (its text, side, colours and preview).
    required property BubbleBase bubble
    property bool expanded: false

    readonly property bool isMine: root.bubble.isMine
    readonly property bool hasPreview: !!(root.bubble.linkPreview && root.bubble.linkPreview.url)
    readonly property color linkColor: root.isMine ? Theme.onPrimary : Theme.primary
    // Cut at eight lines, or unfolded: the Expand or Collapse link shows.
    readonly property bool folds: textLabel.truncated || root.expanded
    // The text is as wide as its widest line, measured apart from the label: a wrapping
    // Text's implicitWidth is all its lines end to end, and it changes with the width it is
    // given (a binding of the width to it loops as the window narrows).
    readonly property font textFont: Qt.font({ pixelSize: 16 })
    readonly property real widestLine: root.bubble.text === "" ? 0
        : BubbleMetrics.widestLine(root.bubble.text, root.textFont)

    // Implicit, not bound to width: a row the list reuses for another message kept the bound
    // width of the message before (and its box the width of that column).
    implicitWidth: textExtras.active ? Math.max(textLabel.width, textExtras.width) : textLabel.width
    implicitHeight: textExtras.active ? textLabel.height + 4 + textExtras.height : textLabel.height

    Text {
        id: textLabel
        objectName: "bubbleTextLabel"
        width: root.bubble.showsText ? Math.min(root.widestLine, root.bubble.innerMaxWidth) : 0
        text: !root.bubble.showsText ? "" : root.bubble.linkedText !== "" ? root.bubble.linkedText : root.bubble.text
        textFormat: root.bubble.linkedText !== "" ? Text.StyledText : Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: root.expanded ? 100000 : 8
        elide: root.expanded ? Text.ElideNone : Text.ElideRight
        font: root.textFont
        color: root.bubble.inkColor
        linkColor: root.linkColor
        // The preview sits 6 below the text.
        bottomPadding: root.hasPreview && !root.folds ? 2 : 0
        onLinkActivated: (url) => root.bubble.linkActivated(url)
    }

    // The link and the card below, made only for a message that shows one.
    BubbleTextSlot {
        id: textExtras
        y: textLabel.height + 4
        active: root.bubble.showsText && (root.folds || root.hasPreview)
        bubble: root.bubble
        folds: root.folds
        expanded: root.expanded
        hasPreview: root.hasPreview
        linkColor: root.linkColor
        onToggled: root.expanded = !root.expanded
        sourceComponent: BubbleTextExtras {}
    }
}
