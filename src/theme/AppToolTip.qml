pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import Quillmere

// The tip of a control, declared inside it: shown while the pointer rests on
// the control, gone as soon as the pointer leaves it or the control hides (a
// page covered, a list row put aside for reuse) or is disabled, and while a
// menu is open. The text is plain text.
ToolTip {
    id: tip

    // The control the tip tells about: the item it is declared in.
    property Item target: parent
    // Whether the pointer is on the target: a control's own hovered, or what
    // the declaring item says (a HoverHandler's hovered, say).
    property bool pointerOver: (target as T.Control)?.hovered ?? false

    visible: pointerOver && text !== "" && target.visible && target.enabled && !OpenMenus.any
    delay: 500

    // A control follows the pointer for its tip, whatever the platform's default for hover.
    Binding {
        target: tip.target as T.Control
        property: "hoverEnabled"
        value: true
    }

    contentItem: Text {
        text: tip.text
        textFormat: Text.PlainText
        font: tip.font
        wrapMode: Text.Wrap
        // The tip's own dark look writes in light text, in either theme.
        color: tip.Material.foreground
    }
}
