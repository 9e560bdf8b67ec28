import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

// The user marks the part of a text to quote; Reply stays off until some of
// it is marked.
AppDialog {
    id: dialog
    objectName: "quoteSelectorDialog"

    property string text
    // The marked part, "" at first.
    property string selected: ""

    signal chosen(string part)

    title: L10n.tr.quoteReply
    width: Math.min(parent ? parent.width - 48 : 480, 480)
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onAboutToShow: {
        selected = ""
        quoteText.deselect()
    }

    ScrollView {
        width: parent.width
        implicitHeight: Math.min(quoteText.implicitHeight, 320)
        clip: true
        TextEdit {
            id: quoteText
            objectName: "quoteText"
            width: dialog.availableWidth
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            persistentSelection: true
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            text: dialog.text
            font.pixelSize: 15
            color: Theme.onSurface
            selectionColor: Theme.primary
            selectedTextColor: Theme.onPrimary
            onSelectedTextChanged: dialog.selected = selectedText
            onTextChanged: SheetText.setLineHeight(textDocument, 1.5)
        }
    }

    footer: DialogButtons {
        Button {
            objectName: "quoteCancel"
            flat: true
            text: L10n.tr.cancel
            onClicked: dialog.close()
        }
        RaisedButton {
            objectName: "quoteReplyButton"
            enabled: dialog.selected !== ""
            text: L10n.tr.reply
            onClicked: {
                const part = dialog.selected
                dialog.close()
                dialog.chosen(part)
            }
        }
    }
}
