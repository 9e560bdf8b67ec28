import QtQuick
import QtQuick.Controls
import Quillmere

// The voice recorder in a bottom sheet over the conversation. Closing it
// (swipe, scrim, Escape or after the send) ends the recorder and removes the
// sheet.
BottomSheet {
    id: sheet
    objectName: "voiceRecorderSheet"

    property string convType
    property string chatId
    property ConversationContext conversation: null
    readonly property VoiceRecorderWidgetState recorderState: widget.recorderState

    height: widget.implicitHeight
    modal: true

    VoiceRecorderWidget {
        id: widget
        width: sheet.width
        convType: sheet.convType
        chatId: sheet.chatId
        conversation: sheet.conversation
        onSent: sheet.close()
    }

    // The microphone and the player open once the sheet shows, not before it.
    onOpened: widget.recorderState.prepareDevices()
    onClosed: {
        widget.recorderState.close()
        sheet.destroy()
    }
}
