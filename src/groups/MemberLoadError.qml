import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// What a member screen shows when its list could not be read: the reason and a retry.
// Shown while nothing is listed, not loading, and the last read failed.
ColumnLayout {
    id: root

    // The screen's state: loading, loadError, model and retry().
    required property QtObject screenState

    objectName: "memberLoadError"
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 360)
    visible: !root.screenState.loading && root.screenState.loadError !== "" && root.screenState.model.count === 0
    spacing: 12
    AppIcon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 48; color: Theme.error }
    Label {
        objectName: "memberLoadErrorText"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: L10n.tr.loadFailed(root.screenState.loadError)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.onSurface
    }
    Button {
        objectName: "memberLoadRetry"
        Layout.alignment: Qt.AlignHCenter
        text: L10n.tr.retry
        onClicked: root.screenState.retry()
    }
}
