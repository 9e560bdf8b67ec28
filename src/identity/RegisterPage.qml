pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Shapes
import Quillmere

Page {
    id: root
    objectName: "registerPage"

    RegisterPageState {
        id: registerState
        objectName: "registerState"
        page: root
        nickname: nicknameField.text
    }

    background: Rectangle { color: Theme.pageBackground }

    // The one thing to do here is to type a name: the field takes the keys at once.
    StackView.onActivated: nicknameField.forceActiveFocus()

    header: PageHeader {
        flickable: scroll.contentItem as Flickable
        page: root
        background: Item {}
        Item { Layout.fillWidth: true }
        Button {
            objectName: "accountRecoveryButton"
            flat: true
            Material.foreground: Theme.textButtonForeground
            font: Theme.textButtonText
            text: L10n.tr.accountRecovery
            onClicked: registerState.openAccountRecovery()
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 0

            // The form centred, with at least 24 pixels above and below.
            Item { Layout.preferredHeight: Math.max(24, (scroll.availableHeight - column.implicitHeight) / 2) }

            ColumnLayout {
                id: column
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(scroll.availableWidth - 48, 420)
                Layout.maximumWidth: 420
                spacing: 12

                AppIcon {
                    objectName: "registerLogo"
                    Layout.alignment: Qt.AlignHCenter
                    name: "chat_bubble_outline"
                    size: 100
                    color: Theme.primary
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Quillmere"
                    color: Theme.primary
                    font.pixelSize: 36
                    font.bold: true
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.tr.endToEndEncryptedChat
                    color: Theme.secondaryText
                    font: Theme.bodyLarge
                }

                Pane {
                    Layout.fillWidth: true
                    Layout.topMargin: 24
                    padding: 24
                    background: Rectangle {
                        color: Theme.cardColor
                        radius: Theme.cardRadius
                        border.color: Theme.outlineVariant
                        border.width: 1
                    }

                    ColumnLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 16

                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: L10n.tr.createAccount
                            color: Theme.mainText
                            font.pixelSize: 20
                            font.bold: true
                        }
                        Label {
                            text: L10n.tr.nickname
                            color: Theme.secondaryText
                            font: Theme.labelLarge
                        }
                        AppTextField {
                            id: nicknameField
                            objectName: "nicknameField"
                            Layout.fillWidth: true
                            enabled: !registerState.loading
                            placeholderText: L10n.tr.enterYourNickname
                            leftPadding: 44
                            EnterKey.type: Qt.EnterKeyDone
                            onAccepted: registerState.submit()
                            // A person: head and shoulders.
                            Shape {
                                x: 14
                                width: 20
                                height: 20
                                anchors.verticalCenter: parent.verticalCenter
                                ShapePath {
                                    strokeColor: Theme.textFieldIcon
                                    strokeWidth: 1.6
                                    fillColor: "transparent"
                                    PathAngleArc { centerX: 10; centerY: 6.5; radiusX: 3.5; radiusY: 3.5; startAngle: 0; sweepAngle: 360 }
                                }
                                ShapePath {
                                    strokeColor: Theme.textFieldIcon
                                    strokeWidth: 1.6
                                    fillColor: "transparent"
                                    capStyle: ShapePath.RoundCap
                                    startX: 3; startY: 18
                                    PathArc { x: 17; y: 18; radiusX: 7; radiusY: 6 }
                                }
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            horizontalAlignment: Text.AlignHCenter
                            wrapMode: Text.Wrap
                            text: L10n.tr.noPhoneOrEmailNeeded
                            color: Theme.secondaryText
                            font: Theme.bodySmall
                        }
                        Rectangle {
                            objectName: "registerErrorBox"
                            Layout.fillWidth: true
                            visible: registerState.errorText !== ""
                            implicitHeight: errorRow.implicitHeight + 24
                            radius: 8
                            color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.12)
                            border.color: Theme.error
                            RowLayout {
                                id: errorRow
                                anchors.fill: parent
                                anchors.margins: 12
                                spacing: 8
                                ToastIcon { kind: "error"; color: Theme.error; size: 20 }
                                Label {
                                    objectName: "registerErrorText"
                                    Layout.fillWidth: true
                                    wrapMode: Text.Wrap
                                    textFormat: Text.PlainText
                                    text: registerState.errorText
                                    color: Theme.error
                                }
                            }
                        }
                        RaisedButton {
                            id: startButton
                            objectName: "getStartedButton"
                            Layout.fillWidth: true
                            enabled: !registerState.loading
                            text: registerState.loading ? "" : L10n.tr.getStarted
                            onClicked: registerState.submit()
                            BusyIndicator {
                                anchors.centerIn: parent
                                width: 24
                                height: 24
                                visible: registerState.loading
                                running: registerState.loading
                            }
                        }
                    }
                }

                Label {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    horizontalAlignment: Text.AlignHCenter
                    text: L10n.tr.registerE2eeNotice
                    color: Theme.secondaryText
                    font: Theme.bodySmall
                }
            }
            Item { Layout.preferredHeight: Math.max(24, (scroll.availableHeight - column.implicitHeight) / 2) }
        }
    }
}
