import QtQuick
import QtQuick.Controls
import Quillmere

// The attachment popups of a conversation screen: the menu, the picture send
// sheet (made per set of pictures), the paste confirmation and the question
// before a received file is opened.
Item {
    id: views
    objectName: "chatAttachmentViews"

    required property ConversationController chatState
    // The popups are made in idle time once wanted, and at once when first asked for.
    property bool popupsWanted: true
    readonly property AttachmentMenu menu: menuLoader.item as AttachmentMenu
    readonly property AppDialog pasteDialog: pasteDialogLoader.item as AppDialog
    readonly property AppDialog openDialog: openDialogLoader.item as AppDialog
    property var imageSheet: null
    // The picture sheet lies over the window: it goes with the screen.
    Component.onDestruction: views.imageSheet?.close()

    function made(loader: Loader): QtObject {
        loader.active = true
        loader.asynchronous = false
        return loader.item
    }

    function closePopups() {
        views.imageSheet?.close()
        views.menu?.close()
        views.pasteDialog?.close()
        views.openDialog?.close()
    }

    // A file card's tap on a file that is here: asked first, then opened.
    function confirmOpen(fileId, ext, name) {
        const dialog = views.made(openDialogLoader) as AppDialog
        dialog.fileId = fileId
        dialog.ext = ext
        dialog.fileName = name
        dialog.open()
    }

    Loader {
        id: menuLoader
        active: views.popupsWanted
        asynchronous: true
        sourceComponent: menuComponent
    }
    // Made by its Loader in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: menuComponent
        AttachmentMenu {
            caller: views
            attachments: views.chatState.attachments
        }
    }
    // qmllint enable unqualified

    Component {
        id: sheetComponent
        ImageSendPreviewSheet {}
    }

    Connections {
        target: views.chatState.attachments
        function onMenuRequested() { (views.made(menuLoader) as AttachmentMenu).open() }
        function onImageSheetRequested(files) {
            views.imageSheet = sheetComponent.createObject(views.Overlay.overlay,
                { caller: views, chatState: views.chatState, files: files })
            views.imageSheet.open()
        }
        function onPasteConfirmRequested() { (views.made(pasteDialogLoader) as AppDialog).open() }
    }

    Loader {
        id: pasteDialogLoader
        active: views.popupsWanted
        asynchronous: true
        sourceComponent: pasteDialogComponent
    }
    // Made by its Loader in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: pasteDialogComponent
        AppDialog {
            id: pasteDialog
            objectName: "pasteImageDialog"
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            property bool answered: false
            title: visible ? L10n.tr.sendPastedImage : ""
            onAboutToShow: answered = false
            onClosed: if (!answered) views.chatState.attachments.answerPaste(false)
            contentItem: Item {
                implicitWidth: pastePicture.width
                implicitHeight: pastePicture.height
                // At its own size, or fitted into 60 % of the window; never blown up.
                Image {
                    id: pastePicture
                    objectName: "pastePicture"
                    readonly property size picture: views.chatState.attachments.pastePictureSize
                    readonly property real maxW: (views.Window.width > 0 ? views.Window.width : 800) * 0.6
                    readonly property real maxH: (views.Window.height > 0 ? views.Window.height : 600) * 0.6
                    readonly property real fit: picture.width > 0 && picture.height > 0
                        ? Math.min(1, maxW / picture.width, maxH / picture.height) : 0
                    // Nothing to load once the picture is answered: its file is gone then.
                    source: pastePicture.fit > 0 ? views.chatState.attachments.pastePreview : ""
                    // Centred where the buttons make the dialog wider than the picture.
                    x: Math.max(0, (parent.width - width) / 2)
                    width: Math.round(picture.width * fit)
                    height: Math.round(picture.height * fit)
                    sourceSize.width: width
                    sourceSize.height: height
                    fillMode: Image.PreserveAspectFit
                    cache: false
                }
            }
            footer: DialogButtons {
                Button {
                    objectName: "pasteCancel"
                    text: L10n.tr.cancel
                    flat: true
                    onClicked: pasteDialog.close()
                }
                RaisedButton {
                    objectName: "pasteSend"
                    text: L10n.tr.send
                    onClicked: {
                        pasteDialog.answered = true
                        pasteDialog.close()
                        views.chatState.attachments.answerPaste(true)
                    }
                }
            }
        }
    }
    // qmllint enable unqualified

    Loader {
        id: openDialogLoader
        active: views.popupsWanted
        asynchronous: true
        sourceComponent: openDialogComponent
    }
    // Made by its Loader in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: openDialogComponent
        AppDialog {
            id: openDialog
            objectName: "openFileDialog"
            property string fileId
            property string ext
            property string fileName
            width: Math.max(0, Math.min(views.Window.width - 48, 420))
            closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
            title: visible ? L10n.tr.openFileQuestion : ""
            contentItem: Label {
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                color: Theme.dialogContent
                font: Theme.dialogContentFont
                text: openDialog.visible ? L10n.tr.openFileWarning(UiHelpers.shownName(openDialog.fileName)) : ""
            }
            footer: DialogButtons {
                Button {
                    objectName: "openFileCancel"
                    text: L10n.tr.cancel
                    flat: true
                    onClicked: openDialog.close()
                }
                Button {
                    objectName: "openFileConfirm"
                    text: L10n.tr.openFileAction
                    flat: true
                    onClicked: {
                        openDialog.close()
                        AssetService.openFile(views, openDialog.fileId, openDialog.ext)
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
