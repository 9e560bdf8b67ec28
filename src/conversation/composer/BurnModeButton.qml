import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Quillmere

// The composer's burn-after-reading button: an outlined flame while off, a
// filled deep-orange flame over the time ("15s") while on. A tap opens the
// sheet of choices; a row reports its seconds, then closes the sheet.
Item {
    id: button
    objectName: "burnModeButton"

    // The current time in seconds; 0 or less is off.
    property int seconds: 0
    // The time as the button shows it ("15s").
    property string label: ""
    // [{label, seconds}] in the order shown.
    property var choices: []
    signal changed(int seconds)

    readonly property bool on: seconds > 0
    readonly property color deepOrange: "#FF5722"

    implicitWidth: 24 + 8
    implicitHeight: 40

    // The picker is made in idle time once wanted, and at once when first shown.
    property bool pickerWanted: false
    function showPicker() {
        pickerLoader.active = true
        pickerLoader.asynchronous = false
        const picker = pickerLoader.item as BottomSheet
        picker.open()
    }
    function closePicker() { (pickerLoader.item as BottomSheet)?.close() }

    Column {
        anchors.centerIn: parent
        spacing: 0
        IconImage {
            objectName: "burnModeIcon"
            anchors.horizontalCenter: parent.horizontalCenter
            width: button.on ? 20 : 22; height: width
            sourceSize.width: width; sourceSize.height: height
            source: button.on ? Icons.url("local_fire")
                              : Icons.url("local_fire_outline")
            color: button.on ? button.deepOrange : Theme.secondaryText
        }
        Label {
            objectName: "burnModeLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: button.on
            text: button.label
            font.pixelSize: 9
            font.weight: Font.DemiBold
            color: button.deepOrange
        }
    }

    MouseArea {
        id: tap
        objectName: "burnModeTap"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.showPicker()
    }
    HoverToolTip {
        tipName: "burnModeToolTip"
        pointerOver: tap.containsMouse
        text: L10n.tr.burnAfterRead
    }

    Loader {
        id: pickerLoader
        active: button.pickerWanted
        asynchronous: true
        sourceComponent: pickerComponent
    }
    // Made by its Loader in this file's context, where the ids resolve.
    // qmllint disable unqualified
    Component {
        id: pickerComponent
        BottomSheet {
            id: picker
            caller: button
            objectName: "burnModePicker"
            height: pickerColumn.implicitHeight + 8

            Column {
                id: pickerColumn
                width: parent.width

                Row {
                    leftPadding: 16; rightPadding: 16; topPadding: 16; bottomPadding: 8
                    spacing: 8
                    IconImage {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 20; height: 20
                        sourceSize.width: 20; sourceSize.height: 20
                        source: Icons.url("local_fire")
                        color: button.deepOrange
                    }
                    Label {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.tr.burnAfterRead
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: Theme.onSurface
                    }
                }
                Rectangle {
                    width: parent.width
                    height: Theme.dividerThickness
                    color: Theme.divider
                }
                Repeater {
                    model: button.choices
                    delegate: ItemDelegate {
                        id: choice
                        required property var modelData
                        required property int index
                        readonly property bool current: modelData.seconds === button.seconds
                        objectName: "burnChoice_" + modelData.seconds
                        width: pickerColumn.width
                        height: 52
                        contentItem: Item {
                            Label {
                                anchors.verticalCenter: parent.verticalCenter
                                text: choice.modelData.label
                                font.pixelSize: 16
                                color: Theme.onSurface
                            }
                            IconImage {
                                objectName: "burnChoiceCheck"
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                visible: choice.current
                                width: 22; height: 22
                                sourceSize.width: 22; sourceSize.height: 22
                                source: Icons.url("check")
                                color: button.deepOrange
                            }
                        }
                        onClicked: {
                            button.changed(choice.modelData.seconds)
                            picker.close()
                        }
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
