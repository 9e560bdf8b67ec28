pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillmere

// The app bar of a page: a Back button while the page is not the first of
// its stack, the title, then the items given as children (actions, or a
// field in place of the title when the title is empty).
//
//   header: PageHeader {
//       page: root
//       flickable: list
//       title: L10n.tr.addFriend
//       IconButton { icon.source: "..."; onClicked: pageState.doSomething() }
//   }
AppBar {
    id: header
    objectName: "pageHeader"

    // The page that Back pops.
    property Item page
    property string title
    // The title's object name, for tests that look for it.
    property string titleObjectName: "pageTitle"
    // The title takes the free width; false lets the children after it sit
    // right beside it.
    property bool titleFillsWidth: true
    // The title centred in the width it takes.
    property bool titleCentred: false
    // False keeps Back hidden on a page that is left another way.
    property bool backAllowed: true
    readonly property bool backVisible: header.backAllowed && header.page !== null
                                        && header.page.StackView.index > 0
    default property alias content: row.data
    // The page's scrolling content: the bar rises while it is scrolled.
    property Flickable flickable: null

    scrolledUnder: header.flickable !== null && header.flickable.contentY > header.flickable.originY + 0.5

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.rightMargin: 8
        spacing: 4

        IconButton {
            objectName: "backButton"
            visible: header.backVisible
            icon.source: Icons.url("arrow_back")
            icon.color: Theme.appBarIcon
            onClicked: Navigation.pop(header.page)
            HoverToolTip {
                tipName: "backButtonToolTip"
                text: L10n.tr.goBack
            }
        }
        Label {
            objectName: header.titleObjectName
            visible: header.title !== ""
            Layout.fillWidth: header.titleFillsWidth
            Layout.leftMargin: header.backVisible ? 4 : 16
            horizontalAlignment: header.titleCentred ? Text.AlignHCenter : Text.AlignLeft
            text: header.title
            textFormat: Text.PlainText
            font: Theme.appBarTitle
            color: Theme.appBarForeground
            elide: Text.ElideRight
        }
    }
}
