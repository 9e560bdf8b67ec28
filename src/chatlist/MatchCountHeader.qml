import QtQuick
import QtQuick.Controls
import Quillmere

// The head of the search results: how many messages match. Created from its own
// file, so that the list's file can bind its rows (Qt 6.4 does not create a list
// header bound to the file that declares it); the list sets count.
Label {
    id: header
    objectName: "matchCount"

    property int count: 0

    width: ListView.view ? ListView.view.width : 0
    padding: 12
    text: L10n.tr.matches(header.count)
    color: Theme.secondaryText
}
