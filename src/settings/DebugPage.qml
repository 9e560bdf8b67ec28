pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "debugPage"

    DebugPageState {
        id: pageState
        objectName: "debugState"
        page: root
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: scroll.contentItem as Flickable
        page: root
        title: "Debug Tools"
    }

    component CopyRow: RowLayout {
        id: copyRow
        property string label
        property string value
        signal copyRequested()
        default property alias extra: extras.data
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 8
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        spacing: 4
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                text: copyRow.label
                color: Theme.secondaryText
                font.pixelSize: 12
            }
            Label {
                objectName: "value"
                Layout.fillWidth: true
                text: copyRow.value
                textFormat: Text.PlainText
                color: Theme.mainText
                font.pixelSize: 14
                font.family: "DejaVu Sans Mono"
                wrapMode: Text.WrapAnywhere
            }
        }
        RowLayout { id: extras }
        ToolButton {
            objectName: "copyButton"
            icon.source: Icons.url("copy")
            icon.width: 18
            icon.height: 18
            icon.color: Theme.onSurfaceVariant
            onClicked: copyRow.copyRequested()
        }
    }

    component ThinDivider: Rectangle {
        Layout.fillWidth: true
        Layout.topMargin: 4
        Layout.bottomMargin: 4
        implicitHeight: 1
        color: Theme.divider
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 0

            CopyRow {
                objectName: "addressRow"
                label: "Address"
                value: pageState.address
                onCopyRequested: pageState.copy(pageState.address)
            }
            Repeater {
                model: pageState.lanRows
                delegate: CopyRow {
                    required property string modelData
                    objectName: "lanRow"
                    label: "LAN"
                    value: modelData
                    onCopyRequested: pageState.copy(modelData)
                }
            }
            CopyRow {
                objectName: "passwordRow"
                label: "Password"
                value: pageState.passwordText
                onCopyRequested: pageState.copyPassword()
                ToolButton {
                    objectName: "revealButton"
                    checkable: true
                    checked: pageState.passwordRevealed
                    icon.source: Icons.url(pageState.passwordRevealed ? "visibility_off" : "visibility")
                    icon.width: 18
                    icon.height: 18
                    icon.color: Theme.onSurfaceVariant
                    onToggled: pageState.passwordRevealed = checked
                }
            }

            ThinDivider {}

            ItemDelegate {
                objectName: "serverUnavailableRow"
                visible: pageState.routes.length === 0
                enabled: false
                Layout.fillWidth: true
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "warning"; size: 20; color: "grey" }
                    Label {
                        Layout.fillWidth: true
                        text: "Debug server not available"
                        color: "grey"
                        font.pixelSize: 14
                    }
                }
            }
            Repeater {
                model: pageState.routes
                delegate: ItemDelegate {
                    id: routeRow
                    required property var modelData
                    required property int index
                    objectName: "routeRow"
                    Layout.fillWidth: true
                    onClicked: pageState.openRoute(index)
                    contentItem: RowLayout {
                        spacing: 12
                        AppIcon { name: "open_in_new"; size: 20; color: Theme.primary }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: routeRow.modelData.name
                                textFormat: Text.PlainText
                                color: Theme.mainText
                                font.pixelSize: 15
                            }
                            Label {
                                Layout.fillWidth: true
                                text: routeRow.modelData.url
                                textFormat: Text.PlainText
                                color: Theme.secondaryText
                                font.pixelSize: 11
                                elide: Text.ElideMiddle
                            }
                        }
                    }
                }
            }

            ThinDivider {}

            // ICE of new calls: servers and the local addresses ICE may use.
            Label {
                Layout.leftMargin: 16
                Layout.topMargin: 8
                text: "Calls"
                color: Theme.primary
                font.pixelSize: 13
                font.bold: true
            }
            Label {
                Layout.leftMargin: 16
                Layout.topMargin: 8
                text: "ICE servers"
                color: Theme.secondaryText
                font.pixelSize: 12
            }
            AppTextField {
                id: iceServersField
                objectName: "iceServersField"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: pageState.iceServersText
                placeholderText: "none (stun:host:port, turn:host:port, ...)"
            }
            Label {
                Layout.leftMargin: 16
                Layout.topMargin: 8
                text: "Local addresses ICE may use"
                color: Theme.secondaryText
                font.pixelSize: 12
            }
            AppTextField {
                id: iceAddressesField
                objectName: "iceAddressesField"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: pageState.iceAddressesText
                placeholderText: "all"
            }
            Label {
                objectName: "callSettingsError"
                visible: pageState.callSettingsError !== ""
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 4
                text: pageState.callSettingsError
                textFormat: Text.PlainText
                color: Theme.error
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
            Button {
                objectName: "saveCallSettingsButton"
                Layout.leftMargin: 16
                Layout.topMargin: 4
                Layout.bottomMargin: 8
                text: "Save"
                enabled: !pageState.savingCallSettings
                onClicked: pageState.saveCallSettings(iceServersField.text, iceAddressesField.text)
            }

            ThinDivider {}

            ItemDelegate {
                objectName: "compactRow"
                Layout.fillWidth: true
                enabled: !pageState.compacting
                onClicked: pageState.compactKVStores()
                contentItem: RowLayout {
                    spacing: 12
                    AppIcon { name: "compress"; size: 20; color: Theme.primary }
                    Label {
                        Layout.fillWidth: true
                        text: "KVStore Compact"
                        color: Theme.mainText
                        font.pixelSize: 15
                    }
                }
            }
        }
    }
}
