pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// A system message in the current language; arguments other than plain
// texts are blue, bold and tappable.
Item {
    id: root
    objectName: "systemMessageView"

    // A SystemMessagePayload value.
    property var payload

    implicitHeight: label.implicitHeight
    implicitWidth: label.implicitWidth

    SystemMessageViewState {
        id: viewState
        view: root
        payload: root.payload
        onToastDialogRequested: (title, content) => {
            toastDialog.title = title
            toastContent.text = content
            toastDialog.open()
        }
    }

    Text {
        id: label
        objectName: "systemMessageText"
        width: root.width
        textFormat: Text.StyledText
        text: viewState.markup
        wrapMode: Text.Wrap
        horizontalAlignment: viewState.plainFallback ? Text.AlignLeft : Text.AlignHCenter
        font.pixelSize: 12
        lineHeight: 1.4
        color: "grey"
        linkColor: "#1E88E5"
        onLinkActivated: (link) => viewState.tapLink(link)
        HoverHandler {
            cursorShape: label.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }

    AppDialog {
        id: toastDialog
        objectName: "systemToastDialog"
        width: Math.min((parent ? parent.width : 400) - 48, 400)
        Label {
            id: toastContent
            objectName: "systemToastContent"
            width: toastDialog.availableWidth
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.onSurface
        }
        footer: DialogButtons {
            Button {
                objectName: "systemToastConfirm"
                text: FixedTexts.noticeConfirm
                flat: true
                onClicked: toastDialog.close()
            }
        }
    }
}
