import QtQuick
import QtQuick.Controls
import Quillmere

// The send status of one's own message: a small ring while it is sent, a red
// error mark (a tap opens the failed-send sheet) when it failed, else one
// tick, or two once it was delivered (a tap opens the message's details).
Item {
    id: root
    objectName: "bubbleStatus"

    property bool sending: false
    property bool failed: false
    property bool delivered: false
    // "sending", "failed", "delivered" or "sent": what the user sees.
    readonly property string shown: sending ? "sending" : failed ? "failed" : delivered ? "delivered" : "sent"

    // "failed" from the error mark, "detail" from the ticks.
    signal sheetRequested(string sheet)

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
    AppIcon {
        objectName: "statusTick"
        anchors.centerIn: parent
        visible: !root.sending && !root.failed
        name: root.delivered ? "done_all" : "check"
        size: 16
        color: Theme.secondaryText
        TapHandler { onTapped: root.sheetRequested("detail") }
    }
    AppIcon {
        objectName: "failedIcon"
        anchors.centerIn: parent
        visible: root.failed && !root.sending
        name: "error_outline"
        size: 18
        color: Theme.error
        MouseArea {
            anchors.fill: parent
            anchors.margins: -4
            cursorShape: Qt.PointingHandCursor
            onClicked: root.sheetRequested("failed")
        }
        ToolTip.visible: failedHover.hovered
        ToolTip.text: L10n.tr.messageSendFailed
        HoverHandler { id: failedHover }
    }
}
