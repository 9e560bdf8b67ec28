pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Quillmere

// A rounded card holding settings rows, with thin dividers between visible rows.
Rectangle {
    id: card

    default property alias rows: column.data
    // Where the dividers start: past the tiles' icons.
    property real dividerInset: 68

    Layout.fillWidth: true
    Layout.leftMargin: 16
    Layout.rightMargin: 16
    implicitHeight: column.implicitHeight
    radius: 12
    color: Theme.cardColor
    clip: true

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0
    }

    // The dividers, drawn over the column between each pair of visible rows.
    Repeater {
        model: column.children.length
        delegate: Rectangle {
            required property int index
            readonly property Item row: column.children[index]
            readonly property bool shown: {
                if (!row || !row.visible || row.y <= 0)
                    return false
                for (let i = 0; i < index; ++i)
                    if (column.children[i].visible)
                        return true
                return false
            }
            visible: shown
            x: card.dividerInset
            y: row ? row.y : 0
            width: card.width - card.dividerInset
            height: 1
            color: Theme.divider
        }
    }
}
