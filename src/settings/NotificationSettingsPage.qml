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
        flickable: scroll.contentItem as Flickable
        page: root
        title: L10n.tr.notifications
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
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 0

            SettingsSectionHeading { objectName: "heading0"; text: L10n.tr.notifications.toUpperCase() }
            SettingsCard {
                SwitchTile {
                    objectName: "rowNotificationsEnabled"
                    setting: NotificationSettingsPageState.NotificationsEnabled
                    iconName: "notifications"
                    title: L10n.tr.enableNotifications
                    subtitle: L10n.tr.showNotificationsForNewMessages
                }
            }

            SettingsSectionHeading { objectName: "heading1"; text: L10n.tr.messageNotifications.toUpperCase() }
            SettingsCard {
                SwitchTile {
                    objectName: "rowPrivateNotifications"
                    setting: NotificationSettingsPageState.PrivateNotifications
                    iconName: "person"
                    title: L10n.tr.privateChatNotifications
                    subtitle: L10n.tr.notificationsForDirectMessages
                }
                SwitchTile {
                    objectName: "rowGroupNotifications"
                    setting: NotificationSettingsPageState.GroupNotifications
                    iconName: "groups"
                    title: L10n.tr.groupNotifications
                    subtitle: L10n.tr.notificationsForGroupMessages
                }
            }

            SettingsSectionHeading { objectName: "heading2"; text: L10n.tr.notifications.toUpperCase() }
            SettingsCard {
                SwitchTile {
                    objectName: "rowNotificationSound"
                    setting: NotificationSettingsPageState.NotificationSound
                    iconName: "volume_up"
                    title: L10n.tr.notificationSound
                    subtitle: L10n.tr.playSoundForNewNotifications
                }
                SwitchTile {
                    objectName: "rowNotificationVibration"
                    setting: NotificationSettingsPageState.NotificationVibration
                    iconName: "vibration"
                    title: L10n.tr.vibration
                    subtitle: L10n.tr.vibrateForNewNotifications
                }
                SwitchTile {
                    objectName: "rowNotificationPreview"
                    setting: NotificationSettingsPageState.NotificationPreview
                    iconName: "visibility"
                    title: L10n.tr.messagePreview
                    subtitle: L10n.tr.showMessageContentInNotifications
                }
            }

            SettingsSectionHeading { objectName: "heading3"; text: L10n.tr.callNotifications.toUpperCase() }
            SettingsCard {
                SwitchTile {
                    objectName: "rowCallRingtone"
                    setting: NotificationSettingsPageState.CallRingtone
                    iconName: "phone_ringing"
                    title: L10n.tr.ringtone
                    subtitle: L10n.tr.playSoundOnIncomingCalls
                }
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
