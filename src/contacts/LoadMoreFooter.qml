import QtQuick
import QtQuick.Controls

// The foot of a paged list: a spinner while more rows are coming. Created from
// its own file, so that the list's file can bind its delegates (Qt 6.4 does not
// create a list footer bound to the file that declares it); the list sets shown.
Item {
    id: footer
    objectName: "loadMoreFooter"

    property bool shown: false
    // Whether the spinner turns; a list whose rows come only while it is read sets it.
    property bool spinning: footer.shown

    width: ListView.view ? ListView.view.width : 0
    height: footer.shown ? 48 : 0
    visible: footer.shown

    BusyIndicator {
        anchors.centerIn: parent
        width: 24
        height: 24
        // Hidden when it does not turn: the style keeps a shown indicator drawing.
        visible: footer.spinning
        running: footer.visible && footer.spinning
    }
}
