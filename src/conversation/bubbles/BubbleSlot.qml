import QtQuick

// A Loader for one part of a message row. The part it makes reads the row
// through the slot it sits in (its parent), so the part's component needs no
// access to ids of the row's file.
Loader {
    property BubbleBase bubble
}
