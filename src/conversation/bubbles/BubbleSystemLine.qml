import QtQuick
import Quillmere

// A system message: one centred line of small text, its template worded in the current language
// with tappable arguments (a user opens their details, a toast its dialog); without a template
// the message's own text. A tap anywhere else opens the message's details.
Item {
    id: root

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    readonly property var parsed: root.bubble && root.bubble.message ? root.bubble.message.parsedContent : null
    readonly property bool hasPayload: !!root.parsed && root.parsed.hasSystemMessagePayload

    implicitWidth: hasPayload ? templated.implicitWidth : plain.implicitWidth
    implicitHeight: hasPayload ? templated.implicitHeight : plain.implicitHeight

    SystemMessageView {
        id: templated
        visible: root.hasPayload
        width: root.width
        payload: root.hasPayload ? root.parsed.systemMessagePayload : undefined
    }

    Text {
        id: plain
        objectName: "systemLine"
        visible: !root.hasPayload
        width: root.width
        horizontalAlignment: Text.AlignHCenter
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        lineHeight: 1.3
        color: Theme.secondaryText
        text: root.bubble ? root.bubble.text : ""
    }

    // Taps on an argument are the argument's (the text takes them first).
    TapHandler { onTapped: root.bubble.sheetRequested("detail", root.bubble.messageKey) }
}
