pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

// The app bar in the theme: the bar colour, flat at rest; while content
// scrolls under it (scrolledUnder) it takes the theme's elevation for that,
// drawn as a shadow along its lower edge (none in the dark look).
ToolBar {
    id: control

    property bool scrolledUnder: false
    readonly property real elevation: scrolledUnder ? Theme.appBarScrolledUnderElevation
                                                    : Theme.appBarElevation

    // Over the page's content, so that the shadow shows on it.
    z: 1
    Material.foreground: Theme.appBarForeground
    Material.elevation: elevation

    background: Rectangle {
        objectName: "appBarBackground"
        implicitHeight: 48
        color: Theme.appBarBackground
        Rectangle {
            objectName: "appBarShadow"
            visible: control.elevation > 0
            anchors.top: parent.bottom
            width: parent.width
            height: Math.max(1, 2 * control.elevation)
            gradient: Gradient {
                GradientStop { position: 0; color: Theme.shadow }
                GradientStop { position: 1; color: "transparent" }
            }
        }
    }
}
