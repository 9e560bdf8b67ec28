pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// The splash screen's dialog after a failed start-up sequence: why, and a retry.
AppDialog {
    id: dialog
    objectName: "initErrorDialog"

    required property SplashPageState splashState

    closePolicy: Popup.NoAutoClose
    visible: dialog.splashState.errorVisible
    title: L10n.tr.initializationFailed
    width: Math.min(parent.width - 48, 420)

    contentItem: Label {
        objectName: "initErrorText"
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        text: L10n.tr.cannotInitializeApp(dialog.splashState.errorText)
            + (dialog.splashState.errorHint !== "" ? "\n\n" + dialog.splashState.errorHint : "")
    }
    footer: DialogButtons {
        Button {
            objectName: "retryButton"
            text: L10n.tr.retry
            flat: true
            onClicked: dialog.splashState.retry()
        }
    }
}
