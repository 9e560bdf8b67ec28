pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

Page {
    id: root
    objectName: "splashPage"

    SplashPageState {
        id: splashState
        objectName: "splashState"
        page: root
    }

    // A white arc that turns in steps set by a timer, not by an animation: an animation asks
    // for a frame each time one is drawn, which where the swap is not paced (a virtual
    // display, software rendering) means as fast as the machine can draw.
    component PacedSpinner: Item {
        id: spinner
        property bool running: true
        // One step per tick, about 30 a second.
        readonly property int pace: 33
        readonly property int steps: 36
        property int step: 0
        implicitWidth: 48
        implicitHeight: 48
        visible: running
        Timer {
            objectName: "spinnerTimer"
            interval: spinner.pace
            repeat: true
            running: spinner.running && spinner.visible
            onTriggered: spinner.step = (spinner.step + 1) % spinner.steps
        }
        // The arc is painted once; each step only turns it.
        Canvas {
            anchors.centerIn: parent
            width: 40
            height: 40
            rotation: spinner.step * 360 / spinner.steps
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = 4
                ctx.lineCap = "round"
                ctx.strokeStyle = Theme.onPrimary
                ctx.beginPath()
                ctx.arc(20, 20, 17, 0, 1.5 * Math.PI)
                ctx.stroke()
            }
        }
    }

    background: Rectangle {
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.primary }
            GradientStop { position: 1.0; color: Qt.darker(Theme.primary, 1.5) }
        }
    }

    // A column of its own rather than a layout: the layouts' module is loaded after this
    // screen's first frame, with the home screen's types.
    Column {
        anchors.centerIn: parent
        spacing: 16

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            source: Icons.url("chat_bubble_outline")
            sourceSize.width: 120; sourceSize.height: 120
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Quillmere"
            color: Theme.onPrimary
            font.pixelSize: 48
            font.bold: true
        }
        Label {
            anchors.horizontalCenter: parent.horizontalCenter
            text: L10n.tr.endToEndEncryptedChat
            color: Qt.rgba(Theme.onPrimary.r, Theme.onPrimary.g, Theme.onPrimary.b, 0.88)
            font.pixelSize: 18
        }
        // With the column's spacing on both sides: 40 above the spinner.
        Item { width: 1; height: 8 }
        PacedSpinner {
            objectName: "splashSpinner"
            anchors.horizontalCenter: parent.horizontalCenter
            running: !splashState.errorVisible && !splashState.upgradeVisible
        }
        Label {
            objectName: "splashStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            color: Qt.rgba(Theme.onPrimary.r, Theme.onPrimary.g, Theme.onPrimary.b, 0.75)
            font.pixelSize: 14
            text: {
                switch (splashState.status) {
                case SplashPageState.LoadingConfiguration: return L10n.tr.loadingConfiguration
                case SplashPageState.CheckingUserInfo: return L10n.tr.checkingUserInfo
                case SplashPageState.Retrying: return L10n.tr.retrying
                default: return L10n.tr.initializing
                }
            }
        }
    }

    // The dialogs show only when the sequence fails or an upgrade is required: each is loaded
    // and made then, and kept (their files and the controls they use are not loaded before the
    // screen's first frame).
    property var errorDialog: null
    property var upgradeDialog: null
    function makeDialog(page) {
        const component = Qt.createComponent(Navigation.pageUrl(page), Component.PreferSynchronous, root)
        const dialog = component.createObject(root, { splashState: splashState })
        if (!dialog)
            console.warn(component.errorString())
        return dialog
    }
    function makeDialogs() {
        if (splashState.errorVisible && !root.errorDialog)
            root.errorDialog = makeDialog(Pages.SplashErrorDialog)
        if (splashState.upgradeVisible && !root.upgradeDialog)
            root.upgradeDialog = makeDialog(Pages.SplashUpgradeDialog)
    }
    Connections {
        target: splashState
        function onErrorChanged() { root.makeDialogs() }
        function onUpgradeChanged() { root.makeDialogs() }
    }
}
