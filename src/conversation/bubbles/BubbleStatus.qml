import QtQuick
import QtQuick.Controls
import Quillmere

// The send status of one's own message: a small ring while it is sent, a red
// error mark (a tap opens the failed-send sheet) when it failed, else one
// tick, or two once it was delivered (a tap opens the message's details).
Item {
    id: root
    objectName: "bubbleStatus"

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    readonly property bool sending: root.bubble.isSending
    readonly property bool failed: root.bubble.isFailed
    readonly property bool delivered: root.bubble.delivered
    // "sending", "failed", "delivered" or "sent": what the user sees.
    readonly property string shown: sending ? "sending" : failed ? "failed" : delivered ? "delivered" : "sent"

    implicitWidth: 16
    implicitHeight: 16

    // Made only while the message is on its way: most rows never need it, and
    // a ring switched off would fade out in an animation of its own.
    Loader {
        anchors.centerIn: parent
        active: root.sending
        sourceComponent: BusyIndicator {
            objectName: "sendingRing"
            running: true
            width: 18; height: 18
            padding: 0
        }
    }
    // The ticks, or the error mark.
    AppIcon {
        id: mark
        objectName: root.failed ? "failedIcon" : "statusTick"
        anchors.centerIn: parent
        visible: !root.sending
        name: root.failed ? "error_outline" : root.delivered ? "done_all" : "check"
        size: root.failed ? 18 : 16
        color: root.failed ? Theme.error : Theme.secondaryText
        TapHandler {
            margin: root.failed ? 4 : 0
            onTapped: root.bubble.sheetRequested(root.failed ? "failed" : "detail", root.bubble.messageKey)
        }
        // The error mark's pointer and tip, made only for a failed message.
        Loader {
            anchors.fill: parent
            active: root.failed
            sourceComponent: Item {
                HoverHandler {
                    id: failedHover
                    cursorShape: Qt.PointingHandCursor
                }
                AppToolTip {
                    objectName: "failedToolTip"
                    pointerOver: failedHover.hovered
                    text: L10n.tr.messageSendFailed
                }
            }
        }
    }
}
