pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "languageSettingsPage"

    LanguageSettingsPageState {
        id: pageState
        objectName: "languageState"
        page: root
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: scroll.contentItem as Flickable
        page: root
        title: L10n.tr.languageSettingsTitle
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        // The card's rows and its margins: the list scrolls in a short window.
        contentHeight: rows.implicitHeight + 32

        Rectangle {
            x: 16
            y: 16
            width: parent.width - 32
            height: rows.implicitHeight
            radius: 12
            color: Theme.cardColor
            clip: true

            ColumnLayout {
                id: rows
                width: parent.width
                spacing: 0

                Repeater {
                    model: pageState.options
                    delegate: ColumnLayout {
                        id: option
                        required property var modelData
                        required property int index
                        readonly property bool selected: pageState.selectedCode === modelData.code
                        Layout.fillWidth: true
                        spacing: 0

                        ItemDelegate {
                            objectName: "languageRow_" + (option.modelData.code || "system")
                            Layout.fillWidth: true
                            onClicked: pageState.selectLanguage(option.modelData.code)
                            contentItem: RowLayout {
                                Label {
                                    objectName: "label"
                                    Layout.fillWidth: true
                                    text: L10n.tr[option.modelData.labelKey]
                                    color: Theme.mainText
                                    font.pixelSize: 16
                                }
                                AppIcon {
                                    objectName: "checkMark"
                                    visible: option.selected
                                    name: "check"
                                    size: 22
                                    color: Theme.primary
                                }
                            }
                        }
                        Rectangle {
                            visible: option.index < pageState.options.length - 1
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            implicitHeight: 1
                            color: Theme.divider
                        }
                    }
                }
            }
        }
    }
}
