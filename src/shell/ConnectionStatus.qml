pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The pill that shows the core's connection state, with the last error and the
// server node in its tooltip. A change of state cross-fades the old pill out
// and the new one in.
Item {
    id: root
    objectName: "connectionStatus"

    readonly property ConnectionStatusState statusState: connectionState

    implicitWidth: current.implicitWidth + 16
    implicitHeight: current.implicitHeight

    ConnectionStatusState {
        id: connectionState
        objectName: "connectionStatusState"
    }

    component Spinner: Canvas {
        id: spinner
        property color tint
        width: 16
        height: 16
        onTintChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 2
            ctx.lineCap = "round"
            ctx.strokeStyle = tint
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - 1.5, 0, Math.PI * 1.5)
            ctx.stroke()
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.visible
        }
    }

    component Pill: Rectangle {
        id: pill
        property int status: 0
        readonly property color tint: connectionState.colorFor(status)
        // The spinner is made when the pill first shows the connecting state, then kept.
        readonly property bool connecting: status === ConnectionStatusState.Connecting
        property bool spinnerMade: false
        onConnectingChanged: if (connecting) spinnerMade = true
        Component.onCompleted: if (connecting) spinnerMade = true

        implicitWidth: content.implicitWidth + 20
        implicitHeight: content.implicitHeight + 12
        radius: 16
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.10)
        border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.30)
        border.width: 1.5

        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6

            Item {
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                Repeater {
                    model: pill.spinnerMade ? 1 : 0
                    Spinner {
                        objectName: "connectionSpinner"
                        visible: pill.connecting
                        tint: pill.tint
                    }
                }
                Image {
                    objectName: "connectionIcon"
                    anchors.fill: parent
                    visible: !pill.connecting
                    source: connectionState.iconFor(pill.status)
                    sourceSize.width: 16; sourceSize.height: 16
                }
            }
            Text {
                objectName: "connectionLabel"
                anchors.verticalCenter: parent.verticalCenter
                textFormat: Text.PlainText
                text: connectionState.labelFor(pill.status)
                color: pill.tint
                font.family: Theme.labelSmall.family
                font.pixelSize: Theme.labelSmall.pixelSize
                font.letterSpacing: Theme.labelSmall.letterSpacing
                font.weight: Font.DemiBold
            }
        }
    }

    // The old pill, shown while it fades out: made at the first change of state, then kept.
    property bool switched: false
    property Pill outgoing: null
    Repeater {
        model: root.switched ? 1 : 0
        onItemAdded: (index, item) => root.outgoing = item as Pill
        Pill {
            anchors.centerIn: parent
            opacity: 0
            scale: 0
        }
    }

    Pill {
        id: current
        objectName: "connectionPill"
        anchors.centerIn: parent
        status: connectionState.status
    }

    property int shownStatus: connectionState.status

    Connections {
        target: connectionState
        function onStatusChanged() {
            root.switched = true
            if (root.outgoing)
                root.outgoing.status = root.shownStatus
            root.shownStatus = connectionState.status
            switchAnimation.restart()
        }
    }

    ParallelAnimation {
        id: switchAnimation
        NumberAnimation { target: root.outgoing; property: "opacity"; from: 1; to: 0; duration: 300 * Theme.motionScale }
        NumberAnimation { target: root.outgoing; property: "scale"; from: 1; to: 0; duration: 300 * Theme.motionScale }
        NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: 300 * Theme.motionScale }
        NumberAnimation { target: current; property: "scale"; from: 0; to: 1; duration: 300 * Theme.motionScale }
    }

    HoverHandler { id: hover }

    HoverToolTip {
        tipName: "connectionToolTip"
        pointerOver: hover.hovered
        text: connectionState.tooltip
    }
}
