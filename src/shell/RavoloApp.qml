pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The root window: the theme's window with the root navigation stack.
AppWindow {
    id: root
    visible: true
    width: 1100
    height: 720
    minimumWidth: 360
    minimumHeight: 480
    title: "Quillmere"

    // The size and position of the last run, kept inside the screens.
    WindowPlacement { window: root }

    RavoloAppState {
        id: appState
        objectName: "appState"
        rootStack: rootStack
    }

    AppStackView {
        id: rootStack
        objectName: "rootStack"
        anchors.fill: parent
        // Created by the stack, so that replacing it destroys it.
        initialItem: Navigation.pageUrl(Pages.SplashPage)
    }

    // The incoming-call banner, above every screen.
    IncomingCallOverlay {
        anchors.fill: parent
        navigator: rootStack
    }
}
