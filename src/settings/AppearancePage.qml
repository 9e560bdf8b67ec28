pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "appearancePage"

    AppearancePageState {
        id: pageState
        objectName: "appearanceState"
        page: root
    }

    background: Rectangle { color: Theme.pageBackground }

    header: PageHeader {
        flickable: scroll.contentItem as Flickable
        page: root
        title: L10n.tr.general
    }

    component IconSquare: Rectangle {
        id: square
        property string iconName
        property bool filled: false
        implicitWidth: 36
        implicitHeight: 36
        radius: 8
        color: filled ? Theme.primary : Theme.surfaceContainerHighest
        AppIcon {
            anchors.centerIn: parent
            name: square.iconName
            size: 20
            color: square.filled ? "white" : Theme.onSurfaceVariant
        }
    }

    component ThemeTile: ItemDelegate {
        id: tile
        property int mode
        property string iconName
        property string title
        property string subtitle
        readonly property bool selected: pageState.themeMode === mode
        Layout.fillWidth: true
        onClicked: pageState.selectThemeMode(mode)
        contentItem: RowLayout {
            spacing: 16
            IconSquare { iconName: tile.iconName; filled: tile.selected }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: tile.title
                    color: Theme.mainText
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: tile.subtitle
                    color: Theme.secondaryText
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            Rectangle {
                objectName: "selectionMark"
                implicitWidth: 22
                implicitHeight: 22
                radius: 11
                color: tile.selected ? Theme.primary : "transparent"
                border.width: tile.selected ? 0 : 2
                border.color: Theme.outline
                AppIcon {
                    anchors.centerIn: parent
                    visible: tile.selected
                    name: "check"
                    size: 16
                    color: "white"
                }
            }
        }
    }

    component SwitchRow: ItemDelegate {
        id: row
        property string iconName
        property string title
        property string subtitle
        property bool value
        signal switched(bool on)
        property alias switchItem: rowSwitch
        Layout.fillWidth: true
        onClicked: row.switched(!row.value)
        contentItem: RowLayout {
            spacing: 16
            IconSquare { iconName: row.iconName; filled: row.value }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    Layout.fillWidth: true
                    text: row.title
                    color: Theme.mainText
                    font.pixelSize: 16
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: row.subtitle
                    color: Theme.secondaryText
                    font.pixelSize: 13
                    wrapMode: Text.Wrap
                }
            }
            AppSwitch {
                id: rowSwitch
                objectName: row.objectName + "Switch"
                checked: row.value
                // The switch shows the state's value, not its own toggling.
                onToggled: {
                    const v = checked
                    checked = Qt.binding(() => row.value)
                    row.switched(v)
                }
            }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: parent.width
            spacing: 0

            SettingsSectionHeading { text: L10n.tr.themeModeTitle }
            SettingsCard {
                ThemeTile {
                    objectName: "themeTileSystem"
                    mode: 0
                    iconName: "brightness_auto"
                    title: L10n.tr.themeFollowSystem
                    subtitle: L10n.tr.automaticallySwitchBasedOnSystem
                }
                ThemeTile {
                    objectName: "themeTileLight"
                    mode: 2
                    iconName: "light_mode"
                    title: L10n.tr.themeLight
                    subtitle: L10n.tr.alwaysUseLightTheme
                }
                ThemeTile {
                    objectName: "themeTileDark"
                    mode: 1
                    iconName: "dark_mode"
                    title: L10n.tr.themeDark
                    subtitle: L10n.tr.alwaysUseDarkThemeSaves
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 12
                implicitHeight: notice.implicitHeight + 24
                radius: 12
                color: Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.08)
                RowLayout {
                    id: notice
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    AppIcon {
                        Layout.alignment: Qt.AlignTop
                        name: "info"
                        size: 20
                        color: Theme.primary
                    }
                    Label {
                        Layout.fillWidth: true
                        text: L10n.tr.darkModeCombinedWithOled
                        color: Theme.secondaryText
                        font.pixelSize: 13
                        wrapMode: Text.Wrap
                    }
                }
            }

            SettingsSectionHeading { text: L10n.tr.chatSettings }
            SettingsCard {
                SwitchRow {
                    objectName: "linkPreviewRow"
                    iconName: "link"
                    title: L10n.tr.linkPreview
                    subtitle: L10n.tr.linkPreviewHint
                    value: pageState.linkPreviewEnabled
                    onSwitched: on => pageState.setLinkPreviewEnabled(on)
                }
            }

            SettingsSectionHeading { text: L10n.tr.desktopLayout }
            SettingsCard {
                SwitchRow {
                    objectName: "threeColumnRow"
                    iconName: "view_column"
                    title: L10n.tr.threeColumnLayout
                    subtitle: L10n.tr.showNavigationListAndDetail
                    value: pageState.threeColumnLayout
                    onSwitched: on => pageState.setThreeColumnLayout(on)
                }
            }

            Item { implicitHeight: 24 }
        }
    }
}
