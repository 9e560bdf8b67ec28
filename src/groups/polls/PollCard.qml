pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import Quillmere

// One poll: in a bubble from its message, in the poll list from its sender and identifier.
// The width comes from the parent.
Rectangle {
    id: card
    objectName: "pollCard"

    property var message: null
    property string senderId: ""
    property string pollId: ""

    PollCardState {
        id: cardState
        objectName: "pollCardState"
        page: card
        message: card.message
        senderId: card.senderId
        pollId: card.pollId
    }
    Component.onCompleted: cardState.start()

    implicitWidth: 300
    implicitHeight: cardState.hasPoll ? body.implicitHeight + 28 : 40 + 28
    radius: 12
    color: Theme.cardColor
    border.width: 1
    border.color: Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.5)

    BusyIndicator {
        objectName: "pollLoading"
        visible: !cardState.hasPoll
        running: visible
        anchors.centerIn: parent
        width: 24; height: 24
    }

    Column {
        id: body
        visible: cardState.hasPoll
        x: 14; y: 14
        width: card.width - 28
        spacing: 0

        // The header opens the detail.
        Item {
            objectName: "pollHeader"
            width: parent.width
            height: Math.max(titleLabel.implicitHeight, 24)
            Rectangle {
                id: iconBox
                width: 24; height: 24
                radius: 6
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.1)
                anchors.verticalCenter: parent.verticalCenter
                IconImage {
                    anchors.centerIn: parent
                    width: 16; height: 16
                    sourceSize.width: 16; sourceSize.height: 16
                    source: Icons.url("poll")
                    color: Theme.primary
                }
            }
            Label {
                id: titleLabel
                objectName: "pollTitle"
                x: iconBox.width + 8
                width: parent.width - x - 18 - 4
                anchors.verticalCenter: parent.verticalCenter
                text: cardState.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 6
                elide: Text.ElideRight
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.primary
            }
            AppIcon {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron_right"
                size: 18
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: cardState.openDetail()
            }
        }

        Label {
            objectName: "pollDescription"
            visible: cardState.description !== ""
            topPadding: 4
            width: parent.width
            text: cardState.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 10
            elide: Text.ElideRight
            font.pixelSize: 13
            color: Theme.onSurface
        }

        Label {
            objectName: "pollState"
            visible: cardState.stateText !== ""
            topPadding: 4
            text: cardState.stateText
            font.pixelSize: 11
            color: Theme.error
        }

        Item { width: 1; height: 8 }

        Column {
            width: parent.width
            spacing: 6
            Repeater {
                model: cardState.options
                delegate: Rectangle {
                    id: optionRow
                    required property int index
                    required property var modelData
                    objectName: "pollOption" + index
                    width: parent.width
                    height: optionLine.implicitHeight + 16
                    radius: 8
                    color: modelData.chosen ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                                            : "transparent"
                    border.width: modelData.chosen ? 1.5 : 1
                    border.color: modelData.chosen ? Theme.primary
                                                   : Qt.rgba(Theme.outline.r, Theme.outline.g, Theme.outline.b, 0.6)
                    Row {
                        id: optionLine
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - 20
                        spacing: 4
                        Label {
                            objectName: "pollOptionText"
                            width: parent.width - (optionRow.modelData.showResults ? percent.implicitWidth + count.implicitWidth + 8 : 0)
                            anchors.verticalCenter: parent.verticalCenter
                            text: optionRow.modelData.text
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            font.weight: optionRow.modelData.chosen ? Font.DemiBold : Font.Normal
                            color: Theme.onSurface
                        }
                        Label {
                            id: percent
                            objectName: "pollOptionPercent"
                            visible: optionRow.modelData.showResults
                            anchors.verticalCenter: parent.verticalCenter
                            text: optionRow.modelData.percentText
                            font.pixelSize: 12
                            color: Theme.onSurface
                        }
                        Label {
                            id: count
                            objectName: "pollOptionCount"
                            visible: optionRow.modelData.showResults
                            anchors.verticalCenter: parent.verticalCenter
                            text: optionRow.modelData.countText
                            font.pixelSize: 11
                            color: Theme.secondaryText
                        }
                    }
                    MouseArea {
                        objectName: "pollOptionArea"
                        anchors.fill: parent
                        enabled: cardState.canVote
                        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: cardState.vote(optionRow.index)
                    }
                }
            }
        }

        Item { width: 1; height: 2 }

        Item {
            width: parent.width
            height: Math.max(votesLabel.implicitHeight, closeButton.visible ? closeButton.implicitHeight : 0)
            Label {
                id: votesLabel
                objectName: "pollVotes"
                anchors.verticalCenter: parent.verticalCenter
                text: cardState.votesText
                font.pixelSize: 11
                color: Theme.secondaryText
            }
            Label {
                id: closeButton
                objectName: "pollCloseButton"
                visible: cardState.showClose
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                padding: 4
                text: L10n.tr.closePoll
                font.pixelSize: 11
                color: Theme.error
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: cardState.closePoll()
                }
            }
        }

        Row {
            objectName: "pollDeadlineRow"
            visible: cardState.hasDeadline
            topPadding: 2
            spacing: 3
            opacity: 0.6
            IconImage {
                anchors.verticalCenter: parent.verticalCenter
                width: 11; height: 11
                sourceSize.width: 11; sourceSize.height: 11
                source: Icons.url("schedule")
                color: Theme.secondaryText
            }
            Label {
                objectName: "pollDeadline"
                anchors.verticalCenter: parent.verticalCenter
                text: cardState.deadlineText
                font.pixelSize: 10
                color: Theme.secondaryText
            }
        }
    }
}
