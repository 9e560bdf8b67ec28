import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Quillmere

// Covers a conversation's body: files dragged from the desktop show the
// overlay, and dropped ones are sent (the state's rules decide what goes).
DropArea {
    id: target
    objectName: "fileDropTarget"

    required property ConversationContext chatState
    readonly property alias state: dropState

    keys: ["text/uri-list"]

    FileDropTargetState {
        id: dropState
        chatState: target.chatState
    }

    onEntered: (drag) => {
        if (drag.hasUrls)
            dropState.dragEntered()
        else
            drag.accepted = false
    }
    onExited: dropState.dragExited()
    onDropped: (drop) => {
        if (drop.hasUrls) {
            drop.acceptProposedAction()
            dropState.dropped(drop.urls)
        } else {
            dropState.dragExited()
        }
    }

    // The overlay, made at the first drag over the body and kept (it hides itself).
    Loader {
        anchors.fill: parent
        active: dropState.isDragging || item !== null
        sourceComponent: overlayComponent
    }
    // Made by its Loader in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: overlayComponent
        Rectangle {
            objectName: "dropOverlay"
            visible: dropState.isDragging
            color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
            Column {
                anchors.centerIn: parent
                spacing: 8
                IconImage {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 48; height: 48
                    sourceSize.width: 48; sourceSize.height: 48
                    source: Icons.url("upload")
                    color: Theme.primary
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.tr.dropFileToSend
                    font.pixelSize: 16
                    font.weight: Font.DemiBold
                    color: Theme.primary
                }
            }
        }
    }
    // qmllint enable unqualified
}
