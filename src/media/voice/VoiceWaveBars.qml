pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// 14 rounded bars over 48 × 22; while animating, bar i is
// 4 + 14·|sin(2πi/14 + 2π·phase)| high, else 4.
Item {
    id: bars
    property bool animating: false
    property real phase: 0
    property color color: "#1E88E5"

    width: 48
    height: 22

    Repeater {
        model: 14
        delegate: Rectangle {
            required property int index
            readonly property real barHeight: bars.animating
                ? 4 + 14 * Math.abs(Math.sin(2 * Math.PI * index / 14 + 2 * Math.PI * bars.phase))
                : 4
            x: index * (bars.width - width) / 13
            y: (bars.height - height) / 2
            width: 2.5
            height: barHeight
            radius: 1.25
            color: bars.color
            opacity: 0.75
        }
    }
}
