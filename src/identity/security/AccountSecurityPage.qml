pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillmere

// The account's protection and data, and its deletion from this device.
Page {
    id: root
    objectName: "accountSecurityPage"


    AccountSecurityPageState {
        id: pageState
        objectName: "accountSecurityState"
        page: root
        onDeleteDialogRequested: deleteDialog.open()
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: scroll.contentItem as Flickable
        page: root
        title: L10n.tr.accountSecurity
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 0

            SettingsSectionHeading { text: L10n.tr.security.toUpperCase() }
            SettingsCard {
                SecurityTile {
                    objectName: "pinBiometricTile"
                    iconSource: Icons.url("fingerprint")
                    tint: "#1E88E5"
                    title: L10n.tr.fingerprintPin
                    subtitle: L10n.tr.setFingerprintOrPinTo
                    onClicked: pageState.open(AccountSecurityPageState.PinBiometric)
                }
                SecurityTile {
                    objectName: "blockedUsersTile"
                    iconSource: Icons.url("block")
                    tint: "#F4511E"
                    title: L10n.tr.blockedUsers
                    onClicked: pageState.open(AccountSecurityPageState.BlockedUsers)
                }
            }

            SettingsSectionHeading { text: L10n.tr.data.toUpperCase() }
            SettingsCard {
                SecurityTile {
                    objectName: "backupTile"
                    iconSource: Icons.url("backup")
                    tint: "#43A047"
                    title: L10n.tr.accountBackup
                    subtitle: L10n.tr.exportEncryptedChatHistoryLocally
                    onClicked: pageState.open(AccountSecurityPageState.Backup)
                }
                SecurityTile {
                    objectName: "recoveryPhraseTile"
                    iconSource: Icons.url("key")
                    tint: "#FB8C00"
                    title: L10n.tr.recoveryPhrase
                    subtitle: L10n.tr.viewAndManageYour12
                    onClicked: pageState.open(AccountSecurityPageState.RecoveryPhrase)
                }
            }

            SettingsSectionHeading { text: L10n.tr.dangerZone.toUpperCase() }
            SettingsCard {
                SecurityTile {
                    objectName: "deleteAccountTile"
                    iconSource: Icons.url("delete_forever")
                    tint: Theme.error
                    tintOpacity: 0.12
                    title: L10n.tr.deleteAccount
                    titleColor: Theme.error
                    titleWeight: Font.DemiBold
                    onClicked: pageState.showDeleteAccountDialog()
                }
            }

            Item { implicitHeight: 32 }
        }
    }

    AppDialog {
        id: deleteDialog
        objectName: "deleteAccountDialog"
        closePolicy: Popup.CloseOnEscape
        maxWidth: 420
        // Enter resets once the word is typed, as the button does.
        acceptButton: resetButton
        onAboutToShow: wordField.text = ""
        onOpened: wordField.forceActiveFocus()

        header: RowLayout {
            spacing: 8
            Item { implicitWidth: 16 }
            IconImage {
                Layout.topMargin: 20
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                sourceSize.width: 24
                sourceSize.height: 24
                source: Icons.url("restart")
                color: Theme.error
            }
            Label {
                Layout.fillWidth: true
                Layout.topMargin: 20
                Layout.rightMargin: 24
                text: L10n.tr.confirmProtocolZero
                font.pixelSize: 20
                font.weight: Font.Bold
                color: Theme.error
                wrapMode: Text.Wrap
            }
        }

        contentItem: ColumnLayout {
            spacing: 16
            Label {
                Layout.fillWidth: true
                text: L10n.tr.protocolZeroWarning
                font.pixelSize: 13
                lineHeight: 1.4
                color: Theme.dialogContent
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: L10n.tr.typeZeroToConfirmReset
                font.weight: Font.Bold
                color: Theme.dialogContent
                wrapMode: Text.Wrap
            }
            TextField {
                id: wordField
                objectName: "zeroField"
                Layout.fillWidth: true
                placeholderText: "ZERO"
                font.family: "monospace"
                font.letterSpacing: 2
                color: Theme.mainText
                placeholderTextColor: Theme.textFieldHint
                leftPadding: 12
                rightPadding: 12
                background: Rectangle {
                    implicitHeight: 48
                    radius: 6
                    color: "transparent"
                    border.width: wordField.activeFocus ? 2 : 1
                    border.color: wordField.activeFocus ? Theme.error : Theme.outline
                }
            }
        }

        footer: DialogButtons {
            Button {
                objectName: "deleteCancel"
                flat: true
                text: L10n.tr.cancel
                onClicked: deleteDialog.close()
            }
            Button {
                id: resetButton
                objectName: "resetNowButton"
                enabled: pageState.isConfirmation(wordField.text)
                text: L10n.tr.resetNow
                Material.background: Theme.error
                palette.buttonText: Theme.onError
                opacity: enabled ? 1 : 0.5
                onClicked: {
                    deleteDialog.close()
                    pageState.confirmDeletion(wordField.text)
                }
            }
        }
    }

    // The blocking overlay while the account is wiped.
    Popup {
        id: wipeOverlay
        objectName: "wipeOverlay"
        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 * Theme.motionScale } }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 * Theme.motionScale } }
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: pageState.wiping
        background: Item {}
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.85) }
        contentItem: ColumnLayout {
            spacing: 20
            BusyIndicator {
                Layout.alignment: Qt.AlignHCenter
                running: wipeOverlay.visible
                Material.accent: "#E53935"
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: L10n.tr.protocolZeroPurgingData
                color: "white"
                font.family: "monospace"
                font.pixelSize: 14
            }
        }
    }
}
