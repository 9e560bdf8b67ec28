pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Quillmere

// A sheet that slides up from the bottom edge: the sheet colour, top corners
// rounded, over the theme's scrim. It belongs to the stack that holds its
// caller: in the desktop three-column layout a sheet opened from a page of the
// right-hand panel spans that panel (and dims it alone), else the window. Its
// width is the area's.
Drawer {
    id: control

    // What opened the sheet: unset, the item it is declared in (the sheet's own
    // parent is the window's overlay).
    property Item caller: null
    // The stack the sheet lies over, and its place in the window; set on opening
    // and kept while the area's size changes.
    property Item area: null
    property rect areaRect: Qt.rect(0, 0, 0, 0)

    // A bottom sheet keeps the horizontal place and the width it is given, in
    // its parent's coordinates: the area's.
    function place() {
        const a = Navigation.sheetArea(control)
        control.area = a
        if (!a)
            return
        const p = a.mapToItem(null, 0, 0)
        control.areaRect = Qt.rect(p.x, p.y, a.width, a.height)
        control.x = control.parent ? control.parent.mapFromItem(null, p.x, p.y).x : p.x
    }

    edge: Qt.BottomEdge
    width: areaRect.width
    Material.elevation: Theme.bottomSheetElevation
    onAboutToShow: place()

    Connections {
        target: control.area
        enabled: control.visible
        function onWidthChanged() { control.place() }
        function onHeightChanged() { control.place() }
    }

    // Slides in and out over Theme.motionScale times its usual length.
    enter: Transition { NumberAnimation { duration: 200 * Theme.motionScale; easing.type: Easing.OutCubic } }
    exit: Transition { NumberAnimation { duration: 200 * Theme.motionScale; easing.type: Easing.OutCubic } }

    background: Item {
        objectName: "bottomSheetBackground"
        clip: true
        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -radius
            radius: Theme.bottomSheetRadius
            color: Theme.bottomSheetBackground
        }
    }

    // The dimmer spans the window or the sheet's width, as the platform lays it;
    // the scrim covers the area alone.
    T.Overlay.modal: Item {
        Rectangle {
            objectName: "bottomSheetScrim"
            x: control.areaRect.x - parent.x
            y: control.areaRect.y - parent.y
            width: control.areaRect.width
            height: control.areaRect.height
            color: Theme.scrim
        }
    }
}
