import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The banner of a ringing call, made by the overlay at the first ring and kept.
Item {
    id: root

    // The overlay that shows it: when, with which name, and the way to the call screen.
    required property IncomingCallOverlay overlay

    // A popup of its own, stacked above the window's dialogs and sheets, which are popups too;
    // it takes no focus and blocks nothing outside itself.
    Popup {
        id: bannerPopup
        objectName: "incomingCallPopup"
        parent: Overlay.overlay
        visible: root.overlay.shown
        z: 1000
        modal: false
        dim: false
        focus: false
        closePolicy: Popup.NoAutoClose
        x: 16
        y: 8
        width: root.overlay.width - 32
        height: banner.height
        padding: 0
        background: null
        enter: null
        exit: null

        Rectangle {
            id: banner
            objectName: "incomingCallBanner"
            visible: root.overlay.shown
            y: dragOffset
            width: parent.width
            height: row.implicitHeight + 24
            radius: 16
            color: "#2E7D32"
            property real dragOffset: 0
            Behavior on dragOffset { enabled: !drag.active; NumberAnimation { duration: 200 * Theme.motionScale } }

            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.topMargin: 3
                anchors.leftMargin: -1
                anchors.rightMargin: -1
                anchors.bottomMargin: -4
                radius: parent.radius + 2
                color: "#40000000"
            }

            TapHandler {
                objectName: "bannerTap"
                onTapped: root.overlay.openCallPage()
            }
            DragHandler {
                id: drag
                target: null
                xAxis.enabled: false
                onTranslationChanged: banner.dragOffset = Math.min(0, translation.y)
                onActiveChanged: {
                    if (active)
                        return
                    if (banner.dragOffset < -banner.height / 2)
                        CallService.hideIncomingBanner()
                    banner.dragOffset = 0
                }
            }

            RowLayout {
                id: row
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                anchors.leftMargin: 16
                anchors.rightMargin: 12
                spacing: 12

                IconImage {
                    source: Icons.url("call")
                    sourceSize.width: 24; sourceSize.height: 24
                    color: "white"
                    SequentialAnimation on scale {
                        running: banner.visible
                        loops: Animation.Infinite
                        NumberAnimation { from: 1.0; to: 1.15; duration: 1200; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 1.15; to: 1.0; duration: 1200; easing.type: Easing.InOutQuad }
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        objectName: "bannerName"
                        Layout.fillWidth: true
                        text: root.overlay.shownName
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 16
                        font.bold: true
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Label {
                        objectName: "bannerDetail"
                        Layout.fillWidth: true
                        // The kind of call; the line above names the caller.
                        text: CallService.mediaType === "video" ? L10n.tr.videoCallLabel : L10n.tr.voiceCallLabel
                        textFormat: Text.PlainText
                        color: "#DDFFFFFF"
                        font.pixelSize: 12
                        elide: Text.ElideRight
                    }
                }
                Rectangle {
                    objectName: "bannerDecline"
                    implicitWidth: 44
                    implicitHeight: 44
                    radius: 22
                    color: "#E53935"
                    IconImage {
                        anchors.centerIn: parent
                        source: Icons.url("call_end")
                        sourceSize.width: 22; sourceSize.height: 22
                        color: "white"
                    }
                    TapHandler {
                        objectName: "bannerDeclineTap"
                        onTapped: CallService.rejectCall()
                    }
                }
            }
        }
    }
}
