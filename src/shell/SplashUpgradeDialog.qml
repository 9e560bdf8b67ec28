pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The start-up variant of the forced-upgrade dialog, over the splash screen: it stays until the
// program ends.
AppDialog {
    id: dialog
    objectName: "startupUpgradeDialog"

    required property SplashPageState splashState

    closePolicy: Popup.NoAutoClose
    visible: dialog.splashState.upgradeVisible
    // Texts only while shown: laid out at the page's first, empty size the wrapped text loops
    // on the dialog's height.
    title: visible ? L10n.tr.newVersionAvailable(dialog.splashState.upgradeVersion) : ""
    width: Math.max(0, Math.min(parent.width - 48, 420))

    contentItem: Label {
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: dialog.visible ? L10n.tr.newVersionUpdateRequired(dialog.splashState.upgradeVersion) : ""
    }
    footer: DialogButtons {
        Button {
            objectName: "upgradeExitButton"
            text: L10n.tr.exit
            flat: true
            onClicked: dialog.splashState.exitApp()
        }
        Button {
            objectName: "upgradeUpdateButton"
            visible: dialog.splashState.upgradeCanUpdate
            text: L10n.tr.updateNow
            flat: true
            onClicked: dialog.splashState.openUpdate()
        }
    }
}
