import QtQuick
import QtQuick.Controls
import Quillmere

// A system message: one centred line of small secondary text.
Label {
    objectName: "systemLine"
    horizontalAlignment: Text.AlignHCenter
    textFormat: Text.PlainText
    wrapMode: Text.Wrap
    font.pixelSize: 12
    lineHeight: 1.3
    color: Theme.secondaryText
}
