import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmere

Page {
    id: root
    objectName: "splashPage"

    SplashPageState {
        id: state
        objectName: "splashState"
        page: root
    }

    background: Rectangle {
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#3F51B5" }
            GradientStop { position: 1.0; color: Qt.darker("#3F51B5", 1.5) }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16

        Image {
            Layout.alignment: Qt.AlignHCenter
            source: "qrc:/Quillmere/theme/icons/chat_bubble_outline.svg"
            sourceSize: Qt.size(120, 120)
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Quillmere"
            color: "white"
            font.pixelSize: 48
            font.bold: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "End-to-End Encrypted Chat"
            color: "#E0FFFFFF"
            font.pixelSize: 18
        }
        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 24
            running: !state.errorVisible
        }
        Label {
            objectName: "splashStatus"
            Layout.alignment: Qt.AlignHCenter
            color: "#C0FFFFFF"
            font.pixelSize: 14
            text: {
                switch (state.status) {
                case SplashPageState.LoadingConfiguration: return "Loading configuration..."
                case SplashPageState.CheckingUserInfo: return "Checking user info..."
                case SplashPageState.Retrying: return "Retrying..."
                default: return "Initializing..."
                }
            }
        }
    }

    Dialog {
        id: errorDialog
        objectName: "initErrorDialog"
        anchors.centerIn: parent
        modal: true
        closePolicy: Popup.NoAutoClose
        visible: state.errorVisible
        title: "Initialization failed"
        width: Math.min(parent.width - 48, 420)

        contentItem: Label {
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: "Cannot initialize app: " + state.errorText + "\n\nPlease check your network connection and retry"
        }
        footer: DialogButtonBox {
            Button {
                objectName: "retryButton"
                text: "Retry"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                onClicked: state.retry()
            }
        }
    }
}
