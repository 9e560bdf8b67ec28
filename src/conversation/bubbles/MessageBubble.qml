import QtQuick
import QtQuick.Controls
import Quillmere

// One row of the conversation list: the user's own messages on the right in
// the primary colour, the others' on the left; in a group the sender's avatar
// and name. The box holds the reply quote, the content of its kind and the
// reactions; below it the time and the edited tag, and beside it the send
// status of one's own messages. A system message is a centred line.
// The row only reports what the user does; the list passes it on to the state.
// Every part a row may lack is made in a slot only while the row shows it.
BubbleBase {
    id: bubble
    objectName: "messageBubble"

    function requestMenu(x, y, tapped) {
        const p = pointer.mapToItem(bubble, x, y)
        bubble.menuRequested(bubble.messageKey, bubble.kind, tapped, p.x, p.y)
    }

    // A reused row shows another message folded again, and so does an edited text.
    onMessageKeyChanged: textPart.expanded = false
    onTextChanged: textPart.expanded = false

    implicitHeight: bubble.isSystem ? rowSlot.implicitHeight + 16
                  : bubble.rowCovered ? rowSlot.implicitHeight + 10
                  : column.implicitHeight + 10

    // The jump tint.
    Rectangle {
        objectName: "highlightTint"
        anchors.fill: parent
        visible: bubble.highlighted && !bubble.isSystem && !bubble.rowCovered
        color: Qt.rgba(1.0, 0.925, 0.702, 0.6)
    }

    // A system message's centred line, or the cover that is the whole row of
    // another user's unread burn message that is no picture or video.
    BubbleSlot {
        id: rowSlot
        objectName: "burnRowLoader"
        bubble: bubble
        active: bubble.isSystem || bubble.rowCovered
        visible: active
        x: bubble.isSystem ? (bubble.width - width) / 2 : 0
        y: bubble.isSystem ? 8 : 5
        width: bubble.isSystem ? Math.min(bubble.width - 48, 520) : bubble.width
        sourceComponent: bubble.isSystem ? systemLinePart : burnCoverPart
    }

    BubbleSlot {
        bubble: bubble
        active: bubble.isGroupChat && !bubble.isSystem && !bubble.rowCovered
        y: column.y + (senderSlot.active ? senderSlot.height + column.spacing - 1 : 0)
        x: bubble.isMine ? bubble.width - 12 - 36 : 12 + bubble.leadingInset
        sourceComponent: avatarPart
    }

    Column {
        id: column
        visible: !bubble.isSystem && !bubble.rowCovered
        y: 5
        x: bubble.isMine ? bubble.width - 12 - bubble.avatarSpace - width
                         : 12 + bubble.leadingInset + bubble.avatarSpace
        spacing: 3

        BubbleSlot {
            id: senderSlot
            bubble: bubble
            active: bubble.showSender && !bubble.isMine && bubble.senderName !== ""
            visible: active
            sourceComponent: senderNamePart
        }

        // Placed by x, not by an anchor that comes and goes: a row reused for a
        // message of the other side would keep its old place.
        Row {
            objectName: "bubbleLine"
            x: bubble.isMine ? parent.width - width : 0
            spacing: 6

            // Own messages: the failed icon or the send status, left of the box.
            // Once made it stays, hidden while a reused row shows another's
            // message, so that the rows of a conversation do not make it anew.
            BubbleSlot {
                id: statusSlot
                bubble: bubble
                active: bubble.isMine || statusSlot.item !== null
                visible: bubble.isMine
                width: 18; height: 18
                anchors.bottom: box.bottom
                sourceComponent: statusPart
            }

            Rectangle {
                id: box
                objectName: "bubbleBox"
                width: boxColumn.width + (bubble.frameless ? 0 : 2 * bubble.padding)
                height: boxColumn.height + (bubble.frameless ? 0 : 2 * 9)
                radius: 16
                color: bubble.boxColor

                // Tap, long press and secondary click; the content's own links,
                // quote and chips sit above it and take their clicks first.
                MouseArea {
                    id: pointer
                    objectName: "bubblePointer"
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    enabled: !bubble.placeholder
                    // A secondary click or a long press on any kind; a plain tap on a text.
                    // A tap on a burn message (not a video) starts its burn, and opens no menu.
                    onClicked: (mouse) => {
                        // Multi-select: a tap on the box ticks the row; no menu.
                        if (bubble.selecting) {
                            if (mouse.button === Qt.LeftButton)
                                bubble.selectToggled(bubble.messageKey)
                            return
                        }
                        if (mouse.button === Qt.RightButton) {
                            bubble.requestMenu(mouse.x, mouse.y, false)
                            return
                        }
                        if (bubble.mediaCovered)
                            return
                        if (bubble.burnTtl > 0 && bubble.kind !== MessageKind.Video)
                            bubble.burnTapped(bubble.messageKey)
                        if (bubble.kind === MessageKind.Text && bubble.burnTtl === 0)
                            bubble.requestMenu(mouse.x, mouse.y, true)
                    }
                    onPressAndHold: (mouse) => { if (!bubble.selecting) bubble.requestMenu(mouse.x, mouse.y, false) }
                    // In multi-select the second tap ticks the row again.
                    onDoubleClicked: (mouse) => {
                        if (mouse.button !== Qt.LeftButton)
                            return
                        if (bubble.selecting)
                            bubble.selectToggled(bubble.messageKey)
                        else
                            bubble.sheetRequested("text", bubble.messageKey)
                    }
                }

                Column {
                    id: boxColumn
                    x: bubble.frameless ? 0 : bubble.padding
                    y: bubble.frameless ? 0 : 9
                    spacing: 6

                    BubbleSlot {
                        objectName: "replyQuoteLoader"
                        bubble: bubble
                        active: bubble.hasReply && !bubble.placeholder
                        visible: active
                        sourceComponent: replyQuotePart
                    }

                    BubbleSlot {
                        objectName: "contentLoader"
                        bubble: bubble
                        active: !bubble.isSystem && !bubble.rowCovered && !bubble.showsText
                        visible: active
                        sourceComponent: {
                            if (bubble.placeholder)
                                return recalledContentPart
                            switch (bubble.kind) {
                            case MessageKind.File: return fileContentPart
                            case MessageKind.ContactCard: return contactContentPart
                            case MessageKind.Poll: return pollContentPart
                            case MessageKind.Voice: return voiceContentPart
                            case MessageKind.Image: return imageContentPart
                            case MessageKind.Video: return videoContentPart
                            default: return null
                            }
                        }
                    }

                    // The text of a text message (and of a kind this version does
                    // not know), part of the row itself since most rows are texts.
                    ExpandableText {
                        id: textPart
                        bubble: bubble
                        visible: bubble.showsText
                    }

                    BubbleSlot {
                        objectName: "burnCountdownLoader"
                        bubble: bubble
                        active: !bubble.placeholder && !!bubble.burn && !!bubble.burn.countdown
                        visible: active
                        x: bubble.frameless ? 6 : 0
                        sourceComponent: countdownPart
                    }

                    BubbleSlot {
                        objectName: "reactionsLoader"
                        bubble: bubble
                        active: !bubble.placeholder && !!bubble.reactions && bubble.reactions.length > 0
                        visible: active
                        sourceComponent: reactionsPart
                    }
                }
            }
        }

        // The time and the edited tag, under the box's outer edge.
        Row {
            objectName: "timeLine"
            x: bubble.isMine ? parent.width - width : 0
            spacing: 6
            Text {
                objectName: "timeLabel"
                visible: bubble.timeText !== ""
                text: bubble.timeText
                TapHandler { onTapped: bubble.sheetRequested("detail", bubble.messageKey) }
                font.pixelSize: 11
                color: Theme.secondaryText
            }
            Text {
                objectName: "editedTag"
                visible: bubble.isEdited && !bubble.placeholder
                text: visible ? L10n.tr.edited : ""
                font.pixelSize: 11
                font.italic: true
                color: Theme.secondaryText
            }
        }
    }

    // Multi-select: a checkbox at the row's start, and a tap anywhere on the
    // row ticks it. It lies under the row's parts: the reply quote, the
    // reaction chips and the other controls of the box keep their taps.
    BubbleSlot {
        anchors.fill: parent
        z: -1
        bubble: bubble
        // A recalled or burned row is no message to forward or tick.
        active: bubble.selecting && !bubble.isSystem && !bubble.placeholder
        sourceComponent: selectionPart
    }

    // The parts; each reads the row through its slot.
    Component { id: systemLinePart; BubbleSystemLine {} }
    Component { id: burnCoverPart; BubbleBurnCover {} }
    Component { id: avatarPart; BubbleAvatar {} }
    Component { id: senderNamePart; BubbleSenderName {} }
    Component { id: statusPart; BubbleStatus {} }
    Component { id: replyQuotePart; BubbleReplyQuote {} }
    Component { id: countdownPart; BurnCountdownLabel {} }
    Component { id: reactionsPart; BubbleReactions {} }
    Component { id: selectionPart; BubbleSelection {} }
    Component { id: recalledContentPart; BubblePlaceholder {} }
    Component { id: fileContentPart; BubbleFileCard {} }
    Component { id: contactContentPart; BubbleContactCard {} }
    Component { id: imageContentPart; BubbleImageContent {} }
    Component { id: videoContentPart; BubbleVideoContent {} }
    Component { id: pollContentPart; BubblePollContent {} }
    Component { id: voiceContentPart; AssetVoiceWidget {} }
}
