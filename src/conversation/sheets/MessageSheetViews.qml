import QtQuick
import QtQuick.Controls
import Quillmere

// The views of MessageSheets, declared once per conversation screen: each
// opens when the state says so.
Item {
    id: root
    objectName: "messageSheetViews"

    required property MessageSheets sheets
    property string quoteKey

    // Which view is up: "detail", "failed", "errorDetails", "quote" or "".
    readonly property string shown: errorDialog.visible ? "errorDetails"
                                   : quoteDialog.visible ? "quote"
                                   : failedSheet.visible ? "failed"
                                   : detailSheet.visible ? "detail" : ""

    function closeAll() {
        detailSheet.close()
        failedSheet.close()
        errorDialog.close()
        quoteDialog.close()
    }

    Connections {
        target: root.sheets
        function onDetailShown() {
            root.forceActiveFocus()
            detailSheet.open()
        }
        function onFailedSheetShown(key, resendOffered) {
            root.forceActiveFocus()
            failedSheet.key = key
            failedSheet.resendOffered = resendOffered
            failedSheet.open()
        }
        function onErrorDetailsShown(key, reason, canResend) {
            errorDialog.key = key
            errorDialog.reason = reason
            errorDialog.canResend = canResend
            errorDialog.open()
        }
        // Sent again (the sheet's Resend or the dialog's Retry send): the failed sheet goes.
        function onResendRequested() { failedSheet.close() }
        function onQuoteSelectorShown(key, text) {
            root.quoteKey = key
            quoteDialog.text = text
            quoteDialog.open()
        }
    }

    MessageDetailSheet {
        id: detailSheet
        sheets: root.sheets
    }
    FailedMessageSheet {
        id: failedSheet
        sheets: root.sheets
    }
    ErrorDetailsDialog {
        id: errorDialog
        sheets: root.sheets
    }
    QuoteTextSelectorDialog {
        id: quoteDialog
        onChosen: (part) => root.sheets.quoteChosen(root.quoteKey, part)
    }
}
