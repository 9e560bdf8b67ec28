import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// What a member screen shows when its list could not be read: the reason and a retry.
// Shown while nothing is listed, not loading, and the last read failed.
ColumnLayout {
    id: root

    // Why the last read failed (empty when it did not), and what the screen has now.
    property string error
    property bool loading
    property int listed
    signal retry()

    objectName: "memberLoadError"
    anchors.centerIn: parent
    width: Math.min(parent.width - 48, 360)
    visible: !root.loading && root.error !== "" && root.listed === 0
    spacing: 12
    AppIcon { Layout.alignment: Qt.AlignHCenter; name: "error_outline"; size: 48; color: Theme.error }
    Label {
        objectName: "memberLoadErrorText"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        text: L10n.tr.loadFailed(root.error)
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.onSurface
    }
    Button {
        objectName: "memberLoadRetry"
        Layout.alignment: Qt.AlignHCenter
        text: L10n.tr.retry
        onClicked: root.retry()
    }
}
