pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillmere

// Composing a poll for one group; closes with true once the core took it.
Page {
    id: root
    objectName: "createPollPage"

    property string localGroupId: ""

    CreatePollPageState {
        id: pageState
        objectName: "createPollState"
        page: root
        localGroupId: root.localGroupId
        onDatePickerRequested: (first, last, initial) => datePicker.openFor(first, last, initial)
        onTimePickerRequested: (hour, minute) => timePicker.openAt(hour, minute)
        onFormChanged: {
            if (root.titleField.text !== pageState.title)
                root.titleField.text = pageState.title
            if (root.descriptionField.text !== pageState.description)
                root.descriptionField.text = pageState.description
        }
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: flick
        page: root
        title: L10n.tr.createPoll
        IconButton {
            objectName: "importButton"
            icon.source: Icons.url("content_paste")
            onClicked: importDialog.openWith(pageState.importStartText())
            AppToolTip {
                objectName: "importButtonToolTip"
                text: L10n.tr.importFromText
            }
        }
        IconButton {
            objectName: "createButton"
            text: L10n.tr.create
            enabled: !pageState.sending
            onClicked: pageState.submit()
        }
    }

    component Chip: TextButton {
        id: chip
        property bool selected: false
        font.capitalization: Font.MixedCase
        icon.width: 16; icon.height: 16
        icon.color: selected ? Theme.primary : Theme.onSurfaceVariant
        textColour: selected ? Theme.primary : Theme.onSurface
        topInset: 0; bottomInset: 0
        background: Rectangle {
            implicitHeight: 34
            radius: 8
            color: chip.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15) : "transparent"
            border.width: 1
            border.color: chip.selected ? Theme.primary : Theme.outlineVariant
        }
    }

    component Field: Rectangle {
        property alias field: area
        property alias fieldName: area.objectName
        property alias placeholder: area.placeholderText
        property int minLines: 2
        property int maxLines: 4
        property real cornerRadius: 12
        readonly property real lineHeight: area.font.pixelSize * 1.4
        implicitHeight: Math.min(Math.max(area.implicitHeight, minLines * lineHeight + 20), maxLines * lineHeight + 20)
        radius: cornerRadius
        color: "transparent"
        border.width: area.activeFocus ? 2 : 1
        border.color: area.activeFocus ? Theme.primary : Theme.outline
        ScrollView {
            anchors.fill: parent
            TextArea {
                id: area
                wrapMode: TextEdit.Wrap
                padding: 10
                color: Theme.mainText
                placeholderTextColor: Theme.textFieldHint
                background: null
            }
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentHeight: form.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: form
            x: 16; y: 16
            width: flick.width - 32
            spacing: 0

            Field {
                id: titleBox
                objectName: "questionBox"
                fieldName: "questionField"
                Layout.fillWidth: true
                placeholder: L10n.tr.question
                minLines: 2; maxLines: 4
            }
            Item { Layout.preferredHeight: 12 }
            Field {
                id: descriptionBox
                fieldName: "descriptionField"
                Layout.fillWidth: true
                placeholder: L10n.tr.descriptionOptional
                minLines: 2; maxLines: 12
            }
            Item { Layout.preferredHeight: 16 }
            Label {
                text: L10n.tr.options
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Item { Layout.preferredHeight: 8 }

            Repeater {
                model: pageState.optionModel
                delegate: RowLayout {
                    id: optionRow
                    required property int index
                    required property string text
                    required property string label
                    objectName: "optionRow" + index
                    Layout.fillWidth: true
                    Layout.bottomMargin: 8
                    spacing: 4
                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 40
                        radius: 10
                        color: "transparent"
                        border.width: optionField.activeFocus ? 2 : 1
                        border.color: optionField.activeFocus ? Theme.primary : Theme.outline
                        Label {
                            id: prefix
                            objectName: "optionLabel"
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: optionRow.label + ". "
                            color: Theme.secondaryText
                        }
                        TextField {
                            id: optionField
                            objectName: "optionField"
                            x: prefix.x + prefix.width
                            width: parent.width - x - 6
                            anchors.verticalCenter: parent.verticalCenter
                            text: optionRow.text
                            color: Theme.mainText
                            background: null
                            leftPadding: 0
                            topPadding: 0
                            bottomPadding: 0
                            verticalAlignment: TextInput.AlignVCenter
                            onTextChanged: pageState.setOptionText(optionRow.index, text)
                        }
                        MixedLengthLimiter { target: optionField; maxUnits: 252 }
                    }
                    ToolButton {
                        objectName: "removeOptionButton"
                        visible: pageState.canRemoveOption
                        icon.source: Icons.url("remove_circle")
                        icon.color: Theme.error
                        onClicked: pageState.removeOption(optionRow.index)
                    }
                }
            }

            IconButton {
                objectName: "addOptionButton"
                visible: pageState.canAddOption
                icon.source: Icons.url("add")
                text: L10n.tr.addOption
                font.capitalization: Font.MixedCase
                onClicked: pageState.addOption()
            }
            Item { Layout.preferredHeight: 16 }
            RowLayout {
                Layout.fillWidth: true
                Label { Layout.fillWidth: true; text: L10n.tr.anonymous; color: Theme.onSurface }
                AppSwitch {
                    objectName: "anonymousSwitch"
                    checked: pageState.anonymous
                    onToggled: pageState.anonymous = checked
                }
            }
            Item { Layout.preferredHeight: 4 }
            RowLayout {
                Layout.fillWidth: true
                Label { Layout.fillWidth: true; text: L10n.tr.multiSelect; color: Theme.onSurface }
                AppSwitch {
                    objectName: "multiSelectSwitch"
                    checked: pageState.multiSelect
                    onToggled: pageState.multiSelect = checked
                }
            }
            Item { Layout.preferredHeight: 20 }
            Label {
                text: L10n.tr.closeTime
                font.weight: Font.DemiBold
                color: Theme.onSurface
            }
            Item { Layout.preferredHeight: 8 }
            Flow {
                Layout.fillWidth: true
                spacing: 8
                Repeater {
                    model: pageState.presets
                    delegate: Chip {
                        required property var modelData
                        objectName: "presetChip" + modelData.hours
                        selected: !pageState.hasCustomDeadline && pageState.deadlineHours === modelData.hours
                        text: modelData.label
                        onClicked: pageState.choosePreset(modelData.hours)
                    }
                }
                Chip {
                    objectName: "customChip"
                    selected: pageState.hasCustomDeadline
                    icon.source: Icons.url("calendar")
                    text: pageState.customChipText
                    onClicked: pageState.pickCustomTime()
                }
            }
        }
    }

    // The fields of the question and the description, kept in the state.
    readonly property TextArea titleField: titleBox.field
    readonly property TextArea descriptionField: descriptionBox.field
    Connections {
        target: titleBox.field
        function onTextChanged() { pageState.title = titleBox.field.text }
    }
    Connections {
        target: descriptionBox.field
        function onTextChanged() { pageState.description = descriptionBox.field.text }
    }
    MixedLengthLimiter { target: titleBox.field; maxUnits: 192 }
    MixedLengthLimiter { target: descriptionBox.field; maxUnits: 3072 }

    AppDialog {
        id: importDialog
        objectName: "importDialog"
        width: Math.min(root.width - 32, 480)
        title: L10n.tr.importFromText
        function openWith(text) {
            importArea.text = text
            open()
        }
        ColumnLayout {
            width: importDialog.availableWidth
            spacing: 12
            Label {
                Layout.fillWidth: true
                text: L10n.tr.formatTitleBlankLineDescription
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.dialogContent
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: Math.min(Math.max(importArea.implicitHeight, 6 * 20 + 20), 12 * 20 + 20)
                radius: 10
                color: "transparent"
                border.width: 1
                border.color: Theme.outline
                ScrollView {
                    anchors.fill: parent
                    TextArea {
                        id: importArea
                        objectName: "importField"
                        wrapMode: TextEdit.Wrap
                        padding: 10
                        color: Theme.mainText
                        placeholderTextColor: Theme.textFieldHint
                        placeholderText: L10n.tr.question + "\n\n" + L10n.tr.descriptionOptional + "\n\nA. ...\nB. ...\nC. ..."
                        background: null
                    }
                }
            }
        }
        footer: DialogButtons {
            Button {
                objectName: "importCancel"
                flat: true
                text: L10n.tr.cancel
                onClicked: importDialog.close()
            }
            RaisedButton {
                objectName: "importConfirm"
                text: L10n.tr.confirm
                onClicked: {
                    importDialog.close()
                    pageState.importText(importArea.text)
                }
            }
        }
    }

    PollDatePicker {
        id: datePicker
        onDateChosen: (date) => pageState.chooseDate(date)
    }
    PollTimePicker {
        id: timePicker
        onTimeChosen: (hour, minute) => pageState.chooseTime(hour, minute)
    }
}
