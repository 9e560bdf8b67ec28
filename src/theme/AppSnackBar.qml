pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A floating snack bar in the theme: the snack bar colour, its radius, and
// its text style for the texts laid in it (textFont, textColor).
Rectangle {
    id: bar
    objectName: "appSnackBar"

    readonly property font textFont: Theme.snackBarTextFont
    readonly property color textColor: Theme.snackBarText

    radius: Theme.snackBarRadius
    color: Theme.snackBarBackground
}
