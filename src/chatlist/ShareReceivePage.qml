pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "shareReceivePage"

    // The shared items: {kind, content} maps.
    property var sharedFiles: []

    ShareReceivePageState {
        id: pageState
        objectName: "shareReceiveState"
        page: root
        sharedFiles: root.sharedFiles
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: selectorWidget.list
        page: root
        title: pageState.title
        titleObjectName: "shareTitle"
        IconButton {
            objectName: "sendButton"
            visible: !pageState.sending
            enabled: pageState.targetCount > 0
            icon.source: Icons.url("send")
            icon.width: 20
            icon.height: 20
            text: pageState.sendLabel
            Layout.rightMargin: 8
            onClicked: pageState.doSend()
        }
        BusyIndicator {
            objectName: "sendingIndicator"
            visible: pageState.sending
            running: visible
            padding: 0
            Layout.preferredWidth: 20
            Layout.preferredHeight: 20
            Layout.rightMargin: 16
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "sharedTexts"
            visible: pageState.textItems.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(texts.implicitHeight + 24, root.height * 0.4)
            color: Theme.surfaceContainerHighest

            Flickable {
                anchors.fill: parent
                anchors.margins: 12
                clip: true
                contentHeight: texts.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { }

                Column {
                    id: texts
                    width: parent.width
                    spacing: 8
                    Repeater {
                        model: pageState.textItems
                        Label {
                            id: sharedText
                            required property string modelData
                            objectName: "sharedText"
                            width: texts.width
                            text: sharedText.modelData
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: Theme.onSurfaceVariant
                        }
                    }
                }
            }
        }

        ContactSelectorWidget {
            id: selectorWidget
            Layout.fillWidth: true
            Layout.fillHeight: true
            includeGroups: true
            initialUserIds: []
            onSelectionChanged: (userIds, groupIds) => pageState.setSelection(userIds, groupIds)
        }
    }
}
