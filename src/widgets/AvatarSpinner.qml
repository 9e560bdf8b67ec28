import QtQuick
import QtQuick.Controls

// The spinner over an avatar while its picture decodes; GeneralAvatar makes it at the first
// decode.
BusyIndicator {
    running: visible
    opacity: 0.7
}
