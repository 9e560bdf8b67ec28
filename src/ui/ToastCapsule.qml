pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// The top capsule: a translucent blurred pill that slides down, stays for its
// duration and slides away. Created and removed by the toast helpers.
Item {
    id: capsule
    objectName: "toastCapsule"

    property string message
    // 0 success, 1 error, 2 info, 3 warning, 4 custom (ToastVariant).
    property int variant: 2
    property color customColor: "transparent"
    property int durationMs: 3000
    // The exit has begun (by the timer or a tap).
    readonly property bool leaving: exitAnimation.running || _left
    property bool _left: false

    // The capsule has left; the helpers remove it.
    signal dismissed()

    readonly property bool isDark: Theme.isDark
    readonly property color fillColor: {
        switch (variant) {
        case 0: return "#43A047"
        case 1: return "#FF5252"
        case 3: return "#EF6C00"
        case 4: return customColor
        default: return Theme.secondary
        }
    }
    readonly property string iconKind: ["success", "error", "info", "warning", "info"][variant] || "info"

    // The area the capsule belongs to: its host, or a stack inside the host.
    property Item area: parent
    readonly property bool _inHost: area === parent
    x: (area && !_inHost ? area.x : 0) + 48
    // 10 below the headers of the pages at the area's top (their bottom edge, from the helper).
    property real topInset: 0
    y: (area && !_inHost ? area.y : 0) + topInset + 10
    z: 10000
    width: area ? area.width - 96 : 0
    height: pill.height
    opacity: 0
    transform: Translate { id: slide; y: -1.5 * capsule.height }

    function dismiss() {
        if (leaving)
            return
        enterAnimation.stop()
        exitAnimation.start()
    }

    ParallelAnimation {
        id: enterAnimation
        running: true
        NumberAnimation { target: slide; property: "y"; to: 0; duration: 400 * Theme.motionScale; easing.type: Easing.OutBack }
        NumberAnimation { target: capsule; property: "opacity"; to: 1; duration: 400 * Theme.motionScale; easing.type: Easing.InQuad }
    }
    ParallelAnimation {
        id: exitAnimation
        NumberAnimation { target: slide; property: "y"; to: -1.5 * capsule.height; duration: 400 * Theme.motionScale; easing.type: Easing.InBack }
        NumberAnimation { target: capsule; property: "opacity"; to: 0; duration: 400 * Theme.motionScale; easing.type: Easing.OutQuad }
        onFinished: { capsule._left = true; capsule.dismissed() }
    }
    Timer {
        objectName: "toastTimer"
        interval: capsule.durationMs
        running: true
        onTriggered: capsule.dismiss()
    }

    // The shadow below the pill: plain rounded rectangles, which every renderer draws (a layer
    // effect draws nothing under the software renderer).
    Repeater {
        model: 3
        Rectangle {
            required property int index
            x: -(index + 1) * 1.5
            y: 4 - (index + 1) * 1.5 + 1
            width: pill.width + 2 * (index + 1) * 1.5
            height: pill.height + 2 * (index + 1) * 1.5
            radius: pill.radius + (index + 1) * 1.5
            color: Qt.rgba(0, 0, 0, 0.05)
        }
    }

    Rectangle {
        id: pill
        width: capsule.width
        height: content.implicitHeight + 24
        radius: Math.min(100, height / 2)
        // Without the blur of what lies behind, the fill is kept more opaque.
        color: Qt.rgba(capsule.fillColor.r, capsule.fillColor.g, capsule.fillColor.b,
                       capsule.isDark ? 0.92 : 0.9)
        border.width: 0.5
        border.color: capsule.isDark ? Qt.rgba(1, 1, 1, 0.12) : Qt.rgba(0, 0, 0, 0.05)

        Row {
            id: content
            x: 16
            y: 12
            spacing: 12
            ToastIcon {
                anchors.verticalCenter: parent.verticalCenter
                kind: capsule.iconKind
                size: 20
                color: "white"
            }
            Text {
                objectName: "toastText"
                width: pill.width - 32 - 20 - 12
                anchors.verticalCenter: parent.verticalCenter
                text: capsule.message
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 14
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
        }
    }

    // A tap lets it slide away; a drag that ends moving upwards removes it at once.
    MouseArea {
        id: touch
        anchors.fill: pill
        property real startY: 0
        property real lastY: 0
        // The direction of the last movement: negative is upwards.
        property real lastDelta: 0
        property bool dragging: false
        onPressed: (mouse) => {
            startY = lastY = mouse.y
            lastDelta = 0
            dragging = false
        }
        onPositionChanged: (mouse) => {
            if (Math.abs(mouse.y - startY) > 8)
                dragging = true
            if (mouse.y !== lastY)
                lastDelta = mouse.y - lastY
            lastY = mouse.y
        }
        onReleased: {
            if (!dragging)
                capsule.dismiss()
            else if (lastDelta < 0 && !capsule._left) {
                capsule._left = true
                capsule.dismissed()
            }
        }
    }
}
