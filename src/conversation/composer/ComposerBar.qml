import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillmere

// The composer: the link preview of the text above, then the attachment
// button, a text field of one to eight lines that grows with its text, and
// the send button. Enter sends and Shift+Enter breaks the line (the key
// handler); the field's text goes to the state's composer on every edit, and
// what the state sets (a restored draft, the field cleared after a send)
// comes back into the field.
Rectangle {
    id: root
    objectName: "composerBar"

    required property ConversationController chatState
    readonly property ChatComposer composer: chatState.composer
    readonly property alias input: input
    // Control+Home and Control+End in the field, and Home and End in an empty
    // one: the conversation goes to its oldest loaded or its latest message.
    signal edgeKeyPressed(bool oldest)

    // The burn-time picker is made in idle time once wanted (see ChatPageBody), and at
    // once at the first tap.
    property bool popupsWanted: false

    function focusInput() { input.forceActiveFocus() }
    // closePopups() tells the popups made in Loaders.
    signal popupsClosing()
    function closePopups() {
        burnButton.closePicker()
        popupsClosing()
    }

    // Group slow mode (the private screen has none): the group's state, untyped, since the
    // composer is typed for both kinds of conversation.
    readonly property var groupState: chatState.isGroup ? chatState : null
    readonly property bool slowModeOn: groupState !== null && groupState.slowModeInterval >= 1
    readonly property bool slowModeHeld: groupState !== null && groupState.slowModeHeld

    color: Theme.surface
    readonly property real previewHeight: (previewCard.item as LinkPreviewInputCard)?.implicitHeight ?? 0
    readonly property real topInset: previewHeight + (limitHint.visible ? limitHint.height + 4 : 0)
    implicitHeight: fieldBox.height + 16 + topInset

    Rectangle {
        width: parent.width
        height: Theme.dividerThickness
        color: Theme.divider
    }

    // The link preview of the text, made with the first preview and then kept
    // (it hides itself without one).
    Loader {
        id: previewCard
        width: parent.width
        active: root.chatState.linkPreview.hasPreview || item !== null
        sourceComponent: previewCardComponent
    }

    Label {
        id: limitHint
        objectName: "lengthLimitHint"
        x: 24
        y: 6 + root.previewHeight
        visible: limitTimer.running
        text: L10n.tr.messageLengthLimitReached
        font.pixelSize: 12
        color: Theme.error
    }
    Timer { id: limitTimer; interval: 2500 }

    Rectangle {
        id: fieldBox
        objectName: "composerField"
        x: burnButton.x + burnButton.width + 4
        y: 8 + root.topInset
        width: root.width - x - 12 - 8 - sendButton.width
        height: Math.min(Math.max(input.implicitHeight, 40), maxHeight)
        readonly property real maxHeight: 8 * fontInfo.lineSpacing + input.topPadding + input.bottomPadding
        radius: 20
        color: Theme.textFieldFill
        border.width: input.activeFocus ? Theme.textFieldFocusedBorderWidth : 0
        border.color: Theme.textFieldFocusedBorder

        FontMetrics { id: fontInfo; font: input.font }

        ScrollView {
            id: scroller
            anchors.fill: parent
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff

            TextArea {
                id: input
                objectName: "composerInput"
                width: scroller.availableWidth
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                placeholderText: L10n.tr.enterMessage
                placeholderTextColor: Theme.textFieldHint
                color: Theme.onSurface
                font.pixelSize: 15
                leftPadding: root.slowModeOn ? 40 : 16
                rightPadding: 16
                topPadding: 10
                bottomPadding: 10
                selectByMouse: true
                persistentSelection: true
                background: null
                Component.onCompleted: text = root.composer.text
                Keys.onPressed: (event) => {
                    // A text too long for a message is refused before the field lays it out.
                    if (event.matches(StandardKey.Paste)) {
                        event.accepted = !root.composer.acceptsPaste(root, selectionStart, selectionEnd)
                        return
                    }
                    if (event.key !== Qt.Key_Home && event.key !== Qt.Key_End)
                        return
                    if (event.modifiers === Qt.ControlModifier || (event.modifiers === Qt.NoModifier && text === "")) {
                        root.edgeKeyPressed(event.key === Qt.Key_Home)
                        event.accepted = true
                    }
                }
                onTextChanged: {
                    if (text !== root.composer.text) {
                        root.composer.text = text
                        root.chatState.linkPreview.schedule(root.composer.text)
                    }
                }
            }
        }

        // The middle button pastes the selection's text: refused in the same way.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.MiddleButton
            onPressed: (mouse) => {
                mouse.accepted = !root.composer.acceptsPaste(root, input.selectionStart, input.selectionEnd, true)
            }
        }

        // Image data dropped on the field (a picture dragged out of a browser or
        // an editor) is sent at once; dropped files are the screen's drop target's.
        DropArea {
            objectName: "composerImageDrop"
            anchors.fill: parent
            function imageFormat(drag) {
                for (const url of drag.urls)
                    if (String(url).startsWith("file:"))
                        return ""
                for (const format of drag.formats)
                    if (format.startsWith("image/"))
                        return format
                return ""
            }
            onEntered: (drag) => { drag.accepted = imageFormat(drag) !== "" }
            onDropped: (drop) => {
                const format = imageFormat(drop)
                if (format === "")
                    return
                root.chatState.attachments.onKeyboardImageInserted(format, drop.getDataAsArrayBuffer(format))
                drop.acceptProposedAction()
            }
        }
    }

    // The timer icon at the field's start while the group has slow mode, made only then.
    Loader {
        id: slowModeIcon
        x: fieldBox.x + 4
        anchors.verticalCenter: fieldBox.verticalCenter
        active: root.slowModeOn
        sourceComponent: slowModeIconComponent
    }
    // The countdown that replaces the send button while slow mode holds the user back.
    Loader {
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.bottom: fieldBox.bottom
        active: root.slowModeHeld
        sourceComponent: slowModeRingComponent
    }
    // Made by their Loaders in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: previewCardComponent
        LinkPreviewInputCard { linkPreview: root.chatState.linkPreview }
    }
    Component {
        id: slowModeIconComponent
        ToolButton {
            objectName: "slowModeIcon"
            width: 32; height: 32
            padding: 0
            icon.source: Icons.url("timer")
            icon.width: 18
            icon.height: 18
            icon.color: Theme.secondaryText
            onClicked: slowModeTip.visible = !slowModeTip.visible
            Connections {
                target: root
                function onPopupsClosing() { slowModeTip.close() }
            }
            ToolTip {
                id: slowModeTip
                objectName: "slowModeTooltip"
                y: -height - 4
                timeout: 3000
                text: root.slowModeOn ? root.groupState.slowModeTooltip : ""
            }
        }
    }
    Component {
        id: slowModeRingComponent
        Item {
            id: slowModeRing
            objectName: "slowModeRing"
            width: 40; height: 40
            readonly property real progress: root.slowModeHeld ? root.groupState.slowModeProgress : 0
            onProgressChanged: ringCanvas.requestPaint()
            // What the ring stands for, on hover.
            HoverHandler { id: ringHover }
            HoverToolTip {
                control: slowModeRing
                tipName: "slowModeRingToolTip"
                pointerOver: ringHover.hovered
                text: root.slowModeHeld ? root.groupState.slowModeTooltip : ""
            }
            Canvas {
                id: ringCanvas
                anchors.fill: parent
                anchors.margins: 2
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const r = width / 2 - 1.5
                    ctx.lineWidth = 3
                    ctx.strokeStyle = Theme.surfaceContainerHighest
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
                    ctx.stroke()
                    ctx.strokeStyle = Theme.primary
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, r, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * slowModeRing.progress)
                    ctx.stroke()
                }
            }
            Label {
                objectName: "slowModeRemaining"
                anchors.centerIn: parent
                text: root.slowModeHeld ? root.groupState.slowModeRemaining : ""
                font.pixelSize: 11
                font.bold: true
                color: Theme.primary
            }
        }
    }
    // qmllint enable unqualified

    ToolButton {
        id: attachButton
        objectName: "attachButton"
        x: 4
        anchors.bottom: fieldBox.bottom
        width: 40; height: 40
        padding: 0
        icon.source: Icons.url("attach_file")
        icon.width: 22; icon.height: 22
        icon.color: Theme.secondaryText
        enabled: !root.chatState.sendHeld
        opacity: enabled ? 1 : 0.3
        onClicked: root.chatState.attachments.openMenu()
        HoverToolTip {
            tipName: "attachToolTip"
            text: L10n.tr.attachFile
        }
    }

    BurnModeButton {
        id: burnButton
        x: attachButton.x + attachButton.width
        anchors.bottom: fieldBox.bottom
        seconds: root.chatState.settings.burnTtl
        label: root.chatState.settings.burnTtlLabel
        choices: root.chatState.settings.burnChoices
        pickerWanted: root.popupsWanted
        onChanged: (seconds) => root.chatState.settings.setBurnTtl(seconds)
    }

    RoundButton {
        id: sendButton
        objectName: "sendButton"
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.bottom: fieldBox.bottom
        width: 40; height: 40
        padding: 0
        visible: !root.slowModeHeld
        // Without text it is the microphone, which opens the voice recorder.
        enabled: root.composer.canSend || !root.composer.hasText
        icon.source: root.composer.sending ? Icons.url("pending_actions")
                   : !root.composer.hasText ? Icons.url("mic")
                                            : Icons.url("send")
        icon.width: 20
        icon.height: 20
        icon.color: root.composer.hasText && !root.composer.sending ? Theme.onPrimary : Theme.secondaryText
        Material.elevation: 0
        background: Rectangle {
            radius: 20
            color: root.composer.hasText && !root.composer.sending ? Theme.primary : Theme.surfaceContainerHighest
        }
        HoverToolTip {
            tipName: "sendToolTip"
            text: root.composer.hasText ? L10n.tr.send : L10n.tr.recordVoiceMessage
        }
        onClicked: root.composer.hasText ? root.chatState.send() : VoiceRecorder.openSheet(root, root.chatState)
    }

    ChatKeyHandler {
        target: input
        onSendRequested: root.chatState.send()
        // A picture on the clipboard is offered for sending; text is pasted by the field.
        onPasteRequested: root.chatState.attachments.pasteFromClipboard()
    }

    Connections {
        target: root.composer
        // Text set by the state (a cut to the limit, a draft, a clear): the field follows.
        function onTextChanged() {
            if (input.text !== root.composer.text) {
                const atEnd = input.cursorPosition >= input.length
                input.text = root.composer.text
                if (atEnd || input.cursorPosition > input.length)
                    input.cursorPosition = input.length
            }
        }
        function onTruncated() {
            input.cursorPosition = input.length
            limitTimer.restart()
        }
        function onFocusRequested() { input.forceActiveFocus() }
    }
}
