pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "splashPage"

    SplashPageState {
        id: splashState
        objectName: "splashState"
        page: root
    }

    background: Rectangle {
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.primary }
            GradientStop { position: 1.0; color: Qt.darker(Theme.primary, 1.5) }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: Icons.url("chat_bubble_outline")
            sourceSize.width: 120; sourceSize.height: 120
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Quillmere"
            color: Theme.onPrimary
            font.pixelSize: 48
            font.bold: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.tr.endToEndEncryptedChat
            color: Qt.rgba(Theme.onPrimary.r, Theme.onPrimary.g, Theme.onPrimary.b, 0.88)
            font.pixelSize: 18
        }
        BusyIndicator {
            objectName: "splashSpinner"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            // White on the primary gradient.
            Material.accent: Theme.onPrimary
            running: !splashState.errorVisible && !splashState.upgradeVisible
        }
        Label {
            objectName: "splashStatus"
            Layout.alignment: Qt.AlignHCenter
            color: Qt.rgba(Theme.onPrimary.r, Theme.onPrimary.g, Theme.onPrimary.b, 0.75)
            font.pixelSize: 14
            text: {
                switch (splashState.status) {
                case SplashPageState.LoadingConfiguration: return L10n.tr.loadingConfiguration
                case SplashPageState.CheckingUserInfo: return L10n.tr.checkingUserInfo
                case SplashPageState.Retrying: return L10n.tr.retrying
                default: return L10n.tr.initializing
                }
            }
        }
    }

    // The dialogs show only when the sequence fails or an upgrade is required: each is made
    // then, and kept.
    property var errorDialog: null
    property var upgradeDialog: null
    function makeDialogs() {
        if (splashState.errorVisible && !root.errorDialog)
            root.errorDialog = errorDialogComponent.createObject(root)
        if (splashState.upgradeVisible && !root.upgradeDialog)
            root.upgradeDialog = upgradeDialogComponent.createObject(root)
    }
    Connections {
        target: splashState
        function onErrorChanged() { root.makeDialogs() }
        function onUpgradeChanged() { root.makeDialogs() }
    }

    Component {
        id: errorDialogComponent
        AppDialog {
            objectName: "initErrorDialog"
            closePolicy: Popup.NoAutoClose
            visible: splashState.errorVisible
            title: L10n.tr.initializationFailed
            width: Math.min(parent.width - 48, 420)

            contentItem: Label {
                objectName: "initErrorText"
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: L10n.tr.cannotInitializeApp(splashState.errorText) + "\n\n" + splashState.errorHint
            }
            footer: DialogButtons {
                Button {
                    objectName: "retryButton"
                    text: L10n.tr.retry
                    flat: true
                    onClicked: splashState.retry()
                }
            }
        }
    }

    // The start-up variant of the forced-upgrade dialog: it stays until the
    // program ends.
    Component {
        id: upgradeDialogComponent
        AppDialog {
            id: upgradeDialogItem
            objectName: "startupUpgradeDialog"
            closePolicy: Popup.NoAutoClose
            visible: splashState.upgradeVisible
            // Texts only while shown: laid out at the page's first, empty size
            // the wrapped text loops on the dialog's height.
            title: visible ? L10n.tr.newVersionAvailable(splashState.upgradeVersion) : ""
            width: Math.max(0, Math.min(parent.width - 48, 420))

            contentItem: Label {
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: upgradeDialogItem.visible ? L10n.tr.newVersionUpdateRequired(splashState.upgradeVersion) : ""
            }
            footer: DialogButtons {
                Button {
                    objectName: "upgradeExitButton"
                    text: L10n.tr.exit
                    flat: true
                    onClicked: splashState.exitApp()
                }
                Button {
                    objectName: "upgradeUpdateButton"
                    visible: splashState.upgradeCanUpdate
                    text: L10n.tr.updateNow
                    flat: true
                    onClicked: splashState.openUpdate()
                }
            }
        }
    }
}
