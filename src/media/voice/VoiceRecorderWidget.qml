pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Quillmere

// The voice recorder's content: title, the five voice effects, the time with
// the microphone's level, and the record button or, once recorded,
// re-record / preview / send.
Item {
    id: widget
    objectName: "voiceRecorderWidget"

    property string convType
    property string chatId
    property ConversationContext conversation: null
    readonly property alias recorderState: recorder
    signal sent()

    implicitHeight: content.implicitHeight + 12 + 24

    VoiceRecorderWidgetState {
        id: recorder
        convType: widget.convType
        chatId: widget.chatId
        conversation: widget.conversation
        context: widget
        onSent: widget.sent()
    }

    readonly property bool busy: recorder.isProcessing || recorder.isSending

    Column {
        id: content
        x: 16
        y: 12
        width: widget.width - 32
        spacing: 14

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36; height: 4; radius: 2
            color: Theme.outlineVariant
        }

        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.tr.sendVoice
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.onSurface
        }

        // The effect's status line.
        Item {
            width: parent.width
            height: 20
            Row {
                anchors.centerIn: parent
                spacing: 8
                visible: recorder.isProcessing
                BusyIndicator {
                    width: 18; height: 18
                    padding: 0
                    running: recorder.isProcessing
                }
                Label {
                    objectName: "effectStatus"
                    text: L10n.tr.processingVoiceEffect
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }
            }
            Label {
                anchors.centerIn: parent
                visible: !recorder.isProcessing && recorder.hasRecording
                text: L10n.tr.voiceEffect
                font.pixelSize: 13
                color: Theme.secondaryText
            }
        }

        Row {
            objectName: "effectRow"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            Repeater {
                model: recorder.effects
                delegate: Column {
                    id: effect
                    required property var modelData
                    readonly property bool selected: recorder.selectedEffect === modelData.name
                    spacing: 4
                    Rectangle {
                        objectName: "effect_" + effect.modelData.name
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 50; height: 50; radius: 25
                        color: effect.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
                                               : Theme.surfaceContainerHighest
                        border.width: effect.selected ? 2 : 0
                        border.color: Theme.primary
                        opacity: widget.busy ? 0.5 : 1
                        IconImage {
                            anchors.centerIn: parent
                            width: 24; height: 24
                            sourceSize.width: 24; sourceSize.height: 24
                            source: Icons.url(effect.modelData.icon)
                            color: effect.selected ? Theme.primary : Theme.onSurfaceVariant
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: !widget.busy
                            cursorShape: Qt.PointingHandCursor
                            onClicked: recorder.selectEffect(effect.modelData.name)
                        }
                    }
                    Label {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: effect.modelData.label
                        font.pixelSize: 12
                        color: effect.selected ? Theme.primary : Theme.secondaryText
                    }
                }
            }
        }

        // The time, and the microphone's level while recording.
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8; height: 8; radius: 4
                    color: recorder.isRecording ? Theme.error : Theme.secondaryText
                }
                Label {
                    objectName: "recorderTime"
                    text: recorder.timeText
                    font.pixelSize: 16
                    color: recorder.isRecording ? Theme.error : Theme.secondaryText
                }
            }
            Rectangle {
                objectName: "levelMeter"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 160; height: 4; radius: 2
                color: Theme.surfaceContainerHighest
                opacity: recorder.isRecording ? 1 : 0
                Rectangle {
                    width: parent.width * Math.min(1, recorder.level)
                    height: parent.height
                    radius: 2
                    color: Theme.primary
                    Behavior on width { NumberAnimation { duration: 80 * Theme.motionScale } }
                }
            }
        }

        // Before a recording: the record button.
        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !recorder.hasRecording
            spacing: 8
            Rectangle {
                objectName: "recordButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 72; height: 72; radius: 36
                color: recorder.isRecording ? Theme.error : Theme.primary
                IconImage {
                    anchors.centerIn: parent
                    width: 32; height: 32
                    sourceSize.width: 32; sourceSize.height: 32
                    source: Icons.url(recorder.isRecording ? "stop" : "mic")
                    color: recorder.isRecording ? Theme.onError : Theme.onPrimary
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: recorder.toggleRecording()
                }
            }
            Label {
                anchors.horizontalCenter: parent.horizontalCenter
                text: recorder.isRecording ? L10n.tr.tapToStop : L10n.tr.tapToStartRecording
                font.pixelSize: 13
                color: Theme.secondaryText
            }
        }

        // With a recording: re-record, preview, send.
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: recorder.hasRecording
            spacing: 12
            Button {
                objectName: "reRecordButton"
                flat: true
                enabled: !widget.busy
                text: L10n.tr.reRecord
                icon.source: Icons.url("delete")
                onClicked: recorder.discard()
            }
            TextButton {
                objectName: "previewButton"
                enabled: !widget.busy
                text: recorder.isPreviewPlaying ? L10n.tr.stop : L10n.tr.preview
                icon.source: Icons.url(recorder.isPreviewPlaying ? "stop" : "play")
                textColour: recorder.isPreviewPlaying ? Theme.error : Theme.primary
                onClicked: recorder.togglePreview()
            }
            Button {
                objectName: "voiceSendButton"
                highlighted: true
                enabled: !widget.busy
                text: recorder.isSending ? L10n.tr.sending : L10n.tr.send
                icon.source: widget.busy ? "" : Icons.url("send")
                onClicked: recorder.send()
                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    x: 10
                    width: 20; height: 20
                    padding: 0
                    visible: widget.busy
                    running: visible
                }
            }
        }
    }
}
