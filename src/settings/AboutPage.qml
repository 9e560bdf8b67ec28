pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "aboutPage"

    AboutPageState {
        id: pageState
        objectName: "aboutState"
        page: root
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: scroll.contentItem as Flickable
        page: root
        title: L10n.tr.aboutQuillmere
    }

    component InfoCard: Rectangle {
        default property alias rows: cardColumn.data
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        implicitHeight: cardColumn.implicitHeight + 8
        radius: 12
        color: Theme.cardColor
        ColumnLayout {
            id: cardColumn
            y: 4
            width: parent.width
            spacing: 0
        }
    }

    component InfoDivider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        implicitHeight: 1
        color: Theme.divider
    }

    component InfoRow: RowLayout {
        id: infoRow
        property string label
        property string value
        property bool monospace: false
        property bool copyable: false
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 8
        Layout.minimumHeight: 40
        spacing: 8
        Label {
            Layout.preferredWidth: 64
            Layout.alignment: Qt.AlignVCenter
            text: infoRow.label
            color: Theme.secondaryText
            font.pixelSize: 13
            elide: Text.ElideRight
        }
        Label {
            objectName: "value"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: infoRow.value
            textFormat: Text.PlainText
            color: Theme.mainText
            font.pixelSize: 14
            font.family: infoRow.monospace ? "DejaVu Sans Mono" : Qt.application.font.family // qmllint disable
            elide: Text.ElideRight
        }
        ToolButton {
            objectName: "copyButton"
            visible: infoRow.copyable
            icon.source: Icons.url("copy")
            icon.width: 18
            icon.height: 18
            icon.color: Theme.onSurfaceVariant
            onClicked: pageState.copy(infoRow.value)
        }
    }

    component LinkTile: ItemDelegate {
        id: link
        property string iconName
        property string label
        property string address
        Layout.fillWidth: true
        onClicked: pageState.openUrl(address)
        contentItem: RowLayout {
            spacing: 14
            AppIcon { name: link.iconName; size: 20; color: Theme.primary }
            Label {
                Layout.fillWidth: true
                text: link.label
                color: Theme.mainText
                font.pixelSize: 15
            }
            AppIcon { name: "open_in_new"; size: 18; color: Theme.secondaryText }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 16

            // The header: tile, name, version line and platform chip.
            ColumnLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 24
                spacing: 8

                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: 88
                    implicitHeight: 88
                    radius: 22
                    color: "#FF0A84FF"
                    Rectangle {
                        z: -1
                        anchors.fill: parent
                        anchors.topMargin: 6
                        anchors.leftMargin: 2
                        anchors.rightMargin: -2
                        anchors.bottomMargin: -6
                        radius: 24
                        color: "#400A84FF"
                    }
                    Image {
                        anchors.centerIn: parent
                        source: Icons.url("chat_bubble_outline")
                        sourceSize.width: 48; sourceSize.height: 48
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Quillmere"
                    font.pixelSize: 28
                    font.bold: true
                    color: Theme.mainText
                }
                Label {
                    id: versionLine
                    objectName: "versionLine"
                    Layout.alignment: Qt.AlignHCenter
                    text: "v" + pageState.appVersion
                    color: Theme.secondaryText
                    font.pixelSize: 15
                    TapHandler { onTapped: pageState.versionTapped() }
                }
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: chip.implicitWidth + 20
                    implicitHeight: chip.implicitHeight + 6
                    radius: height / 2
                    color: Theme.surfaceContainerHighest
                    Label {
                        id: chip
                        objectName: "platformChip"
                        anchors.centerIn: parent
                        text: pageState.platformName.toUpperCase()
                        font.pixelSize: 11
                        font.weight: Font.DemiBold
                        color: Theme.onSurfaceVariant
                    }
                }
            }

            InfoCard {
                objectName: "buildCard"
                InfoRow { objectName: "rowVersion"; label: "Version"; value: pageState.appVersion }
                InfoDivider {}
                InfoRow {
                    objectName: "rowCommit"
                    label: "Commit"
                    value: pageState.clientCommit
                    monospace: true
                    copyable: true
                }
                InfoDivider {}
                InfoRow {
                    objectName: "rowCore"
                    label: "Core"
                    value: pageState.coreCommit
                    monospace: true
                    copyable: pageState.coreCommitCopyable
                }
                InfoDivider {}
                InfoRow { objectName: "rowBuilt"; label: "Built"; value: pageState.buildTime }
                InfoDivider {}
                InfoRow { objectName: "rowPlatform"; label: "Platform"; value: pageState.platformName }
                InfoDivider {}
                InfoRow { objectName: "rowOs"; label: "OS"; value: pageState.osVersion }
                InfoDivider {}
                InfoRow { objectName: "rowArch"; label: "Arch"; value: pageState.arch }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                implicitHeight: badge.implicitHeight + 24
                radius: 12
                color: Qt.rgba(0.2, 0.7, 0.35, 0.12)
                border.color: Qt.rgba(0.2, 0.7, 0.35, 0.35)
                RowLayout {
                    id: badge
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    AppIcon { name: "lock"; size: 20; color: Qt.rgba(0.2, 0.7, 0.35, 1) }
                    Label {
                        Layout.fillWidth: true
                        text: L10n.tr.e2eeProtectedNotice
                        color: Theme.mainText
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                    }
                }
            }

            InfoCard {
                ItemDelegate {
                    objectName: "contactRow"
                    Layout.fillWidth: true
                    onClicked: pageState.copy(pageState.contactEmail)
                    contentItem: RowLayout {
                        spacing: 14
                        AppIcon { name: "mail"; size: 20; color: Theme.primary }
                        Label {
                            Layout.fillWidth: true
                            text: pageState.contactEmail
                            color: Theme.mainText
                            font.pixelSize: 15
                        }
                        AppIcon { name: "copy"; size: 18; color: Theme.secondaryText }
                    }
                }
            }

            InfoCard {
                LinkTile {
                    objectName: "linkWebsite"
                    iconName: "shield"
                    label: L10n.tr.officialWebsite
                    address: pageState.websiteUrl
                }
                InfoDivider {}
                LinkTile {
                    objectName: "linkPrivacy"
                    iconName: "privacy_tip"
                    label: L10n.tr.privacyPolicy
                    address: pageState.privacyUrl
                }
                InfoDivider {}
                LinkTile {
                    objectName: "linkTerms"
                    iconName: "description"
                    label: L10n.tr.termsOfService
                    address: pageState.termsUrl
                }
            }

            Item { implicitHeight: 24 }
        }
    }
}
