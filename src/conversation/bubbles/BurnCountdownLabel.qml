import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Quillmere

// The time left of a burn-after-reading message under its content: a small
// flame and "10s"; deep orange on media and others' messages, white on the
// user's own other messages.
Row {
    id: label
    objectName: "burnCountdown"

    property string text: ""
    property bool light: false
    readonly property color ink: light ? Qt.rgba(1, 1, 1, 0.8) : Qt.rgba(1.0, 0.341, 0.133, 0.7)
    spacing: 3

    IconImage {
        anchors.verticalCenter: parent.verticalCenter
        width: 12; height: 12
        sourceSize.width: 12; sourceSize.height: 12
        source: "qrc:/Quillmere/conversation/icons/local_fire.svg"
        color: label.ink
    }
    Label {
        objectName: "burnCountdownText"
        anchors.verticalCenter: parent.verticalCenter
        text: label.text
        font.pixelSize: 11
        color: label.ink
    }
}
