import QtQuick
import QtQuick.Controls
import Quillmere

// The voice recorder in a bottom sheet over the conversation. Closing it
// (swipe, scrim, Escape or after the send) ends the recorder and removes the
// sheet. While a call or the lock screen hides its conversation's screen the
// sheet is parked: the take stops, is kept, and shows again with the screen.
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
        onSent: sheet.end()
    }

    // Hidden, not ended: what was recorded waits for the screen to show again.
    property bool parked: false
    function park() {
        if (parked || !visible)
            return
        parked = true
        widget.recorderState.hold()
        close()
    }
    function unpark() {
        if (!parked)
            return
        parked = false
        widget.recorderState.unhold()
        open()
    }
    // Ends the recorder (its conversation went, or the take was sent), parked or not.
    function end() {
        parked = false
        if (visible) {
            close()
            return
        }
        widget.recorderState.close()
        sheet.destroy()
    }

    // The microphone and the player open once the sheet shows, not before it.
    onOpened: widget.recorderState.prepareDevices()
    onClosed: {
        if (parked)
            return
        widget.recorderState.close()
        sheet.destroy()
    }
}
