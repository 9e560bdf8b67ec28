pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillmere

// The app lock settings: PIN, biometrics, duress PIN and auto-lock.
Page {
    id: root
    objectName: "pinBiometricPage"

    readonly property color green: Theme.isDark ? "#66BB6A" : "#2E7D32"

    PinBiometricPageState {
        id: pageState
        objectName: "pinBiometricState"
        page: root
        onPinDialogRequested: pinDialog.open()
        onPinDialogCloseRequested: pinDialog.close()
        onAutoLockSheetRequested: autoLockSheet.open()
        onAutoLockSheetCloseRequested: autoLockSheet.close()
    }
    Component.onCompleted: pageState.refresh()

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: scroll.contentItem as Flickable
        page: root
        title: L10n.tr.fingerprintPin
    }

    component Note: Label {
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.topMargin: 8
        font.pixelSize: 12
        color: Theme.secondaryText
        wrapMode: Text.Wrap
    }

    ScrollView {
        id: scroll
        visible: pageState.loaded
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 0

            // Status card.
            Rectangle {
                objectName: "statusCard"
                Layout.fillWidth: true
                Layout.margins: 16
                implicitHeight: statusRow.implicitHeight + 32
                radius: 12
                color: pageState.hasPin ? Qt.rgba(root.green.r, root.green.g, root.green.b, 0.12)
                                        : Theme.cardColor
                border.width: pageState.hasPin ? 1 : 0
                border.color: Qt.rgba(root.green.r, root.green.g, root.green.b, 0.3)
                RowLayout {
                    id: statusRow
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 16
                    IconImage {
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                        sourceSize.width: 36
                        sourceSize.height: 36
                        source: Icons.url(pageState.hasPin ? "lock_closed" : "lock_open")
                        color: pageState.hasPin ? root.green : Theme.secondaryText
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label {
                            objectName: "statusTitle"
                            Layout.fillWidth: true
                            text: pageState.hasPin ? L10n.tr.pinEnabled : L10n.tr.pinNotSet
                            font.pixelSize: 17
                            font.weight: Font.Bold
                            color: pageState.hasPin ? root.green : Theme.mainText
                            wrapMode: Text.Wrap
                        }
                        Label {
                            objectName: "statusSubtitle"
                            Layout.fillWidth: true
                            text: !pageState.hasPin ? L10n.tr.setPinToProtectYour
                                  : pageState.biometricEnabled ? L10n.tr.biometricEnabledStatus
                                  : L10n.tr.biometricDisabled
                            font.pixelSize: 13
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }

            SettingsSectionHeading { Layout.topMargin: 4; text: L10n.tr.pinCode.toUpperCase() }
            SettingsCard {
                SecurityTile {
                    objectName: "setPinTile"
                    visible: !pageState.hasPin
                    iconSource: Icons.url("dialpad")
                    tint: "#1E88E5"
                    title: L10n.tr.setPin
                    subtitle: L10n.tr.setAppUnlockPasswordFor
                    onClicked: pageState.showPinDialog(PinBiometricPageState.SetPin)
                }
                SecurityTile {
                    objectName: "changePinTile"
                    visible: pageState.hasPin
                    iconSource: Icons.url("edit")
                    tint: "#1E88E5"
                    title: L10n.tr.changePin
                    subtitle: L10n.tr.updateCurrentUnlockPassword
                    onClicked: pageState.showPinDialog(PinBiometricPageState.ChangePin)
                }
                SecurityTile {
                    objectName: "removePinTile"
                    visible: pageState.hasPin
                    iconSource: Icons.url("delete")
                    tint: Theme.error
                    title: L10n.tr.removePin
                    subtitle: L10n.tr.disablePinProtection
                    onClicked: pageState.showPinDialog(PinBiometricPageState.RemovePin)
                }
            }

            // Biometrics: only where the platform offers them.
            SettingsSectionHeading {
                objectName: "biometricSection"
                visible: pageState.hasPin && pageState.biometricAvailable
                text: L10n.tr.biometrics.toUpperCase()
            }
            SettingsCard {
                visible: pageState.hasPin && pageState.biometricAvailable
                SecurityTile {
                    objectName: "biometricTile"
                    iconSource: Icons.url("fingerprint")
                    tint: "#3949AB"
                    title: L10n.tr.fingerprintFaceId
                    subtitle: L10n.tr.useBiometricsForQuickUnlock
                    trailing: AppSwitch {
                        objectName: "biometricSwitch"
                        checked: pageState.biometricEnabled
                        onToggled: {
                            const v = checked
                            checked = Qt.binding(() => pageState.biometricEnabled)
                            pageState.setBiometric(v)
                        }
                    }
                }
            }

            SettingsSectionHeading {
                objectName: "duressSection"
                visible: pageState.hasPin
                text: L10n.tr.duressPinTitle.toUpperCase()
            }
            SettingsCard {
                visible: pageState.hasPin
                SecurityTile {
                    objectName: "setDuressPinTile"
                    visible: !pageState.hasDuressPin
                    iconSource: Icons.url("warning")
                    tint: "#E53935"
                    title: L10n.tr.setDuressPin
                    subtitle: L10n.tr.silentlyWipeAllDataWhen
                    onClicked: pageState.showPinDialog(PinBiometricPageState.SetDuressPin)
                }
                SecurityTile {
                    objectName: "removeDuressPinTile"
                    visible: pageState.hasDuressPin
                    iconSource: Icons.url("delete")
                    tint: Theme.error
                    title: L10n.tr.removeDuressPin
                    subtitle: L10n.tr.disableDuressPinProtection
                    onClicked: pageState.showPinDialog(PinBiometricPageState.RemoveDuressPin)
                }
            }
            Note {
                objectName: "duressNote"
                visible: pageState.hasPin
                text: L10n.tr.ifEnteredOnTheApp
            }

            SettingsSectionHeading {
                objectName: "autoLockSection"
                visible: pageState.hasPin
                text: L10n.tr.autoLock.toUpperCase()
            }
            SettingsCard {
                visible: pageState.hasPin
                SecurityTile {
                    objectName: "autoLockTile"
                    iconSource: Icons.url("timer")
                    tint: "#FB8C00"
                    title: L10n.tr.lockFreeDuration
                    subtitle: pageState.autoLockText
                    onClicked: pageState.showAutoLockSheet()
                }
            }
            Note {
                objectName: "autoLockNote"
                visible: pageState.hasPin
                text: pageState.autoLockNote
            }

            Item { implicitHeight: 32 }
        }
    }

    PinDialog {
        id: pinDialog
        title: pageState.dialogTitle
        labels: pageState.dialogLabels
        busy: pageState.dialogBusy
        onConfirmed: (texts) => pageState.confirmPinDialog(texts)
    }

    BottomSheet {
        id: autoLockSheet
        objectName: "autoLockSheet"
        width: root.width
        height: Math.min(sheetColumn.implicitHeight + 24, root.height * 0.8)

        ColumnLayout {
            id: sheetColumn
            anchors.fill: parent
            anchors.topMargin: 20
            spacing: 0
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                text: L10n.tr.selectLockFreeDuration
                font.pixelSize: 17
                font.weight: Font.Bold
                color: Theme.mainText
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 20
                Layout.rightMargin: 20
                Layout.topMargin: 6
                Layout.bottomMargin: 12
                text: L10n.tr.noReVerificationNeededWhen
                font.pixelSize: 13
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
            ListView {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.preferredHeight: contentHeight
                clip: true
                model: pageState.autoLockChoices
                delegate: ItemDelegate {
                    id: choice
                    required property var modelData
                    required property int index
                    objectName: "autoLockChoice" + index
                    width: ListView.view.width
                    enabled: !pageState.autoLockBusy
                    leftPadding: 20
                    rightPadding: 20
                    onClicked: pageState.chooseAutoLock(choice.modelData.minutes)
                    contentItem: RowLayout {
                        spacing: 12
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: choice.modelData.label
                                font.pixelSize: 16
                                color: Theme.mainText
                            }
                            Label {
                                Layout.fillWidth: true
                                text: choice.modelData.subtitle
                                font.pixelSize: 12
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                            }
                        }
                        AppIcon {
                            visible: choice.modelData.current
                            name: "check"
                            size: 22
                            color: Theme.primary
                        }
                    }
                }
            }
        }
    }
}
