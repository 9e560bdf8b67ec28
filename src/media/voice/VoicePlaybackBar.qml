pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Quillmere

// The voice message being played, above the message list: play/pause, the
// wave bars, the time left, the speeds, close, and a seek slider. Shown while
// a message is loaded in the voice player.
Item {
    id: bar
    objectName: "voicePlaybackBar"

    readonly property bool shown: VoicePlayerService.currentId !== ""
    readonly property color blue: "#1E88E5"

    visible: shown
    implicitHeight: shown ? card.height + 8 : 0

    Rectangle {
        id: card
        objectName: "playbackBar"
        x: 8
        y: 4
        width: bar.width - 16
        height: 64
        radius: 10
        color: Theme.cardColor
        border.width: 1
        border.color: Theme.outlineVariant

        // The phase of the wave, 0..1 every 900 ms while the bar lives.
        property real phase: 0
        NumberAnimation on phase {
            from: 0; to: 1
            duration: 900
            loops: Animation.Infinite
            running: bar.shown && VoicePlayerService.isPlaying
        }

        Row {
            id: row
            x: 8
            y: 6
            width: parent.width - 16
            height: 34
            spacing: 8

            RoundButton {
                objectName: "barPlayPause"
                anchors.verticalCenter: parent.verticalCenter
                width: 34; height: 34
                padding: 0
                flat: true
                icon.source: Icons.url(VoicePlayerService.isPlaying ? "pause" : "play")
                icon.color: bar.blue
                icon.width: 22; icon.height: 22
                onClicked: VoicePlayerService.isPlaying ? VoicePlayerService.pause() : VoicePlayerService.resumeFor(bar)
                AppToolTip {
                    objectName: "barPlayPauseToolTip"
                    text: VoicePlayerService.isPlaying ? L10n.tr.pauseVideo : L10n.tr.playVideo
                }
            }
            VoiceWaveBars {
                anchors.verticalCenter: parent.verticalCenter
                animating: VoicePlayerService.isPlaying
                phase: card.phase
                color: bar.blue
            }
            Label {
                objectName: "barRemaining"
                anchors.verticalCenter: parent.verticalCenter
                text: VoicePlayerService.remainingText
                font.pixelSize: 13
                color: Theme.secondaryText
            }
            Item {
                width: Math.max(0, row.width - x - speedRow.width - closeButton.width - 8)
                height: 1
            }
            Row {
                id: speedRow
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                Repeater {
                    model: VoicePlayerService.speeds
                    delegate: Rectangle {
                        id: chip
                        required property var modelData
                        readonly property bool current: Math.abs(VoicePlayerService.speed - modelData.value) < 0.001
                        objectName: "speed_" + modelData.label
                        width: chipLabel.implicitWidth + 12
                        height: 22
                        radius: 11
                        color: current ? bar.blue : (Theme.isDark ? "#424242" : "#EEEEEE")
                        Label {
                            id: chipLabel
                            anchors.centerIn: parent
                            text: chip.modelData.label
                            font.pixelSize: 11
                            color: chip.current ? "white" : (Theme.isDark ? "#E0E0E0" : "#424242")
                        }
                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: VoicePlayerService.setSpeed(chip.modelData.value)
                        }
                    }
                }
            }
            RoundButton {
                id: closeButton
                objectName: "barClose"
                anchors.verticalCenter: parent.verticalCenter
                width: 30; height: 30
                padding: 0
                flat: true
                icon.source: Icons.url("close")
                icon.color: Theme.secondaryText
                icon.width: 18; icon.height: 18
                onClicked: VoicePlayerService.stop()
                AppToolTip {
                    objectName: "barCloseToolTip"
                    text: L10n.tr.close
                }
            }
        }

        Slider {
            id: seekSlider
            objectName: "barSeek"
            x: 8
            y: row.y + row.height
            width: parent.width - 16
            height: 20
            padding: 0
            from: 0
            to: 1
            onMoved: VoicePlayerService.seekToFraction(value)
        }
        Binding {
            target: seekSlider
            property: "value"
            value: VoicePlayerService.progress
            when: !seekSlider.pressed
            restoreMode: Binding.RestoreNone
        }
    }
}
