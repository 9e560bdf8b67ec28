import QtQuick
import Quillmere

// The poll card of a poll message in a row.
PollCard {
    id: root

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    message: root.bubble.message
    width: root.bubble.boxMaxWidth
}
