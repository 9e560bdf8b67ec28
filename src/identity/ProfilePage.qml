pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "profilePage"

    ProfilePageState {
        id: profileState
        objectName: "profileState"
        page: root
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        page: root
        title: L10n.tr.meTab
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 0

            // The signed-in user.
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 16
                spacing: 16
                Rectangle {
                    Layout.preferredWidth: 64
                    Layout.preferredHeight: 64
                    radius: 32
                    color: profileState.avatarColor
                    Label {
                        anchors.centerIn: parent
                        text: profileState.initial
                        textFormat: Text.PlainText
                        color: "white"
                        font.pixelSize: 26
                        font.bold: true
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Label {
                        objectName: "profileNickname"
                        Layout.fillWidth: true
                        text: profileState.nickname
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font: Theme.titleLarge
                        color: Theme.mainText
                    }
                    Label {
                        objectName: "profileUserId"
                        Layout.fillWidth: true
                        text: profileState.userId
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font: Theme.bodySmall
                        color: Theme.secondaryText
                    }
                }
            }

            Label {
                Layout.leftMargin: 16
                Layout.topMargin: 8
                text: L10n.tr.settings
                font: Theme.labelLarge
                color: Theme.secondaryText
            }

            Repeater {
                model: [
                    { entry: ProfilePageState.Entry.appearance, label: L10n.tr.general },
                    { entry: ProfilePageState.Entry.notifications, label: L10n.tr.notifications },
                    { entry: ProfilePageState.Entry.language, label: L10n.tr.languageSettingsTitle },
                    { entry: ProfilePageState.Entry.about, label: L10n.tr.about },
                    { entry: ProfilePageState.Entry.faq, label: L10n.tr.faqSecurity }
                ]
                ItemDelegate {
                    id: profileEntry
                    required property int index
                    required property var modelData
                    objectName: "profileEntry" + profileEntry.index
                    Layout.fillWidth: true
                    text: profileEntry.modelData.label
                    onClicked: profileState.open(profileEntry.modelData.entry)
                    contentItem: RowLayout {
                        Label {
                            Layout.fillWidth: true
                            text: profileEntry.text
                            color: Theme.listRowText
                        }
                        AppIcon {
                            name: "chevron_right"
                            size: 20
                            color: Theme.listRowIcon
                        }
                    }
                }
            }
        }
    }
}
