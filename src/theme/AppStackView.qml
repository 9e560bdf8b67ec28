pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmere

// A navigation stack whose pages slide in from the side they come from and fade, over
// Theme.motionScale times pageDuration (at a scale of 0 a page is in place at once).
StackView {
    id: control

    readonly property int pageDuration: 200 * Theme.motionScale
    // Half the width, towards the side a pushed page comes from.
    readonly property real shift: (control.mirrored ? -0.5 : 0.5) * control.width

    component Slide: ParallelAnimation {
        id: slide
        property real fromX: 0
        property real toX: 0
        property real fromOpacity: 0
        property real toOpacity: 1
        NumberAnimation {
            property: "x"; from: slide.fromX; to: slide.toX
            duration: control.pageDuration; easing.type: Easing.OutCubic
        }
        NumberAnimation {
            property: "opacity"; from: slide.fromOpacity; to: slide.toOpacity
            duration: control.pageDuration; easing.type: Easing.OutCubic
        }
    }

    pushEnter: Transition { Slide { fromX: control.shift } }
    pushExit: Transition { Slide { toX: -control.shift; fromOpacity: 1; toOpacity: 0 } }
    popEnter: Transition { Slide { fromX: -control.shift } }
    popExit: Transition { Slide { toX: control.shift; fromOpacity: 1; toOpacity: 0 } }
    replaceEnter: Transition { Slide { fromX: control.shift } }
    replaceExit: Transition { Slide { toX: -control.shift; fromOpacity: 1; toOpacity: 0 } }
}
