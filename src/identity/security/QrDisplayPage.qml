pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// One QR code on a card, with the invitation link under it when one is given.
Page {
    id: root
    objectName: "qrDisplayPage"

    // title: Page's own property, set by the caller.
    property string subtitle: ""
    property var avatarUrl: undefined
    property string qrData: ""
    property var linkText: undefined
    property bool isGroup: false
    // The user's or the group's identifier, which gives the avatar its colour.
    property string identifier: ""

    readonly property string shownLink: root.linkText === undefined || root.linkText === null
                                        ? "" : String(root.linkText)

    QrDisplayPageState {
        id: pageState
        objectName: "qrDisplayState"
        page: root
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: scroller.contentItem as Flickable
        page: root
        title: L10n.tr.qrCode
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        Item {
            width: scroller.availableWidth
            implicitHeight: body.implicitHeight + 48

            ColumnLayout {
                id: body
                anchors.horizontalCenter: parent.horizontalCenter
                // Centred while the page is taller than the card.
                y: Math.max(24, (scroller.height - implicitHeight) / 2)
                width: Math.min(parent.width - 48, 360)
                spacing: 16

                Pane {
                    objectName: "qrCard"
                    Layout.fillWidth: true
                    padding: 24
                    Material.elevation: 4
                    background: Rectangle {
                        radius: 20
                        color: Theme.cardColor
                        border.width: Theme.isDark ? 1 : 0
                        border.color: Theme.outlineVariant
                    }

                    ColumnLayout {
                        width: parent.width
                        spacing: 8

                        GeneralAvatar {
                            Layout.alignment: Qt.AlignHCenter
                            avatarUrl: root.avatarUrl === undefined || root.avatarUrl === null
                                       ? "" : String(root.avatarUrl)
                            identifier: root.identifier
                            name: root.title
                            radius: 36
                            fontSize: 28
                            isGroup: root.isGroup
                            viewAvatar: false
                        }
                        Label {
                            objectName: "qrTitle"
                            Layout.fillWidth: true
                            Layout.topMargin: 4
                            horizontalAlignment: Text.AlignHCenter
                            text: root.title
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 20
                            font.weight: Font.Bold
                            color: Theme.mainText
                        }
                        Label {
                            objectName: "qrSubtitle"
                            Layout.fillWidth: true
                            visible: root.subtitle !== ""
                            horizontalAlignment: Text.AlignHCenter
                            text: root.subtitle
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: Theme.secondaryText
                        }
                        // The white tile: an 8-pixel white border around the code.
                        Rectangle {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.topMargin: 12
                            implicitWidth: 280 + 16
                            implicitHeight: 280 + 16
                            radius: 12
                            color: "white"
                            QrCodeItem {
                                id: qr
                                objectName: "qrCode"
                                anchors.centerIn: parent
                                width: 280
                                height: 280
                                margin: 10
                                text: root.qrData
                            }
                        }
                    }
                }

                Pane {
                    objectName: "linkRow"
                    visible: root.shownLink !== ""
                    Layout.fillWidth: true
                    padding: 12
                    background: Rectangle {
                        radius: 12
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.outlineVariant
                    }
                    RowLayout {
                        width: parent.width
                        spacing: 8
                        Label {
                            objectName: "linkText"
                            Layout.fillWidth: true
                            text: root.shownLink
                            textFormat: Text.PlainText
                            wrapMode: Text.WrapAnywhere
                            maximumLineCount: 4
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.secondaryText
                        }
                        IconButton {
                            objectName: "copyLinkButton"
                            icon.source: Icons.url("copy")
                            icon.color: Theme.primary
                            onClicked: pageState.copyLink(root.shownLink)
                        }
                    }
                }

                Button {
                    objectName: "saveToGalleryButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: root.shownLink !== ""
                    flat: true
                    icon.source: Icons.url("download")
                    icon.color: Theme.textButtonForeground
                    text: L10n.tr.saveToGallery
                    Material.foreground: Theme.textButtonForeground
                    background: Rectangle {
                        implicitHeight: 44
                        radius: 22
                        color: "transparent"
                        border.width: 1
                        border.color: Theme.outline
                    }
                    onClicked: pageState.saveToGallery()
                }
            }
        }
    }
}
