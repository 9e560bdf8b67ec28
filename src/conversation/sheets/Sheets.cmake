# The secondary views of a message: its detail sheet, the sheet of a failed
# send with the error details, the page of its text and the quote selector.
quillmere_client_files(
  QML
    sheets/MessageSheetViews.qml
    sheets/MessageDetailSheet.qml
    sheets/InfoRow.qml
    sheets/FailedMessageSheet.qml
    sheets/ErrorDetailsDialog.qml
    sheets/QuoteTextSelectorDialog.qml
    sheets/SelectableTextPage.qml
  SOURCES
    sheets/MessageDetail.cpp
    sheets/MessageDetail.h
    sheets/MessageSheets.cpp
    sheets/MessageSheets.h
    sheets/SheetText.cpp
    sheets/SheetText.h
  RESOURCES
    sheets/icons/fingerprint.svg
    sheets/icons/remove_circle.svg
    sheets/icons/settings.svg
)
