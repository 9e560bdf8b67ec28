pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillmere

// One poll in full, and who voted for an option of a public poll.
Page {
    id: root
    objectName: "pollDetailPage"

    property string senderId: ""
    property string pollId: ""

    PollDetailPageState {
        id: pageState
        objectName: "pollDetailState"
        page: root
        senderId: root.senderId
        pollId: root.pollId
    }
    Component.onCompleted: pageState.start()

    background: Rectangle { color: Theme.pageBackground }
    header: PageHeader { flickable: flick; page: root; title: L10n.tr.pollDetail }

    BusyIndicator {
        objectName: "pollDetailLoading"
        anchors.centerIn: parent
        visible: !pageState.hasPoll
        running: visible
    }

    Flickable {
        id: flick
        anchors.fill: parent
        visible: pageState.hasPoll
        contentHeight: content.implicitHeight + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Column {
            id: content
            x: 16; y: 16
            width: flick.width - 32
            spacing: 16

            Rectangle {
                objectName: "pollSummary"
                width: parent.width
                height: summary.implicitHeight + 28
                radius: 12
                color: Theme.cardColor
                border.width: 1
                border.color: Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.5)
                Column {
                    id: summary
                    x: 14; y: 14
                    width: parent.width - 28
                    Label {
                        objectName: "detailTitle"
                        width: parent.width
                        text: pageState.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 18
                        font.bold: true
                        color: Theme.onSurface
                    }
                    Label {
                        visible: pageState.description !== ""
                        topPadding: 4
                        width: parent.width
                        text: pageState.description
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 14
                        color: Theme.secondaryText
                    }
                    Row {
                        topPadding: 6
                        spacing: 12
                        Label { objectName: "detailMode"; text: pageState.modeText; font.pixelSize: 12; color: Theme.secondaryText }
                        Label { objectName: "detailVotes"; text: pageState.votesText; font.pixelSize: 12; color: Theme.secondaryText }
                    }
                    Label {
                        objectName: "detailCloseTime"
                        visible: pageState.closeTimeText !== ""
                        topPadding: 2
                        text: pageState.closeTimeText
                        font.pixelSize: 12
                        color: Theme.onSurface
                    }
                    Label {
                        objectName: "detailClosed"
                        visible: pageState.isClosed
                        topPadding: 4
                        text: L10n.tr.pollClosed
                        font.pixelSize: 12
                        color: Theme.error
                    }
                    Item { width: 1; height: 10 }
                    Column {
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: pageState.options
                            delegate: Column {
                                id: result
                                required property int index
                                required property var modelData
                                objectName: "resultRow" + index
                                width: parent.width
                                spacing: 3
                                Label {
                                    width: parent.width
                                    text: result.modelData.text
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    font.pixelSize: 13
                                    font.weight: result.modelData.chosen ? Font.DemiBold : Font.Normal
                                    color: Theme.onSurface
                                }
                                Row {
                                    width: parent.width
                                    spacing: 6
                                    Rectangle {
                                        width: parent.width - 36 - 6
                                        height: 6
                                        radius: 4
                                        anchors.verticalCenter: parent.verticalCenter
                                        color: Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.3)
                                        Rectangle {
                                            width: parent.width * result.modelData.fraction
                                            height: parent.height
                                            radius: 4
                                            color: result.modelData.chosen ? Theme.primary
                                                   : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.4)
                                        }
                                    }
                                    Label {
                                        objectName: "resultPercent"
                                        width: 36
                                        horizontalAlignment: Text.AlignRight
                                        text: result.modelData.percentText
                                        font.pixelSize: 11
                                        color: Theme.onSurface
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Flow {
                width: parent.width
                spacing: 8
                Repeater {
                    model: pageState.options
                    delegate: Button {
                        id: chip
                        required property int index
                        required property var modelData
                        objectName: "optionChip" + index
                        readonly property bool selected: pageState.selectedOption === index
                        checkable: true
                        checked: selected
                        flat: true
                        icon.source: modelData.chosen ? Icons.url("check_circle") : ""
                        icon.color: Theme.primary
                        icon.width: 16; icon.height: 16
                        text: modelData.chipLabel
                        font.capitalization: Font.MixedCase
                        font.weight: modelData.chosen ? Font.DemiBold : Font.Normal
                        background: Rectangle {
                            radius: 8
                            color: chip.selected ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.15)
                                                 : "transparent"
                            border.width: 1
                            border.color: Theme.outlineVariant
                        }
                        onClicked: pageState.toggleOption(index)
                    }
                }
            }

            Column {
                objectName: "votersSection"
                visible: pageState.selectedOption >= 0
                width: parent.width
                spacing: 6
                Label {
                    objectName: "votersAnonymous"
                    visible: pageState.isAnonymous
                    padding: 8
                    text: L10n.tr.anonymous
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }
                Label {
                    visible: !pageState.isAnonymous
                    width: parent.width
                    text: pageState.selectedText
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.onSurface
                }
                BusyIndicator {
                    visible: !pageState.isAnonymous && !pageState.votersLoaded && pageState.selectedLoading
                    running: visible
                    width: 20 + 24; height: 20 + 24
                    padding: 12
                }
                Repeater {
                    model: pageState.isAnonymous ? [] : pageState.voters
                    delegate: ItemDelegate {
                        id: voterRow
                        required property var modelData
                        objectName: "voterRow"
                        width: parent.width
                        topPadding: 3; bottomPadding: 3
                        onClicked: pageState.openVoter(modelData.voterId, modelData.name)
                        contentItem: RowLayout {
                            spacing: 8
                            GeneralAvatar {
                                avatarUrl: ""
                                identifier: voterRow.modelData.voterId
                                name: voterRow.modelData.name
                                radius: 14
                                fontSize: 12
                                viewAvatar: false
                            }
                            Label {
                                objectName: "voterName"
                                Layout.fillWidth: true
                                text: voterRow.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                color: Theme.onSurface
                            }
                        }
                    }
                }
                Button {
                    objectName: "loadMoreButton"
                    visible: !pageState.isAnonymous && pageState.votersLoaded && pageState.selectedHasMore
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    enabled: !pageState.selectedLoading
                    text: pageState.selectedLoading ? "" : L10n.tr.loadMore
                    font.capitalization: Font.MixedCase
                    onClicked: pageState.loadMore()
                    BusyIndicator {
                        anchors.centerIn: parent
                        visible: pageState.selectedLoading
                        running: visible
                        width: 16; height: 16
                    }
                }
                Label {
                    objectName: "noVoters"
                    visible: !pageState.isAnonymous && !pageState.votersLoaded && !pageState.selectedLoading
                    padding: 8
                    text: pageState.noVotersText
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }
            }
        }
    }
}
