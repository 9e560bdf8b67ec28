pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "mnemonicPage"

    MnemonicPageState {
        id: pageState
        objectName: "mnemonicState"
        page: root
        onDeleteDialogRequested: { typedField.text = ""; deleteDialog.open() }
        onDeleteDialogCloseRequested: deleteDialog.close()
    }
    // The PIN screen goes over this one once it is in place.
    StackView.onActivated: pageState.start()
    Component.onCompleted: if (!root.StackView.view) pageState.start()

    background: Rectangle { color: Theme.pageBackground }
    header: PageHeader { flickable: scroll.contentItem as Flickable; page: root; title: L10n.tr.recoveryPhrase }

    BusyIndicator {
        objectName: "mnemonicLoading"
        anchors.centerIn: parent
        visible: pageState.loading
        running: visible
    }

    ColumnLayout {
        objectName: "mnemonicDeletedView"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !pageState.loading && pageState.deleted
        spacing: 16
        AppIcon { Layout.alignment: Qt.AlignHCenter; name: "check_circle"; size: 72; color: "#43A047" }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.tr.recoveryPhraseHasBeenPermanently
            color: Theme.onSurface
            font.pixelSize: 16
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        visible: !pageState.loading && !pageState.deleted
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(scroll.availableWidth - 40, 640)
            x: (scroll.availableWidth - width) / 2
            spacing: 12

            Item { implicitHeight: 8 }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: warnRow.implicitHeight + 28
                radius: 12
                color: Qt.rgba(1, 0.6, 0, Theme.isDark ? 0.16 : 0.12)
                border.color: Qt.rgba(1, 0.6, 0, 0.5)
                RowLayout {
                    id: warnRow
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 12
                    AppIcon { Layout.alignment: Qt.AlignTop; name: "shield"; size: 26; color: "#FB8C00" }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 4
                        Label { text: L10n.tr.keepItSafe; font.weight: Font.Bold; color: "#EF6C00" }
                        Label {
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: L10n.tr.anyoneWithYourRecoveryPhrase
                            color: Theme.onSurface
                        }
                    }
                }
            }

            Label {
                Layout.topMargin: 8
                text: L10n.tr.yourRecoveryPhrase
                font.pixelSize: 13
                font.weight: Font.Bold
                color: Theme.onSurfaceVariant
            }

            Rectangle {
                objectName: "phrasePanel"
                Layout.fillWidth: true
                implicitHeight: pageState.revealed ? wordGrid.implicitHeight + 24 : 160
                radius: 12
                color: Theme.surfaceContainerHighest
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: pageState.toggleReveal()
                }
                ColumnLayout {
                    anchors.centerIn: parent
                    visible: !pageState.revealed
                    spacing: 8
                    AppIcon { Layout.alignment: Qt.AlignHCenter; name: "visibility_off"; size: 40; color: Theme.onSurfaceVariant }
                    Label { Layout.alignment: Qt.AlignHCenter; text: L10n.tr.tapToReveal; color: Theme.onSurfaceVariant }
                }
                GridLayout {
                    id: wordGrid
                    visible: pageState.revealed
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 12
                    columns: 3
                    rowSpacing: 8
                    columnSpacing: 8
                    Repeater {
                        model: pageState.words
                        delegate: Rectangle {
                            id: tile
                            required property string modelData
                            required property int index
                            objectName: "wordTile"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 1
                            implicitHeight: Math.max(40, (wordGrid.width - 16) / 3 / 2.5)
                            radius: 8
                            color: Theme.surface
                            border.color: Theme.outlineVariant
                            Row {
                                anchors.centerIn: parent
                                spacing: 6
                                Label {
                                    anchors.baseline: word.baseline
                                    text: (tile.index + 1) + "."
                                    font.pixelSize: 11
                                    color: Theme.onSurfaceVariant
                                }
                                Label {
                                    id: word
                                    text: tile.modelData
                                    textFormat: Text.PlainText
                                    font.weight: Font.Bold
                                    font.pixelSize: 15
                                    color: Theme.onSurface
                                }
                            }
                        }
                    }
                }
            }

            Button {
                objectName: "copyAllButton"
                Layout.fillWidth: true
                visible: pageState.revealed
                flat: true
                Material.foreground: Theme.textButtonForeground
                icon.source: Icons.url("copy")
                text: L10n.tr.copyAllWords
                background: Rectangle { radius: 8; color: "transparent"; border.color: Theme.outline }
                onClicked: pageState.copyAll()
            }

            Label {
                Layout.topMargin: 16
                text: L10n.tr.permanentDeletion
                font.pixelSize: 13
                font.weight: Font.Bold
                color: Theme.onSurfaceVariant
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: L10n.tr.onceDeletedItCannotBe
                color: Theme.onSurfaceVariant
            }
            Button {
                objectName: "deletePhraseButton"
                Layout.fillWidth: true
                Layout.preferredHeight: 50
                flat: true
                Material.foreground: Theme.error
                icon.source: Icons.url("delete")
                text: L10n.tr.deleteRecoveryPhrasePermanently
                background: Rectangle { radius: 8; color: "transparent"; border.color: Theme.error }
                onClicked: pageState.showDeleteFlow()
            }
            Item { implicitHeight: 24 }
        }
    }

    AppDialog {
        id: deleteDialog
        objectName: "deletePhraseDialog"
        maxWidth: 460
        // Escape closes it as Cancel does (not while the check runs); a tap outside does not.
        closePolicy: pageState.deleteBusy ? Popup.NoAutoClose : Popup.CloseOnEscape
        // Enter deletes, as the red button does; Shift+Enter breaks a line in the field.
        acceptButton: verifyDeleteButton
        onOpened: typedField.forceActiveFocus()
        header: RowLayout {
            spacing: 8
            AppIcon { Layout.leftMargin: 24; Layout.topMargin: 20; name: "warning"; size: 24; color: Theme.error }
            Label {
                Layout.topMargin: 20
                Layout.rightMargin: 24
                Layout.fillWidth: true
                text: L10n.tr.confirmPermanentDeletion
                color: Theme.error
                font.pixelSize: 18
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
        }
        ColumnLayout {
            width: deleteDialog.availableWidth
            spacing: 12
            Label {
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                // Only while shown: the hidden dialog has no width to wrap it in.
                text: deleteDialog.visible ? L10n.tr.confirmDeletionPrompt : ""
                color: Theme.dialogContent
            }
            TextArea {
                id: typedField
                objectName: "deletePhraseField"
                Layout.fillWidth: true
                Layout.preferredHeight: 96
                wrapMode: TextEdit.Wrap
                placeholderText: L10n.tr.enterAll12WordsSeparated
                color: Theme.mainText
                placeholderTextColor: Theme.textFieldHint
                padding: 12
                background: Rectangle { radius: 10; color: Theme.textFieldFill }
                enabled: !pageState.deleteBusy
                onTextChanged: pageState.clearDeleteError()
            }
            Label {
                objectName: "deletePhraseError"
                Layout.fillWidth: true
                visible: pageState.deleteError !== ""
                text: pageState.deleteError
                color: Theme.error
                wrapMode: Text.Wrap
                font.pixelSize: 12
            }
        }
        footer: DialogButtons {
            Button {
                objectName: "deleteCancelButton"
                flat: true
                text: L10n.tr.cancel
                enabled: !pageState.deleteBusy
                onClicked: deleteDialog.close()
            }
            RaisedButton {
                id: verifyDeleteButton
                objectName: "verifyDeleteButton"
                enabled: !pageState.deleteBusy
                fill: Theme.error
                textColour: Theme.onError
                text: pageState.deleteBusy ? "" : L10n.tr.verifyDelete
                // A button's own label takes "&" for the mark of a shortcut letter; a plain
                // label shows the text as it is.
                contentItem: Label {
                    text: verifyDeleteButton.text
                    // The button's own font, as the cancel button's words.
                    font: verifyDeleteButton.font
                    color: verifyDeleteButton.enabled ? verifyDeleteButton.textColour
                                                      : Theme.raisedButtonDisabledForeground
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                onClicked: pageState.verifyAndDelete(typedField.text)
                BusyIndicator { anchors.centerIn: parent; width: 20; height: 20; visible: pageState.deleteBusy; running: visible }
            }
        }
    }
}
