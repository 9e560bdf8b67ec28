pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "faqPage"

    FaqPageState {
        id: pageState
        objectName: "faqState"
    }

    // The icon file of each card's symbol.
    readonly property var iconNames: ({
        "lock": "lock", "server": "dns", "storage": "storage", "noAccount": "person_off",
        "key": "key", "attachment": "attach_file", "phone": "smartphone", "shield": "shield",
        "gavel": "gavel", "keyHorizontal": "vpn_key", "eyeOff": "visibility_off",
        "doneAll": "done_all"
    })

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: scroll.contentItem as Flickable
        page: root
        title: L10n.tr.faqSecurity
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 8

            Rectangle {
                objectName: "faqHeader"
                Layout.fillWidth: true
                Layout.margins: 16
                Layout.bottomMargin: 8
                implicitHeight: headerRow.implicitHeight + 28
                radius: 12
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                border.width: 1
                border.color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.35)
                RowLayout {
                    id: headerRow
                    anchors.fill: parent
                    anchors.margins: 14
                    spacing: 12
                    AppIcon { name: "shield"; size: 24; color: Theme.primary }
                    Label {
                        Layout.fillWidth: true
                        text: L10n.tr.howQuillmereProtectsYourData
                        color: Theme.primary
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                    }
                }
            }

            Repeater {
                model: pageState.items
                delegate: Rectangle {
                    id: card
                    required property var modelData
                    required property int index
                    readonly property bool expanded: pageState.expanded[index] === true
                    objectName: "faqItem" + index
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    implicitHeight: cardColumn.implicitHeight
                    radius: 12
                    color: Theme.cardColor
                    clip: true

                    ColumnLayout {
                        id: cardColumn
                        width: parent.width
                        spacing: 0

                        ItemDelegate {
                            objectName: "question"
                            Layout.fillWidth: true
                            onClicked: pageState.toggle(card.index)
                            contentItem: RowLayout {
                                spacing: 12
                                AppIcon {
                                    Layout.alignment: Qt.AlignTop
                                    name: root.iconNames[card.modelData.icon] || ""
                                    size: 20
                                    color: Theme.primary
                                }
                                Label {
                                    objectName: "questionText"
                                    Layout.fillWidth: true
                                    text: L10n.tr[card.modelData.questionKey]
                                    color: Theme.mainText
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    wrapMode: Text.Wrap
                                }
                                AppIcon {
                                    name: "expand_more"
                                    size: 20
                                    color: Theme.secondaryText
                                    rotation: card.expanded ? 180 : 0
                                }
                            }
                        }

                        // The answer exists only while its card is open.
                        // A repeater rather than a loader: Qt 6.4 loads no
                        // bound component.
                        Repeater {
                            objectName: "answerLoader"
                            model: card.expanded ? 1 : 0
                            delegate: ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Rectangle {
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 16
                                    Layout.rightMargin: 16
                                    implicitHeight: 1
                                    color: Theme.divider
                                }
                                Label {
                                    objectName: "answerText"
                                    Layout.fillWidth: true
                                    Layout.margins: 16
                                    text: L10n.tr[card.modelData.answerKey]
                                    horizontalAlignment: Text.AlignLeft
                                    color: Theme.secondaryText
                                    font.pixelSize: 14
                                    lineHeight: 1.6
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }
            }

            Item { implicitHeight: 16 }
        }
    }
}
