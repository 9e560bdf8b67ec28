import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

// A section heading of the settings lists: its text in upper case.
Label {
    Layout.fillWidth: true
    Layout.topMargin: 20
    Layout.leftMargin: 20
    Layout.rightMargin: 20
    Layout.bottomMargin: 8
    font.pixelSize: 13
    font.weight: Font.DemiBold
    font.letterSpacing: 0.5
    color: Theme.secondaryText
    wrapMode: Text.Wrap
}
