pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "advancedMnemonicPage"
    // The keys go to the first word at once; Enter in any field starts the restore.
    StackView.onActivated: if (pageState.gridMode) grid.firstField().forceActiveFocus()

    AdvancedMnemonicPageState {
        id: pageState
        objectName: "restoreState"
        page: root
        onNoBackupWarningRequested: noBackupDialog.open()
        onOtherAccountWarningRequested: otherAccountDialog.open()
    }

    component SectionTitle: Label {
        Layout.topMargin: 12
        font.pixelSize: 13
        font.weight: Font.Bold
        color: Theme.onSurfaceVariant
    }

    background: Rectangle { color: Theme.pageBackground }
    header: PageHeader {
        flickable: scroll.contentItem as Flickable
        page: root
        title: L10n.tr.restoreAccount
        RaisedButton {
            objectName: "startRestoreButton"
            Layout.rightMargin: 8
            horizontalPadding: 16
            verticalPadding: 8
            enabled: !pageState.restoring
            text: pageState.restoring ? "" : L10n.tr.startRestore
            onClicked: pageState.startRestore()
            BusyIndicator { anchors.centerIn: parent; width: 20; height: 20; visible: pageState.restoring; running: visible; Material.accent: "white" }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            id: column
            width: Math.min(scroll.availableWidth - 40, 760)
            x: (scroll.availableWidth - width) / 2
            spacing: 10

            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                SectionTitle { Layout.topMargin: 0; Layout.fillWidth: true; text: L10n.tr.identityMnemonicSection }
                Button {
                    objectName: "toggleModeButton"
                    flat: true
                    Material.foreground: Theme.textButtonForeground
                    icon.source: pageState.gridMode ? Icons.url("description")
                                                    : Icons.url("view_column")
                    text: pageState.gridMode ? L10n.tr.switchToPaste : L10n.tr.switchToGrid
                    onClicked: pageState.toggleMode()
                }
            }

            GridLayout {
                id: grid
                objectName: "wordGrid"
                visible: pageState.gridMode
                Layout.fillWidth: true
                readonly property bool wide: column.width > 600
                function firstField(): Item { return words.itemAt(0) }
                columns: wide ? 4 : 3
                rowSpacing: 10
                columnSpacing: 10
                Repeater {
                    id: words
                    model: 12
                    delegate: TextField {
                        id: wordField
                        required property int index
                        objectName: "wordField" + index
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        leftPadding: prefix.implicitWidth + 14
                        color: Theme.mainText
                        verticalAlignment: TextInput.AlignVCenter
                        topPadding: 0
                        bottomPadding: 0
                        background: Rectangle { implicitHeight: 44; radius: 8; color: Theme.textFieldFill }
                        font.pixelSize: grid.wide ? 13 : 14
                        enabled: !pageState.restoring
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        text: pageState.words[index]
                        onTextEdited: pageState.setWord(index, text)
                        onAccepted: pageState.startRestore()
                        Label {
                            id: prefix
                            x: 8
                            anchors.baseline: parent.baseline
                            text: (wordField.index + 1) + ". "
                            font.pixelSize: 11
                            color: Theme.secondaryText
                        }
                    }
                }
            }

            ColumnLayout {
                visible: !pageState.gridMode
                Layout.fillWidth: true
                TextArea {
                    objectName: "pasteArea"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 96
                    wrapMode: TextEdit.Wrap
                    placeholderText: L10n.tr.pasteTheFullMnemonicHere
                    color: Theme.mainText
                    placeholderTextColor: Theme.textFieldHint
                    padding: 12
                    background: Rectangle { radius: 10; color: Theme.textFieldFill }
                    enabled: !pageState.restoring
                    text: pageState.pasteText
                    onTextChanged: pageState.pasteText = text
                }
                Button {
                    objectName: "fillGridButton"
                    Layout.alignment: Qt.AlignRight
                    flat: true
                    Material.foreground: Theme.primary
                    text: L10n.tr.parseAndFillToGrid
                    onClicked: pageState.fillFromPaste()
                }
            }

            Rectangle { Layout.fillWidth: true; Layout.topMargin: 8; implicitHeight: 1; color: Theme.divider }
            SectionTitle { text: L10n.tr.backupFileSection }

            ItemDelegate {
                objectName: "backupFileCard"
                Layout.fillWidth: true
                enabled: !pageState.restoring
                onClicked: fileDialog.open()
                background: Rectangle { radius: 12; color: Theme.cardColor; border.color: Theme.outlineVariant }
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "attach_file"; size: 28; color: Theme.primary }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "backupFileTitle"
                            Layout.fillWidth: true
                            text: pageState.hasFile ? pageState.fileName : L10n.tr.selectBackupFile
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.weight: Font.DemiBold
                            color: Theme.onSurface
                        }
                        Label {
                            visible: pageState.fileSize !== ""
                            text: L10n.tr.fileSizeValue(pageState.fileSize)
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                        Label {
                            visible: !pageState.hasFile
                            text: L10n.tr.supportsRvaFormat
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                    AppIcon { visible: !pageState.hasFile; name: "chevron_right"; size: 20; color: Theme.onSurfaceVariant }
                }
            }

            RowLayout {
                visible: !pageState.hasFile
                Layout.fillWidth: true
                spacing: 8
                AppIcon { Layout.alignment: Qt.AlignTop; name: "info"; size: 18; color: Theme.onSurfaceVariant }
                Label {
                    Layout.fillWidth: true
                    wrapMode: Text.Wrap
                    text: L10n.tr.youCanSkipThisStep
                    font.pixelSize: 12
                    color: Theme.onSurfaceVariant
                }
            }

            ColumnLayout {
                visible: pageState.hasFile
                Layout.fillWidth: true
                spacing: 8
                SectionTitle { text: L10n.tr.backupPasswordSection }
                RowLayout {
                    visible: pageState.loadingHint
                    spacing: 8
                    BusyIndicator { implicitWidth: 20; implicitHeight: 20; running: parent.visible }
                    Label { text: L10n.tr.loadingHint; color: Theme.secondaryText }
                }
                RowLayout {
                    objectName: "hintRow"
                    visible: !pageState.loadingHint && pageState.hint !== ""
                    spacing: 8
                    AppIcon { name: "help_outline"; size: 18; color: "#F9A825" }
                    Label {
                        text: L10n.tr.hint(pageState.hint)
                        textFormat: Text.PlainText
                        color: Theme.onSurface
                    }
                }
                TextField {
                    id: passwordField
                    objectName: "restorePasswordField"
                    Layout.fillWidth: true
                    echoMode: TextInput.Password
                    passwordCharacter: "•"
                    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
                    placeholderText: L10n.tr.enterDecryptionPassword
                    enabled: !pageState.restoring
                    leftPadding: 44
                    color: Theme.mainText
                    placeholderTextColor: Theme.textFieldHint
                    background: Rectangle { implicitHeight: 52; radius: 10; color: Theme.textFieldFill }
                    text: pageState.password
                    onTextChanged: pageState.password = text
                    onAccepted: pageState.startRestore()
                    // A file just picked: the password is what the user types next.
                    onVisibleChanged: if (visible) forceActiveFocus()
                    AppIcon { x: 14; anchors.verticalCenter: parent.verticalCenter; name: "lock"; size: 20; color: Theme.onSurfaceVariant }
                }
            }
            Item { implicitHeight: 24 }
        }
    }

    FilePickerRequest {
        id: fileDialog
        objectName: "restoreFilePicker"
        purpose: "backup"
        nameFilters: ["Backup (*.rva)"]
        onAccepted: files => pageState.chooseFile(files[0])
    }

    AppDialog {
        id: noBackupDialog
        objectName: "noBackupDialog"
        width: Math.min(root.width - 32, 460)
        title: L10n.tr.restoreWithoutBackup
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        acceptButton: continueButton
        // A tap outside counts as not continuing.
        property bool answered: false
        // The keys leave the word field below, which would take Enter itself.
        onOpened: { answered = false; continueButton.forceActiveFocus() }
        onClosed: if (!answered) pageState.answerNoBackupWarning(false)
        Label {
            width: noBackupDialog.availableWidth
            wrapMode: Text.Wrap
            text: L10n.tr.restoreWithoutBackupWarning
            color: Theme.dialogContent
        }
        footer: DialogButtons {
            Button { objectName: "cancelWithoutBackup"; flat: true; text: L10n.tr.cancel; onClicked: noBackupDialog.close() }
            Button {
                id: continueButton
                objectName: "continueWithoutBackup"
                flat: true
                text: L10n.tr.continue_
                onClicked: { noBackupDialog.answered = true; noBackupDialog.close(); pageState.answerNoBackupWarning(true) }
            }
        }
    }

    AppDialog {
        id: otherAccountDialog
        objectName: "otherAccountDialog"
        width: Math.min(root.width - 32, 460)
        title: L10n.tr.otherAccountOnDevice
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        // Enter keeps to the safe side: it cancels.
        acceptButton: cancelOverOtherAccount
        // A tap outside counts as not restoring.
        property bool answered: false
        onOpened: { answered = false; cancelOverOtherAccount.forceActiveFocus() }
        onClosed: if (!answered) pageState.answerOtherAccountWarning(false)
        Label {
            width: otherAccountDialog.availableWidth
            wrapMode: Text.Wrap
            text: L10n.tr.otherAccountOnDeviceWarning
            color: Theme.dialogContent
        }
        footer: DialogButtons {
            Button {
                id: cancelOverOtherAccount
                objectName: "cancelOverOtherAccount"
                flat: true
                text: L10n.tr.cancel
                onClicked: otherAccountDialog.close()
            }
            Button {
                objectName: "restoreOverOtherAccount"
                flat: true
                text: L10n.tr.restoreAnyway
                onClicked: { otherAccountDialog.answered = true; otherAccountDialog.close(); pageState.answerOtherAccountWarning(true) }
            }
        }
    }
}
