import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Quillmere

// The polls of one group, each under its creator, with cards to vote in.
Page {
    id: root
    objectName: "groupPollListPage"

    property string localGroupId: ""

    GroupPollListPageState {
        id: pageState
        objectName: "groupPollListState"
        page: root
        localGroupId: root.localGroupId
    }
    Component.onCompleted: pageState.start()

    background: Rectangle { color: Theme.pageBackground }
    header: PageHeader { flickable: list; page: root; title: L10n.tr.poll }

    BusyIndicator {
        anchors.centerIn: parent
        visible: pageState.loading
        running: visible
    }

    ColumnLayout {
        objectName: "pollListEmpty"
        anchors.centerIn: parent
        visible: !pageState.loading && pageState.rows.length === 0
        spacing: 12
        IconImage {
            Layout.alignment: Qt.AlignHCenter
            width: 48; height: 48
            sourceSize.width: 48; sourceSize.height: 48
            source: Icons.url("poll")
            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.3)
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: L10n.tr.noPollsYet
            color: Theme.secondaryText
        }
    }

    ListView {
        id: list
        objectName: "pollList"
        anchors.fill: parent
        anchors.margins: 8
        visible: !pageState.loading && pageState.rows.length > 0
        spacing: 8
        clip: true
        model: pageState.rows
        ScrollBar.vertical: ScrollBar {}
        delegate: Item {
            id: row
            required property var modelData
            objectName: "pollListRow"
            width: ListView.view.width
            height: Math.max(36, column.implicitHeight)
            GeneralAvatar {
                id: avatar
                avatarUrl: row.modelData.avatarUrl
                identifier: row.modelData.senderId
                name: row.modelData.name
                radius: 18
                fontSize: 15
                viewAvatar: false
                onTap: () => pageState.openCreator(row.modelData.senderId, row.modelData.name) // qmllint disable
            }
            Column {
                id: column
                x: avatar.width + 8
                width: parent.width - x
                spacing: 4
                Label {
                    objectName: "pollCreatorName"
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
                PollCard {
                    width: parent.width
                    senderId: row.modelData.senderId
                    pollId: row.modelData.pollId
                }
            }
        }
    }
}
