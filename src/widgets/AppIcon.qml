pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls.impl
import Quillmere

// One icon of the client's icon set by its name, drawn in a single colour. Controls
// take the same icons through icon.source: Icons.url("<name>"), and colour them with
// icon.color.
Item {
    id: icon

    // The icon's name in the set, e.g. "search".
    property string name
    property real size: 24
    property color color: Theme.onSurfaceVariant

    implicitWidth: size
    implicitHeight: size

    IconImage {
        anchors.fill: parent
        source: icon.name !== "" ? Icons.url(icon.name) : ""
        sourceSize.width: icon.size; sourceSize.height: icon.size
        fillMode: Image.PreserveAspectFit
        color: icon.color
    }
}
