/*
 * Holds the picture send sheet's files and per-picture original flags, and starts their sends.
 * setFiles() takes the list once, cut to FileService::maxPickedImages, and makes one ImageSendItem
 * per file. toggleAllOriginal() sets every item's flag. send() builds requests() and starts
 * sendOne() for each without awaiting it, then records a single send on the conversation.
 */
#include "conversation/attachments/ImageSendPreviewSheetState.h"

#include "services/ConversationContext.h"
#include "gen_l10n/L10n.h"
#include "libso/MessageSender.h"
#include "libso/NativeHandler.h"
#include "services/FileService.h"
#include "media/viewer/FullScreenGalleryPageState.h"
#include "ui/Toast.h"

#include <QDir>
#include <QFile>

ImageSendPreviewSheetState::ImageSendPreviewSheetState(QObject *parent) : QObject(parent)
{
    // A change of files also refreshes the header and button texts, which depend on the count.
    connect(this, &ImageSendPreviewSheetState::filesChanged, this,
        &ImageSendPreviewSheetState::textsChanged);
    connect(&L10n::instance(), &L10n::languageChanged, this,
        &ImageSendPreviewSheetState::textsChanged);
}

void ImageSendPreviewSheetState::setChatState(ConversationContext *state)
{
    if (_chatState == state)
        return;
    _chatState = state;
    emit chatStateChanged();
}

void ImageSendPreviewSheetState::setFiles(const QStringList &files)
{
    // Later writes are ignored, even when the first list was empty.
    if (_filesSet)
        return;
    _filesSet = true;
    // mid(0, n) keeps the first n paths, or all of them when there are fewer.
    _files = files.mid(0, FileService::maxPickedImages);
    for (const QString &file : std::as_const(_files))
        _items << ImageSendItem {file, false};
    emit filesChanged();
}

QString ImageSendPreviewSheetState::headerText() const
{
    return L10n::instance().tr().imagesSelected(count());
}

QString ImageSendPreviewSheetState::sendText() const
{
    return L10n::instance().tr().sendCount(count());
}

void ImageSendPreviewSheetState::toggleAllOriginal(const QVariant &value)
{
    const bool on = value.isValid() && value.toBool();
    // The items are set before the early return, so they follow the switch even when _allOriginal
    // already matched.
    for (ImageSendItem &item : _items)
        item.original = on;
    if (_allOriginal == on)
        return;
    _allOriginal = on;
    emit allOriginalChanged();
}

QList<StartSendChatAssetReq> ImageSendPreviewSheetState::requests() const
{
    QList<StartSendChatAssetReq> out;
    if (!_chatState)
        return out;
    for (const ImageSendItem &item : _items) {
        StartSendChatAssetReq request;
        request.convType = _chatState->isGroup() ? QStringLiteral("G") : QStringLiteral("P");
        request.chatId = _chatState->chatId();
        request.filePath = item.file;
        request.contentType = QStringLiteral("image");
        request.original = item.original;
        out << request;
    }
    return out;
}

bool ImageSendPreviewSheetState::send()
{
    if (!_chatState || _files.isEmpty())
        return false;
    if (!_chatState->mayStartPictureSend())
        return false;
    // Reduced copies are written under the cache's "reduced" folder.
    const QString cacheDir = QDir(PlatformPaths::appCacheDir()).filePath(QStringLiteral("reduced"));
    // The sends outlive the sheet: their answers arrive after it has closed.
    for (const StartSendChatAssetReq &request : requests())
        sendOne(request, _chatState, cacheDir);
    // Once for the sheet, right after its sends have started, whatever their outcome.
    _chatState->recordSend();
    return true;
}

QCoro::Task<> ImageSendPreviewSheetState::sendOne(
    StartSendChatAssetReq request, QPointer<ConversationContext> chat, QString cacheDir)
{
    QString reduced;
    // reducedQualityCopy returns the same path when it made no copy. reduced is then cleared, so
    // the picked file itself is never removed.
    if (!request.original) {
        reduced = FileService::reducedQualityCopy(request.filePath, cacheDir);
        if (reduced == request.filePath)
            reduced.clear();
        else
            request.filePath = reduced;
    }
    const MessageSender::Result sent = co_await MessageSender::sendAsset(request);
    const RespData<Json> &result = sent.answer;
    // The core keeps its own copy once it has answered; after a time-out it may still be reading.
    if (!reduced.isEmpty() && result.code != RespData<Json>::bridgeFailureCode)
        QFile::remove(reduced);
    // The conversation is passed as a QPointer, so a refusal is told only while it still exists
    // and is open.
    if (!result.isSuccess() && chat && !chat->closed())
        chat->tellSendRefused(result);
}

void ImageSendPreviewSheetState::openGallery(QQuickItem *caller, int index)
{
    // The gallery gets the whole trimmed list, with index as given.
    FullScreenGalleryPageState::open(caller, _files, index);
}
