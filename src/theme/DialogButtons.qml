pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Templates as T
import QtQuick.Layouts
import Quillmere

// The buttons of a dialog, at its end and inset from its edges; text buttons
// in it take the theme's text-button colour and style. A button's words take
// its own palette.buttonText, which is the text-button colour unless the
// button names another (Theme.error for a destructive one). A text button's words
// line up with the dialog's content (the row is inset by the content's inset
// less the words' own inset in the button); a filled button shows its edge,
// so when one ends the row, that edge lines up with the content instead.
Control {
    id: control

    default property alias buttons: row.data

    // The dialog's content lies this far within its edges (AppDialog's padding).
    readonly property real contentInset: 24
    // The words of a text button lie this far within its edge.
    readonly property real textButtonInset: 8
    // Whether the last shown button is a filled one.
    readonly property bool endsFilled: {
        for (let i = row.children.length - 1; i >= 0; --i) {
            const c = row.children[i]
            if (c instanceof T.Button && c.visible)
                return c.highlighted && !c.flat
        }
        return false
    }

    leftPadding: contentInset - textButtonInset
    rightPadding: endsFilled ? contentInset : contentInset - textButtonInset
    topPadding: 4
    bottomPadding: 16
    palette.buttonText: Theme.textButtonForeground
    font: Theme.textButtonText

    // The Material style draws a button's words in its Material.foreground, which the button
    // takes from its own palette.buttonText whenever that changes (a role that follows the
    // dialog's question, the theme). Not a binding: the style's palette follows its foreground.
    property var tiedButtons: []
    function tieColours() {
        for (let i = 0; i < row.children.length; ++i) {
            const c = row.children[i]
            if (!(c instanceof T.Button) || tiedButtons.indexOf(c) >= 0)
                continue
            tiedButtons.push(c)
            const follow = () => { if (c && c.palette) c.Material.foreground = c.palette.buttonText }
            c.paletteChanged.connect(follow)
            follow()
        }
    }
    Component.onCompleted: tieColours()

    contentItem: RowLayout {
        id: row
        spacing: 8
        onChildrenChanged: control.tieColours()
        Item { Layout.fillWidth: true }
    }
}
