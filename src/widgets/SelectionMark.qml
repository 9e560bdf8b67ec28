import QtQuick
import Quillmere

// The round mark of a selectable row: a check on blue when selected, else an empty ring.
Rectangle {
    id: mark
    property bool selected: false
    implicitWidth: 22
    implicitHeight: 22
    radius: 11
    color: mark.selected ? "#1E88E5" : "transparent"
    border.width: mark.selected ? 0 : 2
    border.color: Theme.outline
    AppIcon {
        anchors.centerIn: parent
        visible: mark.selected
        name: "check"
        size: Math.round(mark.width * 0.7)
        color: "white"
    }
}
