import QtQuick
import QtQuick.Templates as T
import Quillmere

// A control's tip (AppToolTip) made at the first hover over the control and kept
// after; until then the control holds only this Loader. Declared inside the control.
Loader {
    id: tip

    // The control the tip tells about: the item it is declared in.
    property Item control: parent
    property string text
    // The tip's object name, for tests that look for it.
    property string tipName
    // Whether the pointer is on the control: a control's own hovered, or what
    // the declaring item says (a MouseArea's containsMouse, say).
    property bool pointerOver: (control as T.Control)?.hovered ?? false

    active: pointerOver || item !== null
    sourceComponent: tipComponent

    // A control follows the pointer for its tip before the tip is made.
    Binding {
        target: tip.control as T.Control
        property: "hoverEnabled"
        value: true
    }

    // Made by the Loader in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: tipComponent
        AppToolTip {
            parent: tip.control
            target: tip.control
            objectName: tip.tipName
            pointerOver: tip.pointerOver
            text: tip.text
        }
    }
    // qmllint enable unqualified
}
