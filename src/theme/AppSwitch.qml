pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A switch in the theme: a white thumb in every state on a track of the
// primary colour when on and the theme's off colour when off.
Switch {
    id: control

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 46
        implicitHeight: 28
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.switchTrackOn : Theme.switchTrackOff
        opacity: control.enabled ? 1 : 0.5
        Behavior on color { ColorAnimation { duration: 120 * Theme.motionScale } }

        Rectangle {
            objectName: "switchThumb"
            width: parent.height - 4
            height: width
            radius: width / 2
            y: 2
            x: 2 + control.visualPosition * (parent.width - width - 4)
            color: Theme.switchThumb
            border.width: 0.5
            border.color: Qt.rgba(0, 0, 0, 0.12)
            Behavior on x {
                enabled: !control.pressed
                NumberAnimation { duration: 120 * Theme.motionScale }
            }
        }
    }
}
