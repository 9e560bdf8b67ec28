pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// The group's members: the title with the count, invite, the search field and
// the list, read page by page as it nears its end.
BottomSheet {
    id: sheet
    objectName: "memberListSheet"

    property string localGroupId: ""
    property int memberCount: 0
    // Why nobody is listed: "" while the user is a member of the active group.
    property string closedText: ""
    property string groupName: ""
    // The page the sheet opens other pages from.
    property Item page

    // Its share of the window's height, which the handle drags.
    height: (parent ? parent.height : 0) * members.heightFraction
    // Only while shown and not dragged: a closed sheet follows its parent's size at once.
    Behavior on height {
        enabled: sheet.visible && !handleArea.pressed
        NumberAnimation { duration: 250 * Theme.motionScale; easing.type: Easing.OutCubic }
    }

    // Each opening starts afresh: at its first height, the search unfocused.
    // The handle sizes the sheet; dragging it does not pull the drawer away.
    interactive: !handleArea.pressed
    onAboutToShow: members.resetHeight()
    onClosed: search.focus = false
    // The list takes the keys (Home, End, the page keys) until the search field is clicked.
    onOpened: {
        members.opened()
        memberList.forceActiveFocus()
    }

    MemberListSheetState {
        id: members
        localGroupId: sheet.localGroupId
        memberCount: sheet.memberCount
        closed: sheet.closedText !== ""
        onReachedEnd: memberList.positionViewAtEnd()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 8
        spacing: 0

        // The handle, with room around it to take hold of; the sheet follows
        // it up and down within its bounds.
        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: -8
            Layout.preferredWidth: 120
            Layout.preferredHeight: 4 + 8 + 12
            Rectangle {
                objectName: "memberSheetHandle"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
                width: 40; height: 4; radius: 2
                color: Theme.outline
            }
            MouseArea {
                id: handleArea
                objectName: "memberSheetHandleArea"
                anchors.fill: parent
                preventStealing: true
                cursorShape: Qt.SizeVerCursor
                property real fromFraction: 0
                property real fromY: 0
                onPressed: (mouse) => {
                    fromFraction = members.heightFraction
                    fromY = mapToItem(null, mouse.x, mouse.y).y
                }
                onPositionChanged: (mouse) => {
                    if (!sheet.parent)
                        return
                    const y = mapToItem(null, mouse.x, mouse.y).y
                    members.dragHandle(fromFraction, y - fromY, sheet.parent.height)
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Label {
                objectName: "memberSheetTitle"
                Layout.fillWidth: true
                text: members.title
                font.pixelSize: 18
                font.bold: true
                color: Theme.onSurface
            }
            IconButton {
                objectName: "memberSheetInvite"
                visible: !members.closed
                icon.source: Icons.url("person_add")
                icon.color: Theme.onSurface
                onClicked: {
                    sheet.close()
                    // The invite screen reads which of the friends are members itself.
                    Navigation.push(sheet.page, Pages.InviteMemberPage, { localGroupId: sheet.localGroupId,
                                    groupName: sheet.groupName, memberIds: [] })
                }
                AppToolTip {
                    objectName: "memberSheetInviteToolTip"
                    text: L10n.tr.inviteMembers
                }
            }
        }
        AppTextField {
            id: search
            objectName: "memberSearch"
            Layout.fillWidth: true
            placeholderText: L10n.tr.searchMemberNickname
            enabled: !members.closed
            onActiveFocusChanged: if (activeFocus) members.expand()
            onTextEdited: members.searchTextChanged(text)
        }
        Item { Layout.preferredHeight: 8 }
        Rectangle { Layout.fillWidth: true; height: Theme.dividerThickness; color: Theme.divider }

        // In the list's place, taking its room, so that the rows above keep theirs.
        Label {
            objectName: "memberSheetClosedText"
            visible: members.closed
            Layout.fillWidth: true
            Layout.fillHeight: true
            topPadding: 24
            verticalAlignment: Text.AlignTop
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: sheet.closedText
            color: Theme.secondaryText
        }
        ListView {
            id: memberList
            objectName: "memberList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: !members.closed
            clip: true
            model: members
            activeFocusOnTab: true
            ScrollBar.vertical: ScrollBar { objectName: "memberSheetScrollBar" }
            // Home and End go to the first and the last member (End reads the pages still to
            // come); the page keys move by the list's height.
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Home) {
                    memberList.positionViewAtBeginning()
                } else if (event.key === Qt.Key_End) {
                    members.loadToEnd()
                } else if (event.key === Qt.Key_PageDown) {
                    memberList.contentY = Math.min(memberList.contentY + memberList.height,
                        Math.max(memberList.originY, memberList.originY + memberList.contentHeight - memberList.height))
                } else if (event.key === Qt.Key_PageUp) {
                    memberList.contentY = Math.max(memberList.originY, memberList.contentY - memberList.height)
                } else {
                    return
                }
                event.accepted = true
            }
            // Only while the sheet shows: a closed sheet's list reads nothing when it lays out.
            onContentYChanged: if (sheet.opened) members.scrolled(contentY + height - originY, contentHeight)
            onContentHeightChanged: if (sheet.opened) members.scrolled(contentY + height - originY, contentHeight)
            // From its own file: Qt 6.4 makes a list's footer in a context of its own, which a
            // component bound to this file refuses (and says so at every layout).
            // Owned by the list: a component only the script holds is the collector's to free
            // while the list still uses it.
            footer: Qt.createComponent(Navigation.pageUrl(Pages.LoadMoreFooter), Component.PreferSynchronous, memberList)
            // Delayed: the footer's new height reports the scroll, which may change hasMore
            // while this binding is still being written.
            Binding {
                target: memberList.footerItem
                property: "shown"
                value: members.hasMore
                when: memberList.footerItem !== null
                delayed: true
            }
            // It turns only while a page is on its way: a sheet at rest draws nothing.
            Binding {
                target: memberList.footerItem
                property: "spinning"
                value: members.loading
                when: memberList.footerItem !== null
            }
            delegate: ItemDelegate {
                id: tile
                objectName: "memberTile"
                required property string userId
                required property string name
                required property string nicknameLine
                required property string shortId
                required property string avatarUrl
                required property string roleBadge
                required property bool isOwner
                width: memberList.width
                onClicked: {
                    sheet.close()
                    Navigation.push(sheet.page, Pages.UserDetailPage, { userId: tile.userId, name: tile.name })
                }
                contentItem: RowLayout {
                    spacing: 12
                    GeneralAvatar {
                        radius: 20
                        fontSize: 16
                        avatarUrl: tile.avatarUrl
                        identifier: tile.userId
                        name: tile.name !== "" ? tile.name : "?"
                        viewAvatar: false
                    }
                    Column {
                        Layout.fillWidth: true
                        Label {
                            width: parent.width
                            text: tile.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            color: Theme.onSurface
                        }
                        Label {
                            visible: tile.nicknameLine !== ""
                            width: parent.width
                            text: tile.nicknameLine
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: Theme.secondaryText
                        }
                        Label {
                            text: tile.shortId
                            font.pixelSize: 11
                            font.family: "monospace"
                            color: Theme.secondaryText
                        }
                    }
                    Rectangle {
                        objectName: "roleChip"
                        visible: tile.roleBadge !== ""
                        radius: 8
                        implicitWidth: chipText.implicitWidth + 16
                        implicitHeight: chipText.implicitHeight + 6
                        color: tile.isOwner ? "#FFE8B0" : Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b, 0.16)
                        Label {
                            id: chipText
                            anchors.centerIn: parent
                            text: tile.roleBadge
                            font.pixelSize: 11
                            color: tile.isOwner ? "#7A5200" : Theme.primary
                        }
                    }
                }
            }
        }
    }
}
