pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtMultimedia
import Quillmere

// The QR scanner: the camera's picture under a frame, and a picture file as
// the other source.
Page {
    id: root
    objectName: "scanQrPage"

    ScanQrPageState {
        id: pageState
        objectName: "scanQrState"
        page: root
        videoOutput: videoOutput
        onImagePickerRequested: pictureDialog.open()
    }

    background: Rectangle { color: "black" }

    header: ToolBar {
        Material.foreground: "white"
        background: Rectangle { color: "black" }
        RowLayout {
            anchors.fill: parent
            anchors.rightMargin: 4
            spacing: 4
            IconButton {
                objectName: "backButton"
                visible: root.StackView.index > 0
                icon.source: Icons.url("arrow_back")
                icon.color: "white"
                onClicked: Navigation.pop(root)
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: root.StackView.index > 0 ? 4 : 16
                text: L10n.tr.scan
                font: Theme.appBarTitle
                color: "white"
                elide: Text.ElideRight
            }
            IconButton {
                objectName: "pickPictureButton"
                icon.source: Icons.url("photo_library")
                icon.color: "white"
                onClicked: pageState.pickFromGallery()
                AppToolTip {
                    objectName: "pickPictureButtonToolTip"
                    text: L10n.tr.pickFromGallery
                }
            }
            IconButton {
                objectName: "torchButton"
                visible: pageState.torchAvailable
                ToolTip.visible: hovered
                ToolTip.text: L10n.tr.flashlight
                icon.source: Icons.url("flash")
                icon.color: pageState.torchOn ? "#FFD54F" : "white"
                onClicked: pageState.toggleTorch()
            }
        }
    }

    VideoOutput {
        id: videoOutput
        objectName: "cameraView"
        anchors.fill: parent
        visible: pageState.cameraAvailable
        fillMode: VideoOutput.PreserveAspectCrop
    }

    ColumnLayout {
        visible: pageState.cameraAvailable
        anchors.centerIn: parent
        spacing: 20
        Rectangle {
            objectName: "scanFrame"
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 240
            implicitHeight: 240
            radius: 16
            color: "transparent"
            border.width: 2
            border.color: "white"
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: root.width - 48
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.tr.placeQrCodeWithinThe
            color: "white"
            font.pixelSize: 14
        }
    }

    // Without a camera: says so, and offers the picture file instead.
    ColumnLayout {
        objectName: "noCameraNotice"
        visible: !pageState.cameraAvailable
        anchors.centerIn: parent
        width: Math.min(root.width - 48, 360)
        spacing: 20
        AppIcon {
            Layout.alignment: Qt.AlignHCenter
            name: "qr_code"
            size: 64
            color: "#9E9E9E"
        }
        Label {
            objectName: "noCameraText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.tr.noCameraFound
            color: "white"
            font.pixelSize: 15
        }
        RaisedButton {
            objectName: "noCameraPickButton"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.tr.pickFromGallery
            onClicked: pageState.pickFromGallery()
        }
    }

    FilePickerRequest {
        id: pictureDialog
        objectName: "pictureDialog"
        title: L10n.tr.pickFromGallery
        purpose: "images"
        nameFilters: [L10n.tr.image + " (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"]
        onAccepted: files => pageState.scanPicture(files[0])
    }
}
