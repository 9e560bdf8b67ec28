pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "messageSearchPage"

    MessageSearchPageState {
        id: pageState
        objectName: "messageSearchState"
        page: root
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        page: root
        flickable: list
        AppTextField {
            id: searchField
            objectName: "messageSearchField"
            Layout.fillWidth: true
            Layout.leftMargin: root.StackView.index > 0 ? 0 : 12
            placeholderText: L10n.tr.searchMessageContent
            onTextChanged: pageState.onSearchChanged(text)
        }
        IconButton {
            objectName: "clearSearchButton"
            visible: searchField.text.length > 0
            icon.source: Icons.url("close")
            onClicked: searchField.clear()
        }
    }

    // Focus after the first frame.
    Timer {
        interval: 0
        running: true
        onTriggered: searchField.forceActiveFocus()
    }

    Column {
        objectName: "searchHint"
        anchors.centerIn: parent
        spacing: 12
        visible: pageState.query.length === 0
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "search"
            size: 64
            opacity: 0.3
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.tr.searchMessageContent
            color: Theme.secondaryText
        }
    }

    BusyIndicator {
        anchors.centerIn: parent
        visible: pageState.query.length > 0 && pageState.loading
        running: visible
    }

    Column {
        objectName: "noResults"
        anchors.centerIn: parent
        spacing: 12
        visible: pageState.query.length > 0 && !pageState.loading && pageState.results.count === 0
        AppIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "search_off"
            size: 64
            opacity: 0.3
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.tr.noResultsFound
            color: Theme.secondaryText
        }
    }

    ListView {
        id: list
        objectName: "resultList"
        anchors.fill: parent
        visible: pageState.query.length > 0 && !pageState.loading && pageState.results.count > 0
        model: pageState.results
        reuseItems: true
        ScrollBar.vertical: ScrollBar {}
        // Owned by the list: a component only the script holds is the collector's to free
        // while the list still uses it.
        header: Qt.createComponent(Navigation.pageUrl(Pages.MatchCountHeader), Component.PreferSynchronous, list)
        Binding {
            target: list.headerItem
            property: "count"
            value: pageState.results.count
            when: list.headerItem !== null
        }
        delegate: ItemDelegate {
            id: row
            objectName: "resultRow"
            required property int index
            required property string chatId
            required property string shownName
            required property string avatarUrl
            required property bool isGroup
            required property string messageText
            required property var timestamp
            width: ListView.view.width
            onClicked: pageState.openResult(row.index)
            background: Rectangle {
                color: row.down ? Theme.listRowSelectedBackground : "transparent"
                Rectangle {
                    anchors.bottom: parent.bottom
                    x: 72; width: parent.width - 72; height: 0.5
                    color: Theme.outlineVariant
                }
            }
            contentItem: RowLayout {
                spacing: 12
                GeneralAvatar {
                    avatarUrl: row.avatarUrl
                    identifier: row.chatId
                    name: row.shownName
                    isGroup: row.isGroup
                    radius: 22
                    fontSize: 16
                    viewAvatar: false
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: row.shownName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.pixelSize: 15
                            font.weight: Font.Medium
                            color: Theme.onSurface
                        }
                        Label {
                            text: pageState.formatTime(row.timestamp)
                            font.pixelSize: 12
                            color: Theme.onSurfaceVariant
                        }
                    }
                    Label {
                        objectName: "resultText"
                        Layout.fillWidth: true
                        // Escaped pieces with the keyword emphasised.
                        textFormat: Text.StyledText
                        text: pageState.highlightMarkup(row.messageText, pageState.query, Theme.primary)
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 14
                        color: Theme.onSurfaceVariant
                    }
                }
            }
        }
    }
}
