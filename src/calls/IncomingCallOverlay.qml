import QtQuick
import Quillmere

// Lies above every screen of the window: the banner of a ringing call. A tap opens the call
// screen, an upward swipe hides the banner (the call rings on), the red button declines.
Item {
    id: overlay
    objectName: "incomingCallOverlay"

    // The root navigation stack, onto which the call screen is pushed.
    property Item navigator: null

    // Not over the lock screen, which shows the call its own way.
    readonly property bool shown: CallService.showIncomingBanner
        && CallService.stateName === "incoming" && !AppLock.locked
    readonly property string shownName: CallService.peerName !== "" ? CallService.peerName
        : (CallService.peerId !== "" ? CallService.peerId : L10n.tr.unknown)

    function openCallPage() {
        CallService.openCallScreen(navigator ? navigator : overlay, true)
    }

    // The banner is made at the first ring, then kept.
    Loader {
        id: bannerLoader
        function make() {
            if (status === Loader.Null)
                setSource(Navigation.pageUrl(Pages.IncomingCallBanner), { overlay: overlay })
        }
    }
    onShownChanged: if (shown) bannerLoader.make()
    Component.onCompleted: if (shown) bannerLoader.make()
}
