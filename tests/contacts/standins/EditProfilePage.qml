import QtQuick

// Stand-in for the profile editor, which comes later.
Item {
    objectName: "editProfileStandIn"
}
