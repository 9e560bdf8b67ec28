import QtQuick
import QtQuick.Controls
import Quillmere

// The card that tells the messages of a private conversation are end-to-end
// encrypted, with a Learn More link.
Item {
    id: root
    objectName: "encryptionNotice"

    signal learnMoreRequested()

    implicitHeight: card.height + 48

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: noticeColumn.width + 32
        height: noticeColumn.implicitHeight + 28
        radius: 12
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.85)
        Column {
            id: noticeColumn
            anchors.centerIn: parent
            width: Math.max(0, Math.min(implicitWidthOfText, root.width - 80 - 32))
            // The notice measured apart from its label, whose implicitWidth changes with the
            // width it is given (a binding of the width to it loops as the window narrows).
            readonly property real implicitWidthOfText: Math.max(
                BubbleMetrics.widestLine(noticeText.text, noticeText.font), learnMore.implicitWidth)
            spacing: 4
            AppIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "lock"
                size: 18
                color: Theme.primary
            }
            Item { width: 1; height: 2 }
            Label {
                id: noticeText
                objectName: "encryptionNoticeText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: L10n.tr.e2eeProtectedNotice
                font.pixelSize: 12
                color: Theme.secondaryText
            }
            Label {
                id: learnMore
                objectName: "learnMoreLink"
                anchors.horizontalCenter: parent.horizontalCenter
                text: L10n.tr.learnMore
                font.pixelSize: 12
                font.underline: true
                color: Theme.primary
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.learnMoreRequested()
                }
            }
        }
    }
}
