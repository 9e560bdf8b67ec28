pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Quillmere

Page {
    id: root
    objectName: "lockScreenPage"

    // True lets the user leave without unlocking (close button, Escape).
    property bool allowCancel: false

    readonly property color ink: Theme.onSurface
    readonly property color faint: Qt.rgba(ink.r, ink.g, ink.b, 0.2)
    readonly property color faintBorder: Qt.rgba(ink.r, ink.g, ink.b, 0.4)

    LockScreenPageState {
        id: lockState
        objectName: "lockState"
        page: root
        allowCancel: root.allowCancel
        onRejected: shake.restart()
    }

    focus: true
    Component.onCompleted: forceActiveFocus()
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = lockState.back() || !root.allowCancel
            return
        }
        event.accepted = lockState.handleKey(event.key, event.isAutoRepeat)
    }
    // The mouse's back button is the back action too.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton
        onClicked: lockState.back()
    }

    background: Rectangle { color: Theme.isDark ? "black" : Theme.surface }

    header: PageHeader {
        flickable: flick
        page: root
        backAllowed: false
        visible: root.allowCancel
        height: visible ? implicitHeight : 0
        background: Item {}
        IconButton {
            objectName: "lockCloseButton"
            Accessible.name: L10n.tr.close
            icon.source: Icons.url("close")
            icon.color: root.ink
            onClicked: lockState.cancel()
        }
    }

    // The app's lock shows the call in progress, with its hang-up and nothing else of it.
    LockedCallBar {
        id: callBar
        z: 1
        width: root.width
        visible: !root.allowCancel && callBar.isVisible
    }

    // The dots' sideways swing after a wrong PIN.
    property real shakeValue: 0
    NumberAnimation {
        id: shake
        target: root
        property: "shakeValue"
        from: 0
        to: 1
        duration: lockState.wrongPinDelay * Theme.motionScale
        easing.type: Easing.InElastic
        easing.amplitude: 1
        easing.period: 0.4
        onStopped: root.shakeValue = 0
    }

    component KeyButton: AbstractButton {
        id: key
        implicitWidth: 72
        implicitHeight: 72
        background: Rectangle {
            radius: width / 2
            color: key.pressed ? Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.16)
                 : key.hovered ? Qt.rgba(root.ink.r, root.ink.g, root.ink.b, 0.07)
                 : Qt.rgba(root.ink.r, root.ink.g, root.ink.b, Theme.isDark ? 0.07 : 0.04)
        }
    }

    component DigitKey: KeyButton {
        id: digitKey
        required property int digit
        objectName: "lockKey" + digit
        text: String(digit)
        Accessible.name: text
        contentItem: Label {
            text: digitKey.text
            color: root.ink
            font.pixelSize: 24
            font.weight: Font.Medium
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        onClicked: lockState.appendDigit(digit)
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, body.implicitHeight)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollIndicator.vertical: ScrollIndicator {}

        ColumnLayout {
            id: body
            width: flick.width
            height: flick.contentHeight
            spacing: 0

            // Top group.
            ColumnLayout {
                Layout.fillWidth: true
                // Not limited by the widths of its items: centred in the window.
                Layout.maximumWidth: Infinity
                Layout.topMargin: root.allowCancel ? 24 : 72
                spacing: 0

                // A rounded padlock.
                Item {
                    objectName: "lockIcon"
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 48
                    implicitHeight: 48
                    Shape {
                        anchors.fill: parent
                        ShapePath {
                            strokeColor: Theme.primary
                            strokeWidth: 4
                            capStyle: ShapePath.RoundCap
                            fillColor: "transparent"
                            startX: 15; startY: 22
                            PathLine { x: 15; y: 15 }
                            PathArc { x: 33; y: 15; radiusX: 9; radiusY: 9 }
                            PathLine { x: 33; y: 22 }
                        }
                    }
                    Rectangle {
                        x: 9; y: 21; width: 30; height: 23
                        radius: 5
                        color: Theme.primary
                        Rectangle {
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 7; width: 4; height: 9; radius: 2
                            color: Theme.isDark ? "black" : Theme.surface
                        }
                    }
                }
                Label {
                    objectName: "lockTitle"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 24
                    Layout.maximumWidth: flick.width - 48
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: L10n.tr.quillmereIsLocked
                    color: root.ink
                    font.pixelSize: 24
                    font.bold: true
                }
                Label {
                    objectName: "lockPrompt"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    Layout.maximumWidth: flick.width - 48
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: lockState.hasPin ? L10n.tr.enterPinToContinue
                                           : L10n.tr.verifyBiometricsToContinue
                    color: Theme.secondaryText
                    font: Theme.bodyLarge
                }
                Row {
                    id: dots
                    objectName: "pinDots"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 32
                    visible: lockState.hasPin
                    transform: Translate { x: lockState.shakeOffset(root.shakeValue) }
                    Repeater {
                        model: lockState.pinLength
                        delegate: Item {
                            required property int index
                            objectName: "pinDot" + index
                            readonly property bool filled: index < lockState.enteredCount
                            width: 30
                            height: 14
                            Rectangle {
                                anchors.centerIn: parent
                                width: 14
                                height: 14
                                radius: 7
                                color: parent.filled ? Theme.primary : root.faint
                                border.width: parent.filled ? 0 : 1
                                border.color: root.faintBorder
                            }
                        }
                    }
                }
            }

            Item { Layout.fillHeight: true; Layout.minimumHeight: 20 }

            // Bottom group.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.maximumWidth: Infinity
                Layout.bottomMargin: 16
                spacing: 0

                GridLayout {
                    objectName: "keypad"
                    visible: lockState.hasPin
                    Layout.fillWidth: true
                    Layout.maximumWidth: 360
                    Layout.alignment: Qt.AlignHCenter
                    Layout.leftMargin: 40
                    Layout.rightMargin: 40
                    columns: 3
                    rowSpacing: 10
                    columnSpacing: 0

                    Repeater {
                        model: 9
                        delegate: DigitKey {
                            required property int index
                            digit: index + 1
                            Layout.alignment: Qt.AlignHCenter
                        }
                    }
                    Item {
                        implicitWidth: 72
                        implicitHeight: 72
                        Layout.alignment: Qt.AlignHCenter
                    }
                    DigitKey {
                        digit: 0
                        Layout.alignment: Qt.AlignHCenter
                    }
                    KeyButton {
                        id: deleteKey
                        objectName: "lockKeyDelete"
                        Layout.alignment: Qt.AlignHCenter
                        Accessible.name: L10n.tr.delete_
                        onClicked: lockState.deleteDigit()
                        onPressAndHold: lockState.clearDigits()
                        contentItem: Item {
                            // A backspace key: a tag pointing left with a cross.
                            Shape {
                                anchors.centerIn: parent
                                width: 22
                                height: 22
                                ShapePath {
                                    strokeColor: root.ink
                                    strokeWidth: 1.8
                                    joinStyle: ShapePath.RoundJoin
                                    fillColor: "transparent"
                                    startX: 7; startY: 4
                                    PathLine { x: 20; y: 4 }
                                    PathLine { x: 20; y: 18 }
                                    PathLine { x: 7; y: 18 }
                                    PathLine { x: 1; y: 11 }
                                    PathLine { x: 7; y: 4 }
                                }
                                ShapePath {
                                    strokeColor: root.ink
                                    strokeWidth: 1.8
                                    capStyle: ShapePath.RoundCap
                                    fillColor: "transparent"
                                    startX: 10; startY: 8
                                    PathLine { x: 16; y: 14 }
                                    PathMove { x: 16; y: 8 }
                                    PathLine { x: 10; y: 14 }
                                }
                            }
                        }
                    }
                }

                Button {
                    id: biometricButton
                    objectName: "biometricButton"
                    visible: lockState.biometricOffered
                    flat: true
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    text: L10n.tr.useBiometrics
                    onClicked: lockState.tryBiometric()
                    contentItem: RowLayout {
                        spacing: 8
                        // A fingerprint: nested arcs.
                        Item {
                            implicitWidth: 22
                            implicitHeight: 22
                            Repeater {
                                model: 4
                                delegate: Item {
                                    id: wave
                                    required property int index
                                    Shape {
                                        ShapePath {
                                            strokeColor: Theme.primary
                                            strokeWidth: 1.6
                                            capStyle: ShapePath.RoundCap
                                            fillColor: "transparent"
                                            PathAngleArc {
                                                centerX: 11; centerY: 12
                                                radiusX: 2 + wave.index * 3; radiusY: 2 + wave.index * 3.2
                                                startAngle: 200 - wave.index * 8
                                                sweepAngle: 220 + wave.index * 10
                                            }
                                        }
                                    }
                                }
                            }
                        }
                        Label {
                            text: biometricButton.text
                            color: Theme.primary
                            font: Theme.textButtonText
                        }
                    }
                }
            }
        }
    }
}
