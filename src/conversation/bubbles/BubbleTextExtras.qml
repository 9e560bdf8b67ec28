import QtQuick
import Quillmere

// What a text message may show below its text: the Expand (or Collapse) link
// of a text cut at eight lines and the preview card of its first link, 4 apart.
Column {
    id: root

    // The slot this is made in, kept once made: an item being let go by its
    // slot no longer has the slot as its parent.
    property BubbleTextSlot owner: (root.parent as BubbleTextSlot) ?? null
    Component.onCompleted: root.owner = root.owner

    spacing: 4

    Text {
        id: toggle
        objectName: "expandLink"
        visible: root.owner.folds
        text: visible ? (root.owner.expanded ? L10n.tr.collapse : L10n.tr.expand) : ""
        font.pixelSize: 14
        font.underline: true
        color: root.owner.linkColor
        bottomPadding: root.owner.hasPreview ? 2 : 0
        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: root.owner.toggled()
        }
    }

    BubbleSlot {
        objectName: "linkPreviewLoader"
        bubble: root.owner.bubble
        active: root.owner.hasPreview
        visible: active
        sourceComponent: BubbleLinkPreview {}
    }
}
