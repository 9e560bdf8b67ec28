import QtQuick
import QtQuick.Controls
import Quillmere

// A file message: an icon box and the file's name with its state below it:
// downloading, to be downloaded, failed (tap to retry), waiting for disk space
// (tap to download) or the size once the file is here.
Item {
    id: root
    objectName: "fileCard"

    // The row of the slot this part is made in.
    readonly property BubbleBase bubble: BubblePart.bubble as BubbleBase

    readonly property bool isMine: root.bubble.isMine
    readonly property string fileName: root.bubble.fileName
    readonly property string mimeType: root.bubble.fileMimeType
    readonly property string sizeText: root.bubble.fileSizeText
    // ChatHistoryModel.AssetState: missing, downloading, failed, waiting for
    // space, or here.
    readonly property int assetState: root.bubble.assetState
    readonly property real maxWidth: root.bubble.innerMaxWidth

    readonly property string statusText: {
        switch (assetState) {
        case ChatHistoryModel.AssetDownloading: return L10n.tr.downloading
        case ChatHistoryModel.AssetMissing: return L10n.tr.tapToDownload
        case ChatHistoryModel.AssetFailed: return L10n.tr.downloadFailedTapToRetry
        case ChatHistoryModel.AssetWaitingForSpace: return L10n.tr.notDownloadedLowDiskSpace
        default: return sizeText
        }
    }
    readonly property color ink: isMine ? Theme.onPrimary : Theme.onSurface

    // The texts' own widths, measured apart from the laid-out labels: a wrapping
    // label's implicit width follows its width, which follows the card's.
    readonly property font nameFont: Qt.font({ pixelSize: 15, weight: Font.Medium })
    readonly property font stateFont: Qt.font({ pixelSize: 12 })
    implicitWidth: Math.min(maxWidth, 44 + 10 + Math.max(BubbleMetrics.widestLine(fileName, nameFont),
                                                         BubbleMetrics.widestLine(statusText, stateFont), 120))
    implicitHeight: Math.max(44, textColumn.implicitHeight)
    width: implicitWidth
    height: implicitHeight

    Rectangle {
        id: iconBox
        width: 44; height: 44
        radius: 10
        anchors.verticalCenter: parent.verticalCenter
        color: root.isMine ? Qt.rgba(Theme.onPrimary.r, Theme.onPrimary.g, Theme.onPrimary.b, 0.2)
                           : Theme.surface
        // Made only while the file comes: a ring is a costly item.
        Loader {
            anchors.centerIn: parent
            active: root.assetState === ChatHistoryModel.AssetDownloading
            sourceComponent: BusyIndicator {
                objectName: "downloadRing"
                running: true
                width: 28; height: 28
                padding: 0
            }
        }
        IconImage {
            objectName: "fileIcon"
            anchors.centerIn: parent
            visible: root.assetState !== ChatHistoryModel.AssetDownloading
            width: 24; height: 24
            sourceSize.width: 24; sourceSize.height: 24
            color: root.isMine ? Theme.onPrimary : Theme.primary
            source: root.assetState === ChatHistoryModel.AssetMissing
                    || root.assetState === ChatHistoryModel.AssetWaitingForSpace ? Icons.url("download")
                  : root.assetState === ChatHistoryModel.AssetFailed ? Icons.url("refresh")
                  : FileIcon.iconFor(root.fileName, root.mimeType)
        }
    }
    Column {
        id: textColumn
        anchors.left: iconBox.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            id: nameLabel
            objectName: "fileName"
            width: parent.width
            text: root.fileName
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            maximumLineCount: 2
            elide: Text.ElideRight
            font: root.nameFont
            color: root.ink
        }
        Text {
            id: stateLabel
            objectName: "fileState"
            width: parent.width
            text: root.statusText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: root.stateFont
            color: root.ink
            opacity: 0.75
        }
    }
    MouseArea {
        anchors.fill: parent
        enabled: root.assetState !== ChatHistoryModel.AssetDownloading
        cursorShape: Qt.PointingHandCursor
        onClicked: root.bubble.openOrDownload()
    }
}
