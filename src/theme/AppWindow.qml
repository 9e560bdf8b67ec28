pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

// The application's window with the theme in force applied to every stock
// control below it: the Material colours come from Theme, pop-ups (menus,
// dialogs, sheets) draw on the surface colour, button texts are not
// capitalised and every text falls back to the colour-emoji font. A change of theme fades over Theme.switchDuration.
ApplicationWindow {
    id: window

    // The theme's colours, animated on a change of theme.
    QtObject {
        id: look
        property color background: Theme.pageBackground
        property color surface: Theme.surface
        property color foreground: Theme.onSurface
        property color accent: Theme.primary
        Behavior on background { ColorAnimation { duration: Theme.switchDuration } }
        Behavior on surface { ColorAnimation { duration: Theme.switchDuration } }
        Behavior on foreground { ColorAnimation { duration: Theme.switchDuration } }
        Behavior on accent { ColorAnimation { duration: Theme.switchDuration } }
    }

    Material.theme: Theme.materialTheme
    Material.primary: look.accent
    Material.accent: look.accent
    // Pages paint the page background themselves; what the style draws on
    // its own (pop-ups, panes) takes the surface.
    Material.background: look.surface
    Material.foreground: look.foreground
    color: look.background
    font: Theme.controlsFont
}
