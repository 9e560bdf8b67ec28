pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.impl
import Quillmere

// One of the outline icons of theme/icons, drawn in a single colour. Controls
// take the same files through icon.source ("qrc:/Quillmere/theme/icons/<name>.svg")
// and colour them with icon.color.
Item {
    id: icon

    // The file name without ".svg", e.g. "search".
    property string name
    property real size: 24
    property color color: Theme.onSurfaceVariant

    implicitWidth: size
    implicitHeight: size

    IconImage {
        anchors.fill: parent
        source: icon.name !== "" ? "qrc:/Quillmere/theme/icons/" + icon.name + ".svg" : ""
        sourceSize.width: icon.size; sourceSize.height: icon.size
        fillMode: Image.PreserveAspectFit
        color: icon.color
    }
}
