pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A user's or group's picture: the local copy, else the network picture, else
// the initial on the identifier's colour; a badge marks groups.
Item {
    id: root

    property string avatarUrl: ""
    property string identifier: ""
    property string name: ""
    property real fontSize: 18
    property bool isGroup: false
    property real radius: 20
    property bool viewAvatar: true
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
        anchors.fill: parent
        radius: root.radius
        color: avatarState.color
        clip: true

        Image {
            id: picture
            objectName: "avatarPicture"
            anchors.fill: parent
            visible: false
            asynchronous: true
            cache: true
            fillMode: Image.PreserveAspectCrop
            sourceSize.width: root.radius * 4; sourceSize.height: root.radius * 4
            source: avatarState.localSource.toString() !== "" ? avatarState.localSource // qmllint disable
                                                               : avatarState.networkSource
        }
        // The picture, clipped to the circle.
        Canvas {
            id: clipped
            anchors.fill: parent
            visible: picture.status === Image.Ready
            onVisibleChanged: requestPaint()
            onWidthChanged: requestPaint()
            onPaint: {
                var ctx = getContext("2d")
                ctx.reset()
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, Math.min(width, height) / 2, 0, 2 * Math.PI)
                ctx.closePath()
                ctx.clip()
                if (picture.status === Image.Ready)
                    ctx.drawImage(picture, 0, 0, width, height)
            }
            Connections {
                target: picture
                function onStatusChanged() { clipped.requestPaint() }
            }
        }
        BusyIndicator {
            anchors.centerIn: parent
            width: root.radius
            height: root.radius
            visible: picture.status === Image.Loading
            running: visible
            opacity: 0.7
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
