pragma ComponentBehavior: Bound
import QtQuick
import Quillmere

// A user's or group's picture: the copy the core keeps, decoded at the size shown, else the
// initial on the identifier's colour; a badge marks groups.
Item {
    id: root

    property string avatarUrl: ""
    property string identifier: ""
    property string name: ""
    property real fontSize: 18
    property bool isGroup: false
    property real radius: 20
    property bool viewAvatar: true
    // A picture on this machine shown in place of the kept copy (one the user just picked).
    property string localPicture: ""
    // When set, a tap calls this instead of opening the picture.
    property var onTap: null

    readonly property bool tappable: onTap !== null || (viewAvatar && avatarState.hasPicture)

    implicitWidth: radius * 2
    implicitHeight: radius * 2
    width: implicitWidth
    height: implicitHeight

    GeneralAvatarState {
        id: avatarState
        avatarUrl: root.avatarUrl
        identifier: root.identifier
        name: root.name
    }

    Rectangle {
        id: circle
        objectName: "avatarCircle"
        anchors.fill: parent
        radius: root.radius
        color: avatarState.color
        clip: true

        // Cut to the circle where it is decoded.
        Image {
            id: picture
            objectName: "avatarPicture"
            anchors.fill: parent
            visible: status === Image.Ready
            asynchronous: true
            cache: true
            sourceSize.width: Math.ceil(root.radius * 4); sourceSize.height: Math.ceil(root.radius * 4)
            source: KeptPictures.circle(root.localPicture !== "" ? root.localPicture : avatarState.localPath)
        }
        // The spinner while the picture decodes: made when a picture first decodes, then kept.
        // From its own file, so that an avatar holds no component for it until then.
        Loader {
            objectName: "avatarSpinner"
            anchors.centerIn: parent
            width: root.radius
            height: root.radius
            visible: picture.status === Image.Loading
            active: visible || item !== null
            source: active ? Navigation.pageUrl(Pages.AvatarSpinner) : ""
        }
        Text {
            objectName: "avatarInitial"
            anchors.centerIn: parent
            visible: picture.status !== Image.Ready && picture.status !== Image.Loading
            text: avatarState.initial
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: root.fontSize
            font.weight: Font.DemiBold
        }
    }

    Rectangle {
        objectName: "groupBadge"
        visible: root.isGroup
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: badgeIcon.width + 4
        height: badgeIcon.height + 4
        radius: width / 2
        color: Theme.surface
        AppIcon {
            id: badgeIcon
            objectName: "groupBadgeIcon"
            anchors.centerIn: parent
            name: "groups"
            size: root.radius * 0.6
            color: Theme.secondary
        }
    }

    MouseArea {
        anchors.fill: parent
        enabled: root.tappable
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            if (root.onTap !== null)
                root.onTap() // qmllint disable
            else
                avatarState.openFullScreen(root)
        }
    }
}
