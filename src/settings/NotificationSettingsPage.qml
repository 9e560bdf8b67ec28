pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "notificationSettingsPage"

    NotificationSettingsPageState {
        id: pageState
        objectName: "notificationState"
        page: root
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        page: root
        title: L10n.tr.notifications
    }

    component SectionHeading: Label {
        Layout.fillWidth: true
        Layout.topMargin: 20
        Layout.leftMargin: 20
        Layout.bottomMargin: 8
        font.pixelSize: 13
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        color: Theme.secondaryText
    }

    component Card: Rectangle {
        default property alias rows: cardColumn.data
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        implicitHeight: cardColumn.implicitHeight
        radius: 12
        color: Theme.cardColor
        clip: true
        ColumnLayout {
            id: cardColumn
            width: parent.width
            spacing: 0
        }
    }

    component ThinDivider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 68
        implicitHeight: 1
        color: Theme.divider
    }

    // Only the switch reacts; the row itself does not.
    component SwitchTile: Item {
        id: tile
        property int setting
        property string iconName
        property string title
        property string subtitle
        // Read again whenever the values change (a comma expression would lose
        // that dependency in the compiled binding).
        readonly property bool rowEnabled: pageState.values.length > 0 && pageState.isEnabled(tile.setting)
        readonly property bool on: rowEnabled && pageState.values[setting] === true
        Layout.fillWidth: true
        implicitHeight: content.implicitHeight + 24

        RowLayout {
            id: content
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 12
            spacing: 16
            Rectangle {
                implicitWidth: 36
                implicitHeight: 36
                radius: 8
                color: tile.on ? Theme.primary : Theme.surfaceContainerHighest
                AppIcon {
                    anchors.centerIn: parent
                    name: tile.iconName
                    size: 20
                    color: tile.on ? "white" : Theme.onSurfaceVariant
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: tile.title
                    color: tile.rowEnabled ? Theme.mainText : Theme.secondaryText
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: tile.subtitle
                    color: Theme.secondaryText
                    opacity: tile.rowEnabled ? 1.0 : 0.6
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            AppSwitch {
                objectName: tile.objectName + "Switch"
                enabled: tile.rowEnabled
                checked: tile.on
                onToggled: {
                    const v = checked
                    checked = Qt.binding(() => tile.on)
                    pageState.setValue(tile.setting, v)
                }
            }
        }
    }

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 0

            SectionHeading { objectName: "heading0"; text: L10n.tr.notifications.toUpperCase() }
            Card {
                SwitchTile {
                    objectName: "rowNotificationsEnabled"
                    setting: NotificationSettingsPageState.NotificationsEnabled
                    iconName: "notifications"
                    title: L10n.tr.enableNotifications
                    subtitle: L10n.tr.showNotificationsForNewMessages
                }
            }

            SectionHeading { objectName: "heading1"; text: L10n.tr.messageNotifications.toUpperCase() }
            Card {
                SwitchTile {
                    objectName: "rowPrivateNotifications"
                    setting: NotificationSettingsPageState.PrivateNotifications
                    iconName: "person"
                    title: L10n.tr.privateChatNotifications
                    subtitle: L10n.tr.notificationsForDirectMessages
                }
                ThinDivider {}
                SwitchTile {
                    objectName: "rowGroupNotifications"
                    setting: NotificationSettingsPageState.GroupNotifications
                    iconName: "groups"
                    title: L10n.tr.groupNotifications
                    subtitle: L10n.tr.notificationsForGroupMessages
                }
            }

            SectionHeading { objectName: "heading2"; text: L10n.tr.notifications.toUpperCase() }
            Card {
                SwitchTile {
                    objectName: "rowNotificationSound"
                    setting: NotificationSettingsPageState.NotificationSound
                    iconName: "volume_up"
                    title: L10n.tr.notificationSound
                    subtitle: L10n.tr.playSoundForNewNotifications
                }
                ThinDivider {}
                SwitchTile {
                    objectName: "rowNotificationVibration"
                    setting: NotificationSettingsPageState.NotificationVibration
                    iconName: "vibration"
                    title: L10n.tr.vibration
                    subtitle: L10n.tr.vibrateForNewNotifications
                }
                ThinDivider {}
                SwitchTile {
                    objectName: "rowNotificationPreview"
                    setting: NotificationSettingsPageState.NotificationPreview
                    iconName: "visibility"
                    title: L10n.tr.messagePreview
                    subtitle: L10n.tr.showMessageContentInNotifications
                }
            }

            SectionHeading { objectName: "heading3"; text: L10n.tr.callNotifications.toUpperCase() }
            Card {
                SwitchTile {
                    objectName: "rowCallRingtone"
                    setting: NotificationSettingsPageState.CallRingtone
                    iconName: "phone_ringing"
                    title: L10n.tr.ringtone
                    subtitle: L10n.tr.playSoundOnIncomingCalls
                }
                ThinDivider {}
                SwitchTile {
                    objectName: "rowCallVibration"
                    setting: NotificationSettingsPageState.CallVibration
                    iconName: "vibration"
                    title: L10n.tr.vibration
                    subtitle: L10n.tr.vibrateOnIncomingCalls
                }
            }

            Item { implicitHeight: 24 }
        }
    }
}
