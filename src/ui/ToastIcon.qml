pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Shapes

// The outlined icons of the toasts, drawn on a 24-unit grid.
Item {
    id: icon
    // "success", "error", "info" or "warning".
    property string kind: "info"
    property color color: "white"
    property real size: 20

    implicitWidth: size
    implicitHeight: size

    Shape {
        anchors.fill: parent
        scale: icon.size / 24
        transformOrigin: Item.TopLeft

        // The ring, for all but the warning.
        ShapePath {
            strokeColor: icon.kind === "warning" ? "transparent" : icon.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc { centerX: 12; centerY: 12; radiusX: 9; radiusY: 9; startAngle: 0; sweepAngle: 360 }
        }
        // The rounded triangle of the warning.
        ShapePath {
            strokeColor: icon.kind === "warning" ? icon.color : "transparent"
            strokeWidth: 2
            fillColor: "transparent"
            joinStyle: ShapePath.RoundJoin
            startX: 12; startY: 3.5
            PathLine { x: 21.5; y: 20 }
            PathLine { x: 2.5; y: 20 }
            PathLine { x: 12; y: 3.5 }
        }
        // The check of the success icon.
        ShapePath {
            strokeColor: icon.kind === "success" ? icon.color : "transparent"
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            startX: 7.5; startY: 12.5
            PathLine { x: 10.5; y: 15.5 }
            PathLine { x: 16.5; y: 9 }
        }
        // The bar of "!" (error, warning) or of "i" (info).
        ShapePath {
            strokeColor: icon.kind === "success" ? "transparent" : icon.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            startX: 12; startY: icon.kind === "info" ? 11 : (icon.kind === "warning" ? 9.5 : 7.5)
            PathLine { x: 12; y: icon.kind === "info" ? 16.5 : (icon.kind === "warning" ? 14 : 12.5) }
        }
        // The dot of "!" or "i".
        ShapePath {
            strokeColor: "transparent"
            fillColor: icon.kind === "success" ? "transparent" : icon.color
            PathAngleArc {
                centerX: 12
                centerY: icon.kind === "info" ? 7.8 : (icon.kind === "warning" ? 17 : 16.2)
                radiusX: 1.2; radiusY: 1.2; startAngle: 0; sweepAngle: 360
            }
        }
    }
}
