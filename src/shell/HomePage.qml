pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

Page {
    id: root
    objectName: "homePage"

    HomePageState {
        id: homeState
        objectName: "homeState"
        page: root
        // The panel has one stack per tab, each with the tab's first page; a tab's stack keeps
        // its pages while another tab shows, and selecting the tab already shown goes back to
        // its first page.
        rightPanel: panelArea.panel ? panelArea.panel.stacks[homeState.selectedIndex] : null // qmllint disable
        panelStacks: panelArea.panel ? panelArea.panel.stacks : [] // qmllint disable
    }

    background: Rectangle { color: Theme.pageBackground }

    // --- the three tab pages: created once, moved between the layouts ---

    component TabPage: Loader {
        id: tabPage
        // The screen's component.
        property string screen
        // Whether the tab shows; the page is made when it first does (not before the
        // first home frame), then kept.
        property bool shown: true
        active: shown || item !== null
        anchors.fill: parent
        source: Navigation.pageUrl(screen)
    }

    TabPage {
        id: chatsTab
        objectName: "chatsTab"
        screen: Pages.MessageListPage
        parent: homeState.desktopLayout ? listColumn : tabSlot0
    }
    TabPage {
        id: contactsTab
        objectName: "contactsTab"
        screen: Pages.ContactsPage
        shown: homeState.selectedIndex === 1
        parent: homeState.desktopLayout
                ? (panelArea.panel ? panelArea.panel.slots[1] : parking) // qmllint disable
                : tabSlot1
    }
    TabPage {
        id: profileTab
        objectName: "profileTab"
        screen: Pages.ProfilePage
        shown: homeState.selectedIndex === 2
        parent: homeState.desktopLayout
                ? (panelArea.panel ? panelArea.panel.slots[2] : parking) // qmllint disable
                : tabSlot2
    }

    // Where a tab page waits, alive, while another is shown in the panel.
    Item { id: parking; visible: false; anchors.fill: parent }

    // --- icons and destinations ---

    component NavIcon: AppIcon {
        // "chats", "contacts" or "me".
        property string kind
        property bool filled: false
        name: kind === "" ? "" : ({ chats: "chat", contacts: "contacts", me: "person" })[kind] + (filled ? "_filled" : "")
        size: 24
        color: Theme.navigationUnselected
    }

    component NavDestination: Item {
        id: destination
        // The Repeater's index.
        required property int index
        property string kind
        property string label
        property bool badge: false
        property int selectedIndex: 0
        readonly property bool selected: selectedIndex === index
        signal tapped(int index)
        implicitWidth: 80
        implicitHeight: 64

        Rectangle {
            id: indicator
            anchors.horizontalCenter: parent.horizontalCenter
            y: 6
            width: 56
            height: 30
            radius: 15
            color: destination.selected ? Theme.navigationIndicator : "transparent"
            NavIcon {
                anchors.centerIn: parent
                kind: destination.kind
                filled: destination.selected
                color: destination.selected ? Theme.navigationSelected : Theme.navigationUnselected
            }
            Rectangle {
                objectName: "badge" + destination.index
                visible: destination.badge
                width: 8
                height: 8
                radius: 4
                color: Theme.error
                x: parent.width / 2 + 8
                y: 3
            }
        }
        Label {
            objectName: "destinationLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: indicator.bottom
            anchors.topMargin: 4
            text: destination.label
            font: destination.selected ? Theme.navigationLabelSelected : Theme.navigationLabelUnselected
            color: destination.selected ? Theme.navigationSelected : Theme.navigationUnselected
        }
        MouseArea {
            anchors.fill: parent
            onClicked: destination.tapped(destination.index)
        }
    }

    // --- the tabbed layout ---

    component HomeLayout: Item {
        // Whether the layout shows; its navigation is made when it first does in a window
        // (before, the layout is a guess), then kept.
        property bool shown: false
        readonly property bool placed: shown && homeState.layoutKnown
        property bool made: false
        onPlacedChanged: if (placed) made = true
        Component.onCompleted: if (placed) made = true
        anchors.fill: parent
        visible: shown
    }

    HomeLayout {
        id: tabbed
        objectName: "tabbedLayout"
        shown: !homeState.desktopLayout && !homeState.accountHidden

        Item {
            anchors { left: parent.left; right: parent.right; top: parent.top; bottom: bottomBar.top }
            Item { id: tabSlot0; anchors.fill: parent; visible: homeState.selectedIndex === 0 }
            Item { id: tabSlot1; anchors.fill: parent; visible: homeState.selectedIndex === 1 }
            Item { id: tabSlot2; anchors.fill: parent; visible: homeState.selectedIndex === 2 }
        }
        Rectangle {
            id: bottomBar
            objectName: "bottomBar"
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 72
            color: Theme.navigationBarBackground
            Row {
                anchors.fill: parent
                Repeater {
                    model: tabbed.made ? 3 : 0
                    NavDestination {
                        objectName: "barDestination" + index
                        width: bottomBar.width / 3
                        height: bottomBar.height
                        kind: ["chats", "contacts", "me"][index]
                        label: [L10n.tr.chats, L10n.tr.contactsTab, L10n.tr.meTab][index]
                        badge: index === 0 ? homeState.hasUnreadMessages
                               : index === 1 ? homeState.hasUnreadFriendRequests : false
                        selectedIndex: homeState.selectedIndex
                        onTapped: (index) => homeState.selectTab(index)
                    }
                }
            }
        }
    }

    // --- the desktop three-column layout ---

    HomeLayout {
        id: desktop
        objectName: "desktopLayout"
        shown: homeState.desktopLayout && !homeState.accountHidden

        Rectangle {
            id: rail
            objectName: "navigationRail"
            anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
            width: 80
            color: Theme.surface
            Column {
                anchors.top: parent.top
                anchors.topMargin: 12
                width: parent.width
                spacing: 8
                Repeater {
                    model: desktop.made ? 3 : 0
                    NavDestination {
                        objectName: "railDestination" + index
                        width: rail.width
                        kind: ["chats", "contacts", "me"][index]
                        label: [L10n.tr.chats, L10n.tr.contactsTab, L10n.tr.meTab][index]
                        badge: index === 0 ? homeState.hasUnreadMessages
                               : index === 1 ? homeState.hasUnreadFriendRequests : false
                        selectedIndex: homeState.selectedIndex
                        onTapped: (index) => homeState.selectTab(index)
                    }
                }
            }
        }
        Rectangle {
            id: railDivider
            anchors { left: rail.right; top: parent.top; bottom: parent.bottom }
            width: 1
            color: Theme.outlineVariant
        }
        Item {
            id: listColumn
            objectName: "listColumn"
            // The list's own sheets lie over this column.
            property bool holdsSheets: true
            anchors { left: railDivider.right; top: parent.top; bottom: parent.bottom }
            width: 360
        }
        Rectangle {
            id: listDivider
            anchors { left: listColumn.right; top: parent.top; bottom: parent.bottom }
            width: 1
            color: Theme.outlineVariant
        }
        // The panel exists only in this layout. A repeater rather than a
        // loader: Qt 6.4 loads no bound component.
        Item {
            id: panelArea
            objectName: "rightPanel"
            property Item panel: null
            anchors { left: listDivider.right; right: parent.right; top: parent.top; bottom: parent.bottom }
            Repeater {
                model: homeState.desktopLayout ? 1 : 0
                onItemAdded: (index, item) => panelArea.panel = item
                onItemRemoved: panelArea.panel = null
                delegate: Item {
                    width: panelArea.width
                    height: panelArea.height
                    readonly property var stacks: [chatsStack, contactsStack, meStack]
                    readonly property var slots: [chatsStack.slot, contactsStack.slot, meStack.slot]
                    PanelStack { id: chatsStack; tabIndex: 0 }
                    PanelStack { id: contactsStack; tabIndex: 1 }
                    PanelStack { id: meStack; tabIndex: 2 }
                }
            }
        }
    }

    // A tab's stack in the right-hand panel; the one of the selected tab shows and is
    // named rightPanelStack. Its first page holds the tab's own page (contacts, me) or,
    // for the chats, the placeholder.
    component PanelStack: AppStackView {
        id: panelStack
        required property int tabIndex
        readonly property Item slot: panelSlot
        objectName: homeState.selectedIndex === tabIndex ? "rightPanelStack" : "rightPanelStack" + tabIndex
        anchors.fill: parent
        visible: homeState.selectedIndex === tabIndex
        clip: true
        initialItem: Page {
            objectName: "rightPanelHome"
            background: Rectangle { color: Theme.pageBackground }
            Column {
                objectName: "rightPanelPlaceholder"
                anchors.centerIn: parent
                visible: panelStack.tabIndex === 0
                spacing: 12
                Item {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 64
                    height: 64
                    NavIcon {
                        anchors.centerIn: parent
                        kind: "chats"
                        size: 64
                        color: Qt.rgba(Theme.onSurfaceVariant.r, Theme.onSurfaceVariant.g,
                                       Theme.onSurfaceVariant.b, 0.3)
                    }
                }
                Label {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.tr.chats
                    font.pixelSize: 16
                    color: Qt.rgba(Theme.onSurfaceVariant.r, Theme.onSurfaceVariant.g,
                                   Theme.onSurfaceVariant.b, 0.5)
                }
            }
            Item { id: panelSlot; anchors.fill: parent }
        }
    }

    // --- the home variant of the forced-upgrade dialog ---

    Connections {
        target: homeState
        function onForceUpgradeRequested(latestVersion, downloadUrl) {
            upgradeDialog.createObject(root, { latestVersion: latestVersion, downloadUrl: downloadUrl }).open() // qmllint disable
        }
    }
    Component {
        id: upgradeDialog
        AppDialog {
            id: homeUpgradeDialogItem
            property string latestVersion
            property string downloadUrl
            objectName: "homeUpgradeDialog"
            closePolicy: Popup.NoAutoClose
            width: Math.min(parent.width - 48, 420)
            title: "Update Required"
            contentItem: Label {
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: homeState.upgradeMessage(homeUpgradeDialogItem.latestVersion)
            }
            footer: DialogButtons {
                Button {
                    objectName: "homeUpgradeExit"
                    text: "Exit"
                    flat: true
                    onClicked: homeState.exitApp()
                }
                Button {
                    objectName: "homeUpgradeUpdate"
                    visible: homeUpgradeDialogItem.downloadUrl !== ""
                    text: "Update Now"
                    flat: true
                    onClicked: homeState.openUpdate(homeUpgradeDialogItem.downloadUrl)
                }
            }
        }
    }
}
