pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// An hour and a minute, on a 24-hour clock.
AppDialog {
    id: picker
    objectName: "pollTimePicker"

    signal timeChosen(int hour, int minute)

    function openAt(hour, minute) {
        hours.currentIndex = hour
        minutes.currentIndex = minute
        open()
    }
    function two(n) { return n < 10 ? "0" + n : "" + n }

    RowLayout {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12
        Tumbler {
            id: hours
            objectName: "hourTumbler"
            model: 24
            visibleItemCount: 5
            delegate: Label {
                required property int index
                text: picker.two(index)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 20
                color: Theme.onSurface
                opacity: 1.0 - Math.abs(Tumbler.displacement) / 3
            }
        }
        Label { text: ":"; font.pixelSize: 20; color: Theme.onSurface }
        Tumbler {
            id: minutes
            objectName: "minuteTumbler"
            model: 60
            visibleItemCount: 5
            delegate: Label {
                required property int index
                text: picker.two(index)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 20
                color: Theme.onSurface
                opacity: 1.0 - Math.abs(Tumbler.displacement) / 3
            }
        }
    }
    footer: DialogButtons {
        Button { flat: true; text: L10n.tr.cancel; onClicked: picker.close() }
        RaisedButton {
            objectName: "timeConfirm"
            text: L10n.tr.confirm
            onClicked: { picker.close(); picker.timeChosen(hours.currentIndex, minutes.currentIndex) }
        }
    }
}
