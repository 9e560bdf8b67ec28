import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The private conversation's more-options sheet: voice and video call (once
// the call screen is there), mute or unmute, and the peer's details.
BottomSheet {
    id: sheet
    objectName: "privateOptionsSheet"
    Material.foreground: Theme.onSurface

    required property ConversationController chatState
    // The page the sheet opens other pages from, and the conversation's title.
    property Item page
    property string title: ""

    height: column.implicitHeight + 16

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            Layout.bottomMargin: 4
            width: 36; height: 4; radius: 2
            color: Theme.outline
        }
        ListRow {
            objectName: "voiceCallEntry"
            Layout.fillWidth: true
            text: L10n.tr.voiceCall
            icon.source: Icons.url("phone_ringing")
            icon.color: "#2E7D32"
            onClicked: {
                sheet.close()
                CallService.openPlacingScreen(sheet.page, sheet.chatState.chatId, sheet.title, false)
            }
        }
        ListRow {
            objectName: "videoCallEntry"
            Layout.fillWidth: true
            text: L10n.tr.videoCall
            icon.source: Icons.url("videocam")
            icon.color: "#1565C0"
            onClicked: {
                sheet.close()
                CallService.openPlacingScreen(sheet.page, sheet.chatState.chatId, sheet.title, true)
            }
        }
        ListRow {
            objectName: "muteEntry"
            Layout.fillWidth: true
            text: sheet.chatState.settings.muted ? L10n.tr.unmute : L10n.tr.mute
            icon.source: sheet.chatState.settings.muted ? Icons.url("notifications")
                                               : Icons.url("notifications_off")
            icon.color: Theme.onSurface
            onClicked: {
                sheet.close()
                sheet.chatState.settings.toggleMute()
            }
        }
        ListRow {
            objectName: "viewDetailsEntry"
            Layout.fillWidth: true
            text: L10n.tr.viewDetails
            icon.source: Icons.url("info")
            icon.color: Theme.onSurface
            onClicked: {
                sheet.close()
                Navigation.push(sheet.page, Pages.UserDetailPage, { userId: sheet.chatState.chatId, name: sheet.title })
            }
        }
    }
}
