import QtQuick
import Quillmere

// The Loader below a message's text, with what the part it makes shows.
Loader {
    property BubbleBase bubble
    // Cut at eight lines, or unfolded.
    property bool folds: false
    property bool expanded: false
    property bool hasPreview: false
    property color linkColor
    // A tap on the Expand or Collapse link.
    signal toggled()
}
