import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtMultimedia
import Quillmere

// The screen of the one call: who is called, how the call stands, the two videos of a connected
// video call, and the controls. Its state follows CallService and closes the screen when the call
// is over.
Page {
    id: root
    objectName: "callPage"

    property string peerId: ""
    property string peerName: ""
    property bool isVideo: false
    property bool isIncoming: false
    property bool isReturning: false

    CallPageState {
        id: callState
        page: root
        peerId: root.peerId
        isVideo: root.isVideo
        isIncoming: root.isIncoming
        isReturning: root.isReturning
    }

    background: Rectangle { color: "black" }

    // The desktop's back: Escape leaves the screen and the call goes on (the active-call bar
    // leads back); while ringing it minimises, so that the banner shows again.
    focus: true
    Keys.onPressed: (event) => {
        if (event.key !== Qt.Key_Escape && event.key !== Qt.Key_Back)
            return
        event.accepted = true
        callState.minimise()
    }

    StackView.onActivated: forceActiveFocus()
    Component.onCompleted: {
        forceActiveFocus()
        callState.open()
    }

    // The peer's video fills the screen, the own preview sits at the top right.
    VideoOutput {
        id: remoteVideo
        objectName: "remoteVideo"
        anchors.fill: parent
        visible: callState.showRemoteVideo
        fillMode: VideoOutput.PreserveAspectCrop
        Component.onCompleted: CallService.remoteRenderer.videoSink = remoteVideo.videoSink
    }
    Rectangle {
        objectName: "localPreview"
        visible: callState.showLocalVideo
        width: 120
        height: 160
        radius: 12
        clip: true
        color: "#202020"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 16
        VideoOutput {
            id: localVideo
            anchors.fill: parent
            fillMode: VideoOutput.PreserveAspectCrop
            transform: Scale { xScale: -1; origin.x: localVideo.width / 2 }
            Component.onCompleted: CallService.localRenderer.videoSink = localVideo.videoSink
        }
    }

    ToolButton {
        objectName: "minimiseButton"
        visible: callState.showMinimise
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.margins: 12
        icon.source: "qrc:/Quillmere/calls/icons/minimise.svg"
        icon.color: "white"
        onClicked: callState.minimise()
    }

    ColumnLayout {
        objectName: "callInfo"
        visible: !callState.showRemoteVideo
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -60
        width: Math.min(parent.width - 48, 420)
        spacing: 12

        GeneralAvatar {
            Layout.alignment: Qt.AlignHCenter
            identifier: root.peerId
            name: root.peerName
            radius: 48
            fontSize: 36
            viewAvatar: false
        }
        Label {
            objectName: "peerNameLabel"
            Layout.fillWidth: true
            text: root.peerName
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 24
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
        }
        Label {
            objectName: "callStatus"
            Layout.fillWidth: true
            text: callState.statusText
            color: "#DDFFFFFF"
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 6
            IconImage {
                source: "qrc:/Quillmere/calls/icons/lock.svg"
                sourceSize.width: 14; sourceSize.height: 14
                color: "#66BB6A"
            }
            Label {
                text: L10n.tr.callEndToEndEncrypted
                color: "#AAFFFFFF"
                font.pixelSize: 12
            }
        }
    }

    component RoundCallButton: Item {
        id: button
        property string iconName
        property color fill: "#33FFFFFF"
        property real size: 56
        property real pulse: 1.0
        signal activated()
        implicitWidth: size
        implicitHeight: size
        scale: (tap.pressed ? 0.85 : 1.0) * pulse
        Behavior on scale { NumberAnimation { duration: 100; easing.type: Easing.InOutQuad } }
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: button.fill
        }
        IconImage {
            anchors.centerIn: parent
            source: "qrc:/Quillmere/calls/icons/" + button.iconName + ".svg"
            sourceSize.width: button.size / 2; sourceSize.height: button.size / 2
            color: "white"
        }
        TapHandler {
            id: tap
            onTapped: button.activated()
        }
    }

    // What the call goes on without, above the controls in both layouts.
    Rectangle {
        objectName: "missingDevicesNote"
        visible: missingDevicesLabel.text !== ""
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 128
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(missingDevicesLabel.implicitWidth + 32, parent.width - 48)
        height: missingDevicesLabel.implicitHeight + 14
        radius: height / 2
        color: "#99000000"
        border.color: "#33FFFFFF"
        Label {
            id: missingDevicesLabel
            objectName: "missingDevicesText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.parent.width - 80)
            text: callState.missingDevicesText
            color: "#FFE082"
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }

    RowLayout {
        objectName: "incomingControls"
        visible: callState.showIncomingControls
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 56
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 48, 360)

        RoundCallButton {
            objectName: "declineButton"
            Layout.alignment: Qt.AlignHCenter
            size: 64
            iconName: "call_end"
            fill: "#E53935"
            onActivated: CallService.rejectCall()
        }
        RoundCallButton {
            id: acceptButton
            objectName: "acceptButton"
            Layout.alignment: Qt.AlignHCenter
            size: 64
            iconName: "call"
            fill: "#43A047"
            SequentialAnimation on pulse {
                loops: Animation.Infinite
                NumberAnimation { from: 1.0; to: 1.2; duration: 1000; easing.type: Easing.InOutQuad }
                NumberAnimation { from: 1.2; to: 1.0; duration: 1000; easing.type: Easing.InOutQuad }
            }
            onActivated: CallService.acceptCall()
        }
    }

    RowLayout {
        objectName: "callControls"
        visible: !callState.showIncomingControls
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 48
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 440)

        RoundCallButton {
            objectName: "muteButton"
            Layout.alignment: Qt.AlignHCenter
            iconName: CallService.isMuted ? "mic_off" : "mic"
            fill: CallService.isMuted ? "#E53935" : "#33FFFFFF"
            onActivated: CallService.toggleMute()
        }
        RoundCallButton {
            objectName: "cameraButton"
            visible: callState.showCameraControls
            Layout.alignment: Qt.AlignHCenter
            iconName: CallService.isCameraOff ? "videocam_off" : "videocam"
            fill: CallService.isCameraOff ? "#E53935" : "#33FFFFFF"
            onActivated: CallService.toggleCamera()
        }
        RoundCallButton {
            objectName: "speakerButton"
            Layout.alignment: Qt.AlignHCenter
            iconName: CallService.isSpeakerOn ? "volume_up" : "volume_down"
            fill: CallService.isSpeakerOn ? "#1E88E5" : "#33FFFFFF"
            onActivated: CallService.toggleSpeaker()
        }
        RoundCallButton {
            objectName: "switchCameraButton"
            visible: callState.showCameraControls
            Layout.alignment: Qt.AlignHCenter
            iconName: "cameraswitch"
            onActivated: CallService.switchCamera()
        }
        RoundCallButton {
            objectName: "hangUpButton"
            Layout.alignment: Qt.AlignHCenter
            iconName: "call_end"
            fill: "#E53935"
            onActivated: CallService.hangUp()
        }
    }
}
