pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The announcements above the conversation list. Created from its own file, so
// that the list's file can bind its rows (Qt 6.4 does not create a list header
// bound to the file that declares it); the list gives it the news and acts on
// its signals.
Column {
    id: header
    objectName: "topNewsHeader"

    property var news: []

    signal linkOpened(string url)
    signal dismissed(string key)

    width: ListView.view ? ListView.view.width : 0
    visible: header.news.length > 0
    height: visible ? implicitHeight : 0
    Repeater {
        model: header.news
        delegate: Item {
            id: newsCard
            required property var modelData
            objectName: "topNewsCard"
            width: header.width
            height: card.height + 8
            Rectangle {
                id: card
                x: 12; y: 8
                width: parent.width - 24
                height: cardRow.implicitHeight + 20
                radius: 10
                color: Qt.rgba(Theme.secondaryContainer.r, Theme.secondaryContainer.g,
                               Theme.secondaryContainer.b, 0.7)
                RowLayout {
                    id: cardRow
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 8
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: newsRow.implicitHeight
                        RowLayout {
                            id: newsRow
                            anchors.fill: parent
                            spacing: 8
                            AppIcon { name: "campaign"; size: 20; color: Theme.onSecondaryContainer }
                            Label {
                                objectName: "topNewsText"
                                Layout.fillWidth: true
                                text: newsCard.modelData.text
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.onSecondaryContainer
                            }
                            AppIcon {
                                visible: newsCard.modelData.url !== ""
                                name: "open_in_new"
                                size: 14
                                color: Theme.onSecondaryContainer
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            enabled: newsCard.modelData.url !== ""
                            onClicked: header.linkOpened(newsCard.modelData.url)
                        }
                    }
                    ToolButton {
                        objectName: "topNewsClose"
                        icon.source: Icons.url("close")
                        icon.width: 16
                        icon.height: 16
                        icon.color: Theme.onSecondaryContainer
                        opacity: 0.5
                        onClicked: header.dismissed(newsCard.modelData.key)
                    }
                }
            }
        }
    }
    Item { width: 1; height: 10 }
}
