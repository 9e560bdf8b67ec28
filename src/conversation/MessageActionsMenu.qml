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
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 * Theme.motionScale } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 * Theme.motionScale } }

    required property ConversationController chatState
    property string key
    // MessageKind.Kind of the message.
    property int kind: MessageKind.Text
    // MessageActions.Action values, in menu order.
    property var offered: []
    readonly property var entries: offered.filter(a => a !== MessageActions.React)
    readonly property bool showReactions: offered.indexOf(MessageActions.React) >= 0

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
    // when the message offers no action. A plain tap on a text waits for a
    // second tap.
    function openFor(messageKey, messageKind, tapped, px, py) {
        if (tapped) {
            pending.request = [messageKey, messageKind, px, py]
            pending.restart()
            return
        }
        openNow(messageKey, messageKind, px, py)
    }
    function openNow(messageKey, messageKind, px, py) {
        const actions = chatState.actions.actionsFor(messageKey)
        if (actions.length === 0)
            return
        key = messageKey
        kind = messageKind
        offered = actions
        const p = parent
        x = Math.max(8, Math.min(px, (p ? p.width : px) - width - 8))
        // The entries are laid out only later: the height from their count.
        const rows = actions.filter(a => a !== MessageActions.React).length + 1
        const strip = actions.indexOf(MessageActions.React) >= 0 ? 44 + Theme.dividerThickness : 0
        const tall = topPadding + bottomPadding + strip + rows * 44
        y = Math.max(8, Math.min(py, (p ? p.height : py) - tall - 8))
        open()
    }
    // The conversation switched: the menu, a tap waiting and the sheets close.
    function dismiss() {
        pending.stop()
        close()
        sheetViews.closeAll()
    }

    function labelOf(action) {
        switch (action) {
        case MessageActions.Forward: return L10n.tr.forward
        case MessageActions.MultiSelect: return L10n.tr.multiSelect
        case MessageActions.Reply: return L10n.tr.reply
        case MessageActions.Quote: return L10n.tr.quoteReply
        case MessageActions.Copy: return L10n.tr.copyText
        case MessageActions.Save: return kind === MessageKind.Image ? L10n.tr.saveImage
                                       : kind === MessageKind.Video ? L10n.tr.saveVideo
                                       : L10n.tr.saveToDownloads
        case MessageActions.Recall: return L10n.tr.recall
        case MessageActions.Edit: return L10n.tr.editMessage
        case MessageActions.Details: return L10n.tr.viewMessageDetails
        default: return ""
        }
    }
    function iconOf(action) {
        switch (action) {
        case MessageActions.Forward: return Icons.url("forward")
        case MessageActions.MultiSelect: return Icons.url("check_circle")
        case MessageActions.Reply: return Icons.url("reply")
        case MessageActions.Quote: return Icons.url("quote")
        case MessageActions.Copy: return Icons.url("copy")
        case MessageActions.Save: return Icons.url("download")
        case MessageActions.Recall: return Icons.url("undo")
        case MessageActions.Edit: return Icons.url("edit")
        case MessageActions.Details: return Icons.url("info")
        default: return ""
        }
    }

    modal: false
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 6
    // Wide enough for the whole row of reaction emoji, as far as the area allows.
    width: Math.max(0, Math.min(12 * 36 + 2 * padding, parent ? parent.width - 16 : 320))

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
            contentWidth: emojiRow.width
            clip: true
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            Row {
                id: emojiRow
                Repeater {
                    id: emojiButtons
                    model: menu.showReactions ? menu.chatState.actions.reactionEmoji() : []
                    delegate: ItemDelegate {
                        id: emojiButton
                        required property string modelData
                        objectName: "reactionEmoji"
                        // All in the row when they fit at 30 or more; else the row scrolls.
                        width: Math.max(30, menu.availableWidth / Math.max(1, emojiButtons.count))
                        height: 44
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
                            menu.chatState.actions.react(k, emojiButton.modelData)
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
                required property int modelData
                readonly property bool warns: modelData === MessageActions.Recall
                objectName: "menuEntry_" + menu.chatState.actions.nameOf(modelData)
                width: menu.availableWidth
                height: 44
                icon.source: menu.iconOf(modelData)
                icon.width: 20
                icon.height: 20
                icon.color: entry.warns ? Theme.error : Theme.onSurface
                text: menu.labelOf(modelData)
                font.pixelSize: 15
                Material.foreground: entry.warns ? Theme.error : Theme.onSurface
                onClicked: {
                    const k = menu.key
                    menu.close()
                    menu.chatState.actions.run(modelData, k)
                }
            }
        }
        ItemDelegate {
            objectName: "menuEntry_cancel"
            width: menu.availableWidth
            height: 44
            icon.source: Icons.url("close")
            icon.width: 20
            icon.height: 20
            icon.color: Theme.secondaryText
            text: L10n.tr.cancel
            font.pixelSize: 15
            onClicked: menu.close()
        }
    }
}
