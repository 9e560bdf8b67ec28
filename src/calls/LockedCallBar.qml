import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillmere

// The call in progress as the lock screen shows it: how it stands and the button that ends it
// (declines a ringing call), nothing of who is called; unlocking leads back to the call.
Rectangle {
    id: bar
    objectName: "lockedCallBar"

    readonly property bool isVisible: CallService.stateName !== "idle"
    readonly property bool ringing: CallService.stateName === "incoming"

    // "Calling...", "Incoming call", or the time the call has run.
    property string statusText: ""
    function updateStatus() {
        const state = CallService.stateName
        statusText = state === "connected" ? CallService.elapsedText(CallService.secondsConnected())
                   : state === "incoming" ? L10n.tr.incomingCall
                   : state === "outgoing" ? L10n.tr.calling : ""
    }

    Component.onCompleted: updateStatus()
    visible: isVisible
    implicitHeight: isVisible ? 56 : 0
    color: "#2E7D32"

    Timer {
        interval: 500
        repeat: true
        running: bar.isVisible
        triggeredOnStart: true
        onTriggered: bar.updateStatus()
    }
    Connections {
        target: CallService
        function onChanged() { bar.updateStatus() }
    }
    Connections {
        target: L10n
        function onLanguageChanged() { bar.updateStatus() }
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 12
        spacing: 10
        IconImage {
            source: Icons.url("call")
            sourceSize.width: 20; sourceSize.height: 20
            color: "white"
        }
        Label {
            objectName: "lockedCallStatus"
            Layout.fillWidth: true
            text: bar.statusText
            color: "white"
            font.pixelSize: 15
            elide: Text.ElideRight
        }
        AbstractButton {
            id: hangUp
            objectName: "lockedCallHangUp"
            implicitWidth: 40
            implicitHeight: 40
            background: Rectangle {
                radius: width / 2
                color: hangUp.pressed ? Qt.darker("#E53935", 1.2) : "#E53935"
            }
            contentItem: Item {
                IconImage {
                    anchors.centerIn: parent
                    source: Icons.url("call_end")
                    sourceSize.width: 20; sourceSize.height: 20
                    color: "white"
                }
            }
            onClicked: bar.ringing ? CallService.rejectCall() : CallService.hangUp()
        }
    }
}
