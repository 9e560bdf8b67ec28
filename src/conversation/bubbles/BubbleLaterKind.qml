import QtQuick
import QtQuick.Controls
import Quillmere

// The slot of a kind whose own view comes later (image, video, voice, poll):
// a card with the kind's icon and name, so the message has its place.
Rectangle {
    id: root
    objectName: "laterKindCard"

    property int kind: MessageKind.Text
    property bool isMine: false
    property string text

    readonly property string label: {
        switch (kind) {
        case MessageKind.Image: return L10n.tr.photoWithIcon
        case MessageKind.Video: return L10n.tr.videoWithIcon
        case MessageKind.Voice: return L10n.tr.voiceWithIcon
        case MessageKind.Poll: return L10n.tr.poll
        default: return ""
        }
    }
    readonly property bool framed: kind === MessageKind.Voice
    readonly property color ink: isMine && framed ? Theme.onPrimary : Theme.onSurface

    implicitWidth: 220
    implicitHeight: framed ? 40 : (kind === MessageKind.Poll ? 96 : 150)
    height: implicitHeight
    radius: framed ? 0 : 14
    color: framed ? "transparent" : Theme.surfaceContainerHighest
    border.width: framed ? 0 : 1
    border.color: Theme.outlineVariant

    Column {
        anchors.centerIn: parent
        width: parent.width - 24
        spacing: 6
        IconImage {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: !root.framed
            width: 32; height: 32
            sourceSize.width: 32; sourceSize.height: 32
            color: Theme.secondaryText
            source: root.kind === MessageKind.Image ? "qrc:/Quillmere/conversation/icons/image.svg"
                  : root.kind === MessageKind.Video ? "qrc:/Quillmere/conversation/icons/videocam.svg"
                  : "qrc:/Quillmere/conversation/icons/poll.svg"
        }
        Text {
            objectName: "laterKindLabel"
            width: parent.width
            horizontalAlignment: root.framed ? Text.AlignLeft : Text.AlignHCenter
            text: root.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 14
            color: root.ink
        }
        Text {
            objectName: "laterKindText"
            visible: root.text !== "" && !root.framed
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.text
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 2
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    }
}
