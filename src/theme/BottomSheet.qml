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

    // What opened the sheet: the item it is declared in, unless the opener says.
    property Item caller: parent
    // The stack the sheet lies over, and its place in the window; set on opening
    // and kept while the area's size changes.
    property Item area: null
    property rect areaRect: Qt.rect(0, 0, 0, 0)

    function place() {
        const a = Navigation.sheetArea(control.caller)
        control.area = a
        if (!a)
            return
        const p = a.mapToItem(null, 0, 0)
        control.areaRect = Qt.rect(p.x, p.y, a.width, a.height)
    }

    edge: Qt.BottomEdge
    width: areaRect.width
    Material.elevation: Theme.bottomSheetElevation
    onAboutToShow: place()

    // A bottom drawer's item keeps the horizontal place it is given: the area's left.
    Binding {
        target: control.background ? control.background.parent : null
        property: "x"
        value: control.areaRect.x
        when: control.visible
    }

    Connections {
        target: control.area
        enabled: control.visible
        function onWidthChanged() { control.place() }
        function onHeightChanged() { control.place() }
    }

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

    T.Overlay.modal: Item {
        Rectangle {
            objectName: "bottomSheetScrim"
            x: control.areaRect.x
            y: control.areaRect.y
            width: control.areaRect.width
            height: control.areaRect.height
            color: Theme.scrim
        }
    }
}
