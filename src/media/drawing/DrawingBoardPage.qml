pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Controls.impl
import Quillmere

// The drawing board: undo, redo, clear and Send in the title bar; the white
// canvas; the eight colours with the width slider; the six tools. Send
// closes the page with the picture as PNG; Back closes it with nothing.
Page {
    id: root
    objectName: "drawingBoardPage"

    DrawingBoardPageState {
        id: boardState
        objectName: "drawingBoardState"
        page: root
        canvas: canvas
    }
    readonly property DrawingController controller: boardState.controller

    background: Rectangle { color: Theme.pageBackground }

    // Escape and Alt+Left ask before a drawing is thrown away (Navigation.goBack).
    readonly property bool asksBeforeBack: controller.strokeCount > 0
    signal backAsked()
    onBackAsked: discardDialog.open()

    AppDialog {
        id: discardDialog
        objectName: "discardDrawingDialog"
        maxWidth: 360
        acceptButton: discardButton
        contentItem: Label {
            objectName: "discardDrawingText"
            text: L10n.tr.discardDrawingConfirm
            wrapMode: Text.Wrap
            color: Theme.mainText
        }
        footer: DialogButtons {
            Button {
                objectName: "discardDrawingCancel"
                flat: true
                text: L10n.tr.cancel
                onClicked: discardDialog.close()
            }
            Button {
                id: discardButton
                objectName: "discardDrawingConfirm"
                flat: true
                text: L10n.tr.discard
                onClicked: {
                    discardDialog.close()
                    Navigation.pop(root)
                }
            }
        }
    }

    header: PageHeader {
        page: root
        title: L10n.tr.drawing
        IconButton {
            objectName: "drawingUndo"
            enabled: root.controller.canUndo
            icon.source: Icons.url("undo")
            icon.color: Theme.appBarIcon
            onClicked: root.controller.undo()
            AppToolTip {
                objectName: "drawingUndoToolTip"
                text: L10n.tr.undo
            }
        }
        IconButton {
            objectName: "drawingRedo"
            enabled: root.controller.canRedo
            icon.source: Icons.url("redo")
            icon.color: Theme.appBarIcon
            onClicked: root.controller.redo()
            AppToolTip {
                objectName: "drawingRedoToolTip"
                text: L10n.tr.redo
            }
        }
        IconButton {
            objectName: "drawingClear"
            enabled: root.controller.strokeCount > 0
            icon.source: Icons.url("delete")
            icon.color: Theme.appBarIcon
            onClicked: root.controller.clear()
            AppToolTip {
                objectName: "drawingClearToolTip"
                text: L10n.tr.clearDrawing
            }
        }
        TextButton {
            objectName: "drawingSend"
            text: L10n.tr.send
            textColour: Theme.appBarForeground
            onClicked: boardState.send()
        }
    }

    // Ctrl+Z undoes the last stroke, Ctrl+Shift+Z redoes it, as the title bar's buttons do.
    Shortcut {
        objectName: "undoShortcut"
        sequence: "Ctrl+Z"
        enabled: root.visible && root.controller.canUndo
        onActivated: root.controller.undo()
    }
    Shortcut {
        objectName: "redoShortcut"
        sequence: "Ctrl+Shift+Z"
        enabled: root.visible && root.controller.canRedo
        onActivated: root.controller.redo()
    }

    DrawingCanvas {
        id: canvas
        objectName: "drawingCanvas"
        anchors.top: parent.top
        anchors.bottom: colourRow.top
        anchors.bottomMargin: 8
        width: parent.width
        controller: root.controller
    }

    Row {
        id: colourRow
        objectName: "colourRow"
        anchors.bottom: toolBar.top
        anchors.bottomMargin: 8
        x: 12
        width: parent.width - 24
        height: 34
        spacing: 8
        Repeater {
            model: root.controller.colors
            delegate: Rectangle {
                id: swatch
                required property var modelData
                required property int index
                readonly property bool current: Qt.colorEqual(root.controller.color, modelData)
                objectName: "colour_" + index
                anchors.verticalCenter: parent.verticalCenter
                width: 26; height: 26; radius: 13
                color: modelData
                border.width: current ? 2.5 : 1
                border.color: current ? Theme.primary : "#BDBDBD"
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.controller.color = swatch.modelData
                }
            }
        }
        Item {
            width: Math.max(0, colourRow.width - 8 * 34 - widthSlider.width)
            height: 1
        }
        Slider {
            id: widthSlider
            objectName: "widthSlider"
            anchors.verticalCenter: parent.verticalCenter
            width: 100
            Material.accent: Theme.primary
            from: 1
            to: 15
            value: root.controller.strokeWidth
            onMoved: root.controller.strokeWidth = value
        }
    }

    Row {
        id: toolBar
        objectName: "toolBar"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        Repeater {
            model: root.controller.tools
            delegate: RoundButton {
                id: toolButton
                required property string modelData
                readonly property bool active: root.controller.tool === modelData
                objectName: "tool_" + modelData
                width: 44; height: 44
                padding: 0
                flat: !active
                icon.source: Icons.url(modelData)
                icon.color: active ? "#1E88E5" : Theme.onSurfaceVariant
                icon.width: 22; icon.height: 22
                background: Rectangle {
                    radius: 22
                    color: toolButton.active ? Qt.rgba(0.118, 0.533, 0.898, 0.15) : "transparent"
                }
                onClicked: root.controller.tool = modelData
            }
        }
    }
}
