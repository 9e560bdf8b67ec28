import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import QtMultimedia
import Quillmere

// The full-screen player of a video message: a black page with a white back
// button, the video, and under it the controls (play and pause, the seek bar
// with the times, the sound with its volume, and the options with Save
// video). A ring shows until the video is ready; without its file it stays.
Page {
    id: root
    objectName: "fullscreenVideoPage"

    property string assetFileId: ""
    readonly property alias videoPageState: pageState
    readonly property alias player: player
    readonly property bool ready: String(pageState.source) !== ""
                                  && (player.mediaStatus === MediaPlayer.LoadedMedia
                                      || player.mediaStatus === MediaPlayer.BufferingMedia
                                      || player.mediaStatus === MediaPlayer.BufferedMedia
                                      || player.mediaStatus === MediaPlayer.EndOfMedia)
    readonly property bool playing: player.playbackState === MediaPlayer.PlayingState

    FullscreenVideoPageState {
        id: pageState
        objectName: "fullscreenVideoState"
        page: root
        assetFileId: root.assetFileId
    }

    background: Rectangle { color: "black" }
    focus: true
    // The player's keys work as soon as it shows.
    StackView.onActivated: root.forceActiveFocus()
    Keys.onSpacePressed: root.playing ? player.pause() : player.play()
    Keys.onEscapePressed: pageState.handleEscape()
    Keys.onPressed: (event) => {
        if ((event.key === Qt.Key_F || event.key === Qt.Key_F11) && !event.isAutoRepeat
                && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.MetaModifier))) {
            pageState.toggleFullScreen()
            event.accepted = true
        }
    }

    MediaPlayer {
        id: player
        source: pageState.source
        loops: 1
        videoOutput: videoOutput
        audioOutput: AudioOutput {
            id: audio
            volume: volumeSlider.value
            muted: false
        }
        // Plays once it is ready, a single time.
        onMediaStatusChanged: {
            if (mediaStatus === MediaPlayer.LoadedMedia && !root.startedOnce) {
                root.startedOnce = true
                play()
            }
        }
    }
    property bool startedOnce: false

    VideoOutput {
        id: videoOutput
        objectName: "videoOutput"
        anchors.fill: parent
        anchors.bottomMargin: controls.height + 16
        fillMode: VideoOutput.PreserveAspectFit
        visible: root.ready
        TapHandler {
            onTapped: root.playing ? player.pause() : player.play()
            onDoubleTapped: pageState.toggleFullScreen()
        }
    }

    BusyIndicator {
        objectName: "playerRing"
        anchors.centerIn: parent
        running: !root.ready
        visible: running
        Material.accent: "white"
    }

    // A dark disc under the back arrow keeps it visible over a light picture.
    Rectangle {
        objectName: "videoBackDisc"
        anchors.centerIn: backButton
        width: 40; height: 40
        radius: 20
        color: Qt.rgba(0, 0, 0, 0.45)
    }
    IconButton {
        id: backButton
        objectName: "videoBackButton"
        x: 8; y: 8
        icon.source: Icons.url("arrow_back")
        icon.color: "white"
        onClicked: pageState.close()
        AppToolTip {
            objectName: "videoBackButtonToolTip"
            text: L10n.tr.close
        }
    }

    Rectangle {
        id: controls
        objectName: "playerControls"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        height: 56
        color: "transparent"
        visible: root.ready
        Material.theme: Material.Dark
        Material.accent: "white"

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            spacing: 8

            IconButton {
                objectName: "playPauseButton"
                icon.source: root.playing ? Icons.url("pause")
                                          : Icons.url("play")
                icon.color: "white"
                onClicked: root.playing ? player.pause() : player.play()
                AppToolTip {
                    objectName: "playPauseButtonToolTip"
                    text: root.playing ? L10n.tr.pauseVideo : L10n.tr.playVideo
                }
            }
            Label {
                objectName: "positionText"
                text: pageState.timeText(player.position) // qmllint disable
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 13
            }
            Slider {
                id: seekSlider
                objectName: "seekSlider"
                Layout.fillWidth: true
                from: 0
                to: Math.max(1, player.duration) // qmllint disable
                enabled: player.seekable
                value: pressed ? value : player.position // qmllint disable
                onMoved: player.position = value // qmllint disable
            }
            Label {
                objectName: "durationText"
                text: pageState.timeText(player.duration) // qmllint disable
                textFormat: Text.PlainText
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: 13
            }
            IconButton {
                objectName: "muteButton"
                icon.source: audio.muted || volumeSlider.value === 0
                             ? Icons.url("volume_off")
                             : Icons.url("volume_up")
                icon.color: "white"
                onClicked: audio.muted = !audio.muted
                AppToolTip {
                    objectName: "muteButtonToolTip"
                    text: audio.muted ? L10n.tr.unmute : L10n.tr.mute
                }
            }
            Slider {
                id: volumeSlider
                objectName: "volumeSlider"
                Layout.preferredWidth: 96
                from: 0; to: 1
                value: 1
                AppToolTip {
                    objectName: "volumeSliderToolTip"
                    text: L10n.tr.videoVolume
                }
            }
            IconButton {
                objectName: "playerOptionsButton"
                icon.source: Icons.url("more_vert")
                icon.color: "white"
                onClicked: optionsMenu.popup()
                Menu {
                    id: optionsMenu
                    objectName: "playerOptionsMenu"
                    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 * Theme.motionScale } }
                    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 * Theme.motionScale } }
                    MenuItem {
                        objectName: "saveVideoItem"
                        text: L10n.tr.saveVideo
                        icon.source: Icons.url("save_alt")
                        onTriggered: pageState.saveVideo(optionsMenu)
                    }
                }
                AppToolTip {
                    objectName: "playerOptionsButtonToolTip"
                    text: L10n.tr.options
                }
            }
        }
    }
}
