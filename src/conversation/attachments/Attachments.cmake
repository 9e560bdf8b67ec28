# Pictures and files of a conversation: the attachment menu, the picture send
# sheet, drops, the paste, link previews and the question before a received
# file opens; and the composer's link preview.
quillmere_client_files(
  QML
    attachments/AttachmentMenu.qml
    attachments/ChatAttachmentViews.qml
    attachments/FileDropTarget.qml
    attachments/ImageSendPreviewSheet.qml
    attachments/LinkPreviewBubbleCard.qml
    attachments/PreviewImage.qml
    bubbles/AssetImageWidget.qml
    composer/LinkPreviewInputCard.qml
  SOURCES
    attachments/ChatAttachments.cpp
    attachments/ChatAttachments.h
    attachments/FileDropTargetState.cpp
    attachments/FileDropTargetState.h
    attachments/ImageSendPreviewSheetState.cpp
    attachments/ImageSendPreviewSheetState.h
    composer/LinkPreviewState.cpp
    composer/LinkPreviewState.h
)
