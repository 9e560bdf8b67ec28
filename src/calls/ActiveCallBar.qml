import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// A thin bar above the conversation list while a call is placed or running and no call screen
// is open; a tap opens the call screen again.
Rectangle {
    id: bar
    objectName: "activeCallBar"

    readonly property bool isVisible: !CallService.isCallPageOpen
        && (CallService.stateName === "outgoing" || CallService.stateName === "connected")
    readonly property string shownName: CallService.peerName !== "" ? CallService.peerName
        : (CallService.peerId !== "" ? CallService.peerId : L10n.tr.unknown)

    visible: isVisible
    implicitHeight: isVisible ? 36 : 0
    color: "#2E7D32"

    RowLayout {
        anchors.centerIn: parent
        spacing: 8
        IconImage {
            source: Icons.url("call")
            sourceSize.width: 16; sourceSize.height: 16
            color: "white"
        }
        Label {
            objectName: "activeCallName"
            text: bar.shownName
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 14
            elide: Text.ElideRight
        }
    }

    TapHandler {
        objectName: "activeCallTap"
        onTapped: CallService.openCallScreen(bar, false)
    }
}
