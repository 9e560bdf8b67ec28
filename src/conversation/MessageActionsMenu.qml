pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

// The actions on a message, opened at the pointer: the row of reaction emoji
// and the entries the state offers for the message, then Cancel. Escape or a
// click elsewhere closes it; every entry closes it before it acts. A plain tap
// on a text waits out the double-click time first: a double tap opens the
// text's page instead. The message's sheets (details, quote) live here too.
Popup {
    id: menu
    objectName: "messageActionsMenu"

    required property ConversationController chatState
    property string key
    property string kind
    property var actions: []
    readonly property var entries: actions.filter(a => a !== "react")
    readonly property bool showReactions: actions.indexOf("react") >= 0

    // The message's detail sheet, failed-send sheet and quote selector, over
    // the menu's parent.
    readonly property MessageSheetViews sheetViews: MessageSheetViews {
        parent: menu.parent
        anchors.fill: parent
        sheets: menu.chatState.sheets
    }
    Connections {
        target: menu.chatState.sheets
        function onOpening() { pending.stop() }
    }
    Timer {
        id: pending
        property var request: []
        interval: Qt.styleHints.mouseDoubleClickInterval // qmllint disable
        onTriggered: menu.openNow(request[0], request[1], request[2], request[3])
    }

    // Opens the menu for a message at a point of the menu's parent; nothing
    // when the message offers no action.
    function openFor(messageKey, messageKind, px, py) {
        // A plain tap on a text ("textTap") waits for a second tap.
        if (messageKind === "textTap") {
            pending.request = [messageKey, "text", px, py]
            pending.restart()
            return
        }
        openNow(messageKey, messageKind, px, py)
    }
    function openNow(messageKey, messageKind, px, py) {
        const offered = chatState.actionsFor(messageKey)
        if (offered.length === 0)
            return
        key = messageKey
        kind = messageKind
        actions = offered
        const p = parent
        x = Math.max(8, Math.min(px, (p ? p.width : px) - width - 8))
        // The entries are laid out only later: the height from their count.
        const rows = offered.filter(a => a !== "react").length + 1
        const strip = offered.indexOf("react") >= 0 ? 44 + Theme.dividerThickness : 0
        const tall = topPadding + bottomPadding + strip + rows * 44
        y = Math.max(8, Math.min(py, (p ? p.height : py) - tall - 8))
        open()
    }

    function labelOf(action) {
        switch (action) {
        case "forward": return L10n.tr.forward
        case "multiSelect": return L10n.tr.multiSelect
        case "reply": return L10n.tr.reply
        case "quote": return L10n.tr.quoteReply
        case "copy": return L10n.tr.copyText
        case "save": return kind === "image" ? L10n.tr.saveImage
                          : kind === "video" ? L10n.tr.saveVideo : L10n.tr.saveToDownloads
        case "recall": return L10n.tr.recall
        case "edit": return L10n.tr.editMessage
        case "details": return L10n.tr.viewMessageDetails
        default: return action
        }
    }
    function iconOf(action) {
        switch (action) {
        case "forward": return "qrc:/Quillmere/theme/icons/forward.svg"
        case "multiSelect": return "qrc:/Quillmere/theme/icons/check_circle.svg"
        case "reply": return "qrc:/Quillmere/conversation/icons/reply.svg"
        case "quote": return "qrc:/Quillmere/conversation/icons/quote.svg"
        case "copy": return "qrc:/Quillmere/theme/icons/copy.svg"
        case "save": return "qrc:/Quillmere/conversation/icons/download.svg"
        case "recall": return "qrc:/Quillmere/conversation/icons/undo.svg"
        case "edit": return "qrc:/Quillmere/theme/icons/edit.svg"
        case "details": return "qrc:/Quillmere/theme/icons/info.svg"
        default: return ""
        }
    }
    function run(action) {
        const k = key
        close()
        switch (action) {
        case "forward": chatState.forward(k); break
        case "multiSelect": chatState.selection.enter(k); break
        case "reply": chatState.replyTo(k); break
        case "quote": chatState.sheets.showQuoteSelector(k); break
        case "copy": chatState.copy(k); break
        case "save": chatState.save(k); break
        case "recall": chatState.recall(k); break
        case "edit": chatState.startEdit(k); break
        case "details": chatState.sheets.showMessageDetail(k); break
        }
    }

    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 6
    width: 320

    background: Rectangle {
        radius: 12
        color: Theme.surface
        // A dark menu on a dark page needs its edge drawn.
        border.width: 1
        border.color: Theme.isDark ? Theme.outlineVariant : Theme.outline
    }

    Column {
        width: menu.availableWidth
        spacing: 0

        Flickable {
            objectName: "reactionStrip"
            visible: menu.showReactions
            width: menu.availableWidth
            height: visible ? 44 : 0
            contentWidth: 12 * 40
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            Row {
                Repeater {
                    model: menu.showReactions ? menu.chatState.reactionEmoji() : []
                    delegate: ItemDelegate {
                        id: emojiButton
                        required property string modelData
                        objectName: "reactionEmoji"
                        width: 40; height: 44
                        padding: 0
                        contentItem: Text {
                            text: emojiButton.modelData
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            font.pixelSize: 22
                        }
                        onClicked: {
                            const k = menu.key
                            menu.close()
                            menu.chatState.react(k, emojiButton.modelData)
                        }
                    }
                }
            }
        }
        Rectangle {
            visible: menu.showReactions
            width: menu.availableWidth
            height: visible ? Theme.dividerThickness : 0
            color: Theme.divider
        }

        Repeater {
            model: menu.entries
            delegate: ItemDelegate {
                id: entry
                required property string modelData
                objectName: "menuEntry_" + modelData
                width: menu.availableWidth
                height: 44
                icon.source: menu.iconOf(modelData)
                icon.width: 20
                icon.height: 20
                icon.color: modelData === "recall" ? Theme.error : Theme.onSurface
                text: menu.labelOf(modelData)
                font.pixelSize: 15
                Material.foreground: modelData === "recall" ? Theme.error : Theme.onSurface
                onClicked: menu.run(modelData)
            }
        }
        ItemDelegate {
            objectName: "menuEntry_cancel"
            width: menu.availableWidth
            height: 44
            icon.source: "qrc:/Quillmere/theme/icons/close.svg"
            icon.width: 20
            icon.height: 20
            icon.color: Theme.secondaryText
            text: L10n.tr.cancel
            font.pixelSize: 15
            onClicked: menu.close()
        }
    }
}
