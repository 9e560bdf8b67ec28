import QtQuick
import QtQuick.Controls
import Quillmere

ApplicationWindow {
    id: root
    visible: true
    width: 1100
    height: 720
    minimumWidth: 360
    minimumHeight: 480
    title: "Quillmere"

    RavoloAppState { id: appState }

    StackView {
        id: rootStack
        objectName: "rootStack"
        anchors.fill: parent
        initialItem: SplashPage {}
    }
}
