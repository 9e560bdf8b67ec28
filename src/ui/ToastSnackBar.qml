pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A floating snack bar with one action: the theme's snack bar text, on the
// action bar's own dark grey with its radius of 8. It stays until the action
// is pressed, another snack bar replaces it or its few seconds are up.
AppSnackBar {
    id: bar
    objectName: "toastSnackBar"

    property string message
    property string actionLabel

    // The action was pressed; the helpers hide the bar and run the action.
    signal actionPressed()

    // The area the bar belongs to: its host, or a stack inside the host.
    property Item area: parent
    readonly property bool _inHost: area === parent
    z: 10000
    // The area is read once a binding: it may go (its page made anew) while the bar lives on.
    x: {
        const a = bar.area
        return (a && !bar._inHost ? a.x : 0) + 16
    }
    width: {
        const a = bar.area
        return a ? a.width - 32 : 0
    }
    y: {
        const a = bar.area
        return a ? (bar._inHost ? 0 : a.y) + a.height - bar.height - 16 : 0
    }
    height: Math.max(48, row.implicitHeight + 12)
    radius: 8
    color: Theme.isDark ? "#303030" : "#212121"

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        x: 16
        spacing: 12
        ToastIcon {
            anchors.verticalCenter: parent.verticalCenter
            kind: "success"
            size: 20
            color: "#69F0AE"
        }
        Text {
            objectName: "snackBarText"
            anchors.verticalCenter: parent.verticalCenter
            width: bar.width - 16 - 20 - 12 - 12 - action.width - 8
            text: bar.message
            textFormat: Text.PlainText
            color: bar.textColor
            font: bar.textFont
            elide: Text.ElideRight
        }
        Button {
            id: action
            objectName: "snackBarAction"
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            contentItem: Text {
                text: action.text
                textFormat: Text.PlainText
                color: "#82B1FF"
                font.pixelSize: 14
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            text: bar.actionLabel
            onClicked: bar.actionPressed()
        }
    }
}
