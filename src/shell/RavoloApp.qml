import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

ApplicationWindow {
    id: root
    visible: true
    width: 1100
    height: 720
    minimumWidth: 360
    minimumHeight: 480
    title: "Quillmere"

    // The look of the theme in force; a change of theme fades over 200 ms.
    QtObject {
        id: look
        property color background: Theme.pageBackground
        property color foreground: Theme.onSurface
        property color accent: Theme.primary
        Behavior on background { ColorAnimation { duration: Theme.switchDuration } }
        Behavior on foreground { ColorAnimation { duration: Theme.switchDuration } }
        Behavior on accent { ColorAnimation { duration: Theme.switchDuration } }
    }

    Material.theme: Theme.materialTheme
    Material.primary: look.accent
    Material.accent: look.accent
    Material.background: look.background
    Material.foreground: look.foreground
    color: look.background

    RavoloAppState {
        id: appState
        objectName: "appState"
        rootStack: rootStack
    }

    StackView {
        id: rootStack
        objectName: "rootStack"
        anchors.fill: parent
        // Created by the stack, so that replacing it destroys it.
        initialItem: Navigation.pageUrl("SplashPage")
    }
}
