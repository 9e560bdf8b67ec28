pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "backupSetupPage"

    BackupSetupPageState {
        id: pageState
        objectName: "backupState"
        page: root
        onPhrasePromptRequested: { promptField.text = ""; phrasePrompt.open() }
    }
    Component.onCompleted: pageState.start()

    component SectionTitle: Label {
        Layout.topMargin: 12
        font.pixelSize: 13
        font.weight: Font.Bold
        color: Theme.onSurfaceVariant
    }
    component FilledField: TextField {
        Layout.fillWidth: true
        leftPadding: 44
        color: Theme.mainText
        placeholderTextColor: Theme.textFieldHint
        background: Rectangle { implicitHeight: 52; radius: 10; color: Theme.textFieldFill }
        enabled: !pageState.backingUp
    }
    component SecretField: FilledField {
        echoMode: TextInput.Password
        passwordCharacter: "•"
        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
    }

    background: Rectangle { color: Theme.pageBackground }
    header: PageHeader { flickable: scroll.contentItem as Flickable; page: root; title: L10n.tr.backupSetup }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroll.availableWidth - 40, 640)
            x: (scroll.availableWidth - width) / 2
            spacing: 10

            SectionTitle { text: L10n.tr.backupContentSection }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: attachRow.implicitHeight + 24
                radius: 12
                color: Theme.cardColor
                RowLayout {
                    id: attachRow
                    anchors.fill: parent
                    anchors.margins: 12
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { text: L10n.tr.includeChatAttachments; color: Theme.onSurface; font.pixelSize: 15 }
                        Label {
                            objectName: "sizeSubtitle"
                            Layout.fillWidth: true
                            text: pageState.sizeSubtitle
                            color: Theme.onSurfaceVariant
                            font.pixelSize: 12
                            wrapMode: Text.Wrap
                        }
                    }
                    AppSwitch {
                        objectName: "attachmentsSwitch"
                        checked: pageState.includeAttachments
                        enabled: !pageState.backingUp
                        onToggled: pageState.includeAttachments = checked
                    }
                }
            }

            Rectangle {
                objectName: "phraseDeletedNote"
                visible: !pageState.phraseStored
                Layout.fillWidth: true
                implicitHeight: noteText.implicitHeight + 24
                radius: 12
                color: Qt.rgba(1, 0.6, 0, Theme.isDark ? 0.16 : 0.12)
                Label {
                    id: noteText
                    anchors.fill: parent
                    anchors.margins: 12
                    wrapMode: Text.Wrap
                    text: L10n.tr.yourRecoveryPhraseHasBeen
                    color: Theme.onSurface
                }
            }

            SectionTitle { text: L10n.tr.securitySection }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: lockColumn.implicitHeight + 28
                radius: 12
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                ColumnLayout {
                    id: lockColumn
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 8
                    RowLayout {
                        spacing: 10
                        AppIcon { name: "shield"; size: 24; color: Theme.primary }
                        Label { text: L10n.tr.dualLockMechanism; font.weight: Font.Bold; color: Theme.onSurface }
                    }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: L10n.tr.backupFileIsProtectedBy
                        color: Theme.onSurface
                    }
                    Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
                    Label {
                        Layout.fillWidth: true
                        wrapMode: Text.Wrap
                        text: L10n.tr.tipYourMnemonicIsFixed
                        font.italic: true
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                }
            }

            SecretField {
                id: passwordField
                objectName: "passwordField"
                placeholderText: L10n.tr.setBackupPassword
                AppIcon { x: 14; anchors.verticalCenter: parent.verticalCenter; name: "lock"; size: 20; color: Theme.onSurfaceVariant }
            }
            SecretField {
                id: confirmField
                objectName: "confirmField"
                placeholderText: L10n.tr.enterPasswordAgain
                AppIcon { x: 14; anchors.verticalCenter: parent.verticalCenter; name: "lock"; size: 20; color: Theme.onSurfaceVariant }
            }
            FilledField {
                id: hintField
                objectName: "hintField"
                placeholderText: L10n.tr.passwordHintOptional
                maximumLength: 30
                AppIcon { x: 14; anchors.verticalCenter: parent.verticalCenter; name: "info"; size: 20; color: Theme.onSurfaceVariant }
            }

            ItemDelegate {
                objectName: "destinationRow"
                Layout.fillWidth: true
                enabled: !pageState.backingUp
                onClicked: folderDialog.open()
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "storage"; size: 22; color: Theme.primary }
                    Label {
                        objectName: "destinationFolder"
                        Layout.fillWidth: true
                        text: pageState.destinationFolder
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        color: Theme.onSurface
                    }
                    AppIcon { name: "chevron_right"; size: 20; color: Theme.onSurfaceVariant }
                }
            }

            RaisedButton {
                objectName: "startBackupButton"
                Layout.fillWidth: true
                Layout.topMargin: 8
                enabled: !pageState.backingUp
                text: pageState.backingUp ? "" : L10n.tr.startEncryptedBackup
                onClicked: pageState.startBackup(passwordField.text, confirmField.text, hintField.text)
                BusyIndicator { anchors.centerIn: parent; width: 24; height: 24; visible: pageState.backingUp; running: visible }
            }
            Item { implicitHeight: 24 }
        }
    }

    FilePickerRequest {
        id: folderDialog
        objectName: "backupFolderPicker"
        purpose: "backupFolder"
        selectFolder: true
        onAccepted: files => pageState.chooseFolder(files[0])
    }

    Dialog {
        id: phrasePrompt
        objectName: "phrasePrompt"
        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 * Theme.motionScale } }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 150 * Theme.motionScale } }
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(root.width - 32, 460)
        modal: true
        title: L10n.tr.enterRecoveryPhrase
        // A tap outside closes it without a result.
        property bool answered: false
        onOpened: { answered = false; promptField.forceActiveFocus() }
        onClosed: if (!answered) pageState.answerPhrasePrompt(false, "")
        TextArea {
            id: promptField
            objectName: "phrasePromptField"
            anchors.fill: parent
            implicitHeight: 96
            wrapMode: TextEdit.Wrap
            placeholderText: L10n.tr.pleaseEnterAll12Mnemonic
        }
        footer: DialogButtonBox {
            Button { flat: true; text: L10n.tr.cancel; onClicked: phrasePrompt.close() }
            Button {
                objectName: "phrasePromptConfirm"
                flat: true
                text: L10n.tr.confirm
                onClicked: { phrasePrompt.answered = true; phrasePrompt.close(); pageState.answerPhrasePrompt(true, promptField.text) }
            }
        }
    }
}
