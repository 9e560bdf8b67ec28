import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// A thin bar above the conversation list while a call is placed or running and no call screen
// is open; a tap opens the call screen again. What it shows is made only while it shows.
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

    Loader {
        anchors.fill: parent
        active: bar.isVisible
        // Not bound to this file: a bound component would not be made by the loader here. Its
        // items read the bar by its id.
        // qmllint disable unqualified
        sourceComponent: Item {
            id: content

            // How the call stands: "Calling..." until it is answered, then the time it has run.
            property string timeText: ""
            function updateTime() {
                timeText = CallService.stateName === "connected"
                    ? CallService.elapsedText(CallService.secondsConnected()) : L10n.tr.calling
            }

            // Read again twice a second, and at every change of the call.
            Timer {
                interval: 500
                repeat: true
                running: true
                triggeredOnStart: true
                onTriggered: content.updateTime()
            }
            Connections {
                target: CallService
                function onChanged() { content.updateTime() }
            }
            Connections {
                target: L10n
                function onLanguageChanged() { content.updateTime() }
            }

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
                    Layout.maximumWidth: bar.width - 140
                    text: bar.shownName
                    textFormat: Text.PlainText
                    color: "white"
                    font.pixelSize: 14
                    elide: Text.ElideRight
                }
                Label {
                    text: "·"
                    color: "#DDFFFFFF"
                    font.pixelSize: 14
                }
                Label {
                    objectName: "activeCallTime"
                    text: content.timeText
                    color: "#DDFFFFFF"
                    font.pixelSize: 14
                }
            }

            TapHandler {
                objectName: "activeCallTap"
                onTapped: CallService.openCallScreen(bar, false)
            }
        }
        // qmllint enable unqualified
    }
}
