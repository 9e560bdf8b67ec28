pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillmere

// The signed-in user's own tab: the profile and key cards, the own QR code,
// and the settings and information screens.
Page {
    id: root
    objectName: "profilePage"

    readonly property color updateOrange: "#FF9500"

    ProfilePageState {
        id: profileState
        objectName: "profileState"
        page: root
        onUpdateDialogRequested: version => {
            updateDialog.version = version
            updateDialog.open()
        }
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: scroll.contentItem as Flickable
        page: root
        title: L10n.tr.meSender
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 0

            // The signed-in user; opens the profile editor.
            ItemDelegate {
                id: headerCard
                objectName: "profileHeaderCard"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 16
                padding: 16
                onClicked: profileState.open(ProfilePageState.Entry.editProfile)
                background: Rectangle {
                    radius: 12
                    color: headerCard.down ? Theme.listRowSelectedBackground : Theme.cardColor
                }
                contentItem: RowLayout {
                    spacing: 16
                    GeneralAvatar {
                        avatarUrl: profileState.avatarUrl
                        identifier: profileState.userId
                        name: profileState.nickname
                        radius: 28
                        fontSize: 24
                        viewAvatar: false
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label {
                            objectName: "profileNickname"
                            Layout.fillWidth: true
                            text: profileState.nickname
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font: Theme.titleLarge
                            color: Theme.mainText
                        }
                        Label {
                            objectName: "profileInfo"
                            Layout.fillWidth: true
                            visible: profileState.info !== ""
                            text: profileState.info
                            textFormat: Text.PlainText
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            font: Theme.bodySmall
                            color: Theme.secondaryText
                        }
                        RowLayout {
                            visible: profileState.userId !== ""
                            spacing: 4
                            AppIcon {
                                name: "lock"
                                size: 14
                                color: "#34C759"
                            }
                            Label {
                                text: L10n.tr.e2eEncrypted
                                font.pixelSize: 12
                                color: "#34C759"
                            }
                        }
                    }
                    AppIcon {
                        name: "chevron_right"
                        size: 20
                        color: Theme.secondaryText
                    }
                }
            }

            // The user identifier, which is the public key.
            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 12
                implicitHeight: keyRow.implicitHeight + 24
                radius: 12
                color: Theme.cardColor
                RowLayout {
                    id: keyRow
                    anchors.fill: parent
                    anchors.margins: 12
                    anchors.leftMargin: 16
                    spacing: 12
                    AppIcon {
                        name: "key"
                        size: 22
                        color: Theme.primary
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            text: L10n.tr.myPublicKeyUserId
                            font.pixelSize: 13
                            color: Theme.secondaryText
                        }
                        TextEdit {
                            objectName: "profileUserId"
                            Layout.fillWidth: true
                            text: profileState.userId
                            textFormat: TextEdit.PlainText
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.WrapAnywhere
                            font.family: "monospace"
                            font.pointSize: 11
                            color: Theme.mainText
                            selectionColor: Theme.primary
                        }
                    }
                    ToolButton {
                        objectName: "copyUserIdButton"
                        icon.source: Icons.url("copy")
                        onClicked: profileState.copyUserId()
                        AppToolTip {
                            objectName: "copyUserIdButtonToolTip"
                            text: L10n.tr.copyPublicKey
                        }
                    }
                }
            }

            SettingsSectionHeading { text: L10n.tr.meSender.toUpperCase() }
            SettingsCard {
                SecurityTile {
                    objectName: "myQrTile"
                    iconSource: Icons.url("qr_code")
                    tint: Theme.primary
                    title: L10n.tr.myQrCode
                    onClicked: profileState.showMyQr()
                }
            }

            SettingsSectionHeading { text: L10n.tr.settings.toUpperCase() }
            SettingsCard {
                SecurityTile {
                    objectName: "generalTile"
                    iconSource: Icons.url("dark_mode")
                    tint: Theme.primary
                    title: L10n.tr.general
                    // The setting itself: following the system reads so.
                    subtitle: Theme.themeMode === 0 ? L10n.tr.themeFollowSystem
                              : Theme.isDark ? L10n.tr.themeDark : L10n.tr.themeLight
                    onClicked: profileState.open(ProfilePageState.Entry.appearance)
                }
                SecurityTile {
                    objectName: "accountSecurityTile"
                    iconSource: Icons.url("shield")
                    tint: Theme.primary
                    title: L10n.tr.accountSecurity
                    onClicked: profileState.open(ProfilePageState.Entry.accountSecurity)
                }
                SecurityTile {
                    objectName: "lockAppTile"
                    visible: profileState.hasPin
                    iconSource: Icons.url("lock")
                    tint: Theme.primary
                    title: L10n.tr.lockApp
                    subtitle: L10n.tr.requirePinBiometricVerificationNow
                    onClicked: profileState.lockApp()
                }
                SecurityTile {
                    objectName: "notificationsTile"
                    iconSource: Icons.url("notifications")
                    tint: Theme.primary
                    title: L10n.tr.notifications
                    onClicked: profileState.open(ProfilePageState.Entry.notifications)
                }
                SecurityTile {
                    objectName: "languageTile"
                    iconSource: Icons.url("label")
                    tint: Theme.primary
                    title: L10n.tr.profileLanguage
                    onClicked: profileState.open(ProfilePageState.Entry.language)
                }
            }

            SettingsSectionHeading { text: L10n.tr.about.toUpperCase() }
            SettingsCard {
                SecurityTile {
                    objectName: "aboutTile"
                    iconSource: Icons.url("info")
                    tint: Theme.primary
                    title: L10n.tr.aboutQuillmere
                    onClicked: profileState.open(ProfilePageState.Entry.about)
                }
                SecurityTile {
                    objectName: "checkUpdatesTile"
                    readonly property bool updateAvailable: profileState.availableVersion !== ""
                    iconSource: Icons.url(updateAvailable ? "download" : "restart")
                    tint: updateAvailable ? root.updateOrange : Theme.primary
                    title: L10n.tr.checkForUpdates
                    subtitle: profileState.versionText
                    subtitleColor: updateAvailable ? root.updateOrange : Theme.secondaryText
                    onClicked: profileState.checkForUpdates()
                }
                SecurityTile {
                    objectName: "faqTile"
                    iconSource: Icons.url("privacy_tip")
                    tint: Theme.primary
                    title: L10n.tr.faqSecurity
                    onClicked: profileState.open(ProfilePageState.Entry.faq)
                }
            }

            Item { implicitHeight: 32 }
        }
    }

    AppDialog {
        id: updateDialog
        objectName: "updateDialog"
        property string version
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        maxWidth: 400
        title: L10n.tr.checkForUpdates
        contentItem: Label {
            text: L10n.tr.newVersionAvailable(updateDialog.version)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.dialogContent
        }
        footer: DialogButtons {
            Button {
                objectName: "updateCancel"
                text: L10n.tr.cancel
                flat: true
                onClicked: updateDialog.close()
            }
            RaisedButton {
                objectName: "updateDownload"
                text: L10n.tr.download
                onClicked: {
                    updateDialog.close()
                    profileState.openDownload()
                }
            }
        }
    }
}
