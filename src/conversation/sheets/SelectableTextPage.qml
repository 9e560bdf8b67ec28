import QtQuick
import QtQuick.Controls
import Quillmere

// A message's whole text, for free selection and copying.
Page {
    id: root
    objectName: "selectableTextPage"

    property string text: ""

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: flick
        page: root
        title: L10n.tr.text
        IconButton {
            objectName: "copyAllButton"
            icon.source: Icons.url("copy")
            icon.color: Theme.appBarIcon
            onClicked: {
                SheetText.copy(root.text)
                Toast.showInfo(root, L10n.tr.copied)
            }
            AppToolTip {
                objectName: "copyAllButtonToolTip"
                text: L10n.tr.copied
            }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        TextEdit {
            id: body
            objectName: "selectableText"
            x: 28
            y: 24
            width: flick.width - 56
            text: root.text
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            persistentSelection: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: 17
            color: Theme.onSurface
            selectionColor: Theme.primary
            selectedTextColor: Theme.onPrimary
            onTextChanged: SheetText.setLineHeight(textDocument, 1.6)
            Component.onCompleted: SheetText.setLineHeight(textDocument, 1.6)
        }
    }
}
