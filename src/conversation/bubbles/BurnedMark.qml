import QtQuick
import QtQuick.Controls.impl
import Quillmere

// The flame at the start of a burned message's placeholder.
IconImage {
    objectName: "burnedIcon"
    width: 16; height: 16
    sourceSize.width: 16; sourceSize.height: 16
    source: Icons.url("local_fire_outline")
    color: Theme.secondaryText
}
