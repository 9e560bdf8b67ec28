import QtQuick
import Quillmere

// The text of a message: cut at eight lines with an Expand link, the whole
// text after a tap on it. Text from the core is shown as plain text, or as the
// escaped styled text with anchors that the link helper makes of it.
Column {
    id: root
    objectName: "bubbleText"

    property string text
    // The styled text with anchors (already escaped), or "" to show text plainly.
    property string linkedText
    property color color: Theme.onSurface
    property color linkColor: Theme.primary
    property real maxWidth: 300
    property bool expanded: false

    // The link under a point of this item, or "".
    function linkAt(x, y) {
        const p = mapToItem(label, x, y)
        return label.linkAt(p.x, p.y)
    }

    signal linkActivated(string url)

    // A reused row shows another message folded again.
    onTextChanged: expanded = false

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
        onLinkActivated: (url) => root.linkActivated(url)
    }

    Text {
        id: toggle
        objectName: "expandLink"
        visible: label.truncated || root.expanded
        text: root.expanded ? L10n.tr.collapse : L10n.tr.expand
        font.pixelSize: 14
        font.underline: true
        color: root.linkColor
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.expanded = !root.expanded
        }
    }
}
