import QtQuick
import Quillmere

// One icon of the client's icon set by its name, drawn in a single colour, as one item: an
// icon in a colour is tinted once and shared (Icons.tinted). Controls take the same icons
// through icon.source: Icons.url("<name>"), and colour them with icon.color.
Image {
    id: icon

    // The icon's name in the set, e.g. "search".
    property string name
    property real size: 24
    property color color: Theme.onSurfaceVariant

    // A square of the size; its implicit size is the picture's, read at that size (the set's
    // icons are square).
    width: size
    height: size

    source: Icons.tinted(icon.name, icon.color)
    sourceSize.width: size; sourceSize.height: size
    fillMode: Image.PreserveAspectFit
}
