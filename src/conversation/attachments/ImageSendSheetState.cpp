/*
 * Keeps a picture send sheet's files, cut once to FileService::maxPickedImages, and one original
 * switch that applies to every request. send() refuses while sends are held, starts sendOne() for
 * each request without awaiting it, and emits sent(). A failed send shows the core's message as a
 * warning on the page. The page is held by QPointer, so a page that has gone gets nothing.
 */
#include "conversation/attachments/ImageSendSheetState.h"

#include "conversation/ConversationContext.h"
#include "gen_l10n/L10n.h"
#include "libso/MessageSender.h"
#include "libso/NativeHandler.h"
#include "media/FileService.h"
#include "media/viewer/FullScreenGalleryPageState.h"
#include "ui/Toast.h"

#include <QDir>
#include <QFile>

ImageSendSheetState::ImageSendSheetState(QObject *parent) : QObject(parent) { }

void ImageSendSheetState::setChatState(ConversationContext *state)
{
    if (_chatState == state)
        return;
    _chatState = state;
    emit chatStateChanged();
}

void ImageSendSheetState::setFiles(const QStringList &files)
{
    // Later writes are ignored, so the count stays fixed while the sheet is open.
    if (_filesSet)
        return;
    _filesSet = true;
    _files = files.mid(0, FileService::maxPickedImages);
    emit filesChanged();
}

QString ImageSendSheetState::headerText() const
{
    return L10n::instance().tr().imagesSelected(count());
}

QString ImageSendSheetState::sendText() const
{
    return L10n::instance().tr().sendCount(count());
}

void ImageSendSheetState::toggleAllOriginal(const QVariant &value)
{
    const bool on = value.isValid() && value.toBool();
    // Only the switch's flag is kept. requests() reads it for every file, so there is no per-file
    // choice.
    if (_allOriginal == on)
        return;
    _allOriginal = on;
    emit allOriginalChanged();
}

QList<StartSendChatAssetReq> ImageSendSheetState::requests() const
{
    QList<StartSendChatAssetReq> out;
    if (!_chatState)
        return out;
    for (const QString &file : _files) {
        StartSendChatAssetReq request;
        request.convType = _chatState->isGroup() ? QStringLiteral("G") : QStringLiteral("P");
        request.chatId = _chatState->chatId();
        request.filePath = file;
        request.contentType = QStringLiteral("image");
        // Every request gets the same original flag.
        request.original = _allOriginal;
        out << request;
    }
    return out;
}

bool ImageSendSheetState::send()
{
    if (!_chatState || _files.isEmpty())
        return false;
    // When sends are held, refuseWhileHeld() says why on the page, and nothing starts.
    if (_chatState->refuseWhileHeld())
        return false;
    const QString cacheDir = QDir(PlatformPaths::appCacheDir()).filePath(QStringLiteral("reduced"));
    // The sends outlive the sheet: their answers arrive after it has closed.
    for (const StartSendChatAssetReq &request : requests())
        sendOne(request, _chatState->page(), cacheDir);
    // Emitted once the sends have started, before any of them has answered.
    emit sent();
    return true;
}

QCoro::Task<> ImageSendSheetState::sendOne(
    StartSendChatAssetReq request, QPointer<QQuickItem> page, QString cacheDir)
{
    QString reduced;
    if (!request.original) {
        reduced = FileService::reducedQualityCopy(request.filePath, cacheDir);
        // reducedQualityCopy returns the same path when it made no copy. reduced is then cleared,
        // so the picked file is never removed.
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
    // The core's message is shown as it is, and only while the page still exists.
    if (!result.isSuccess() && page)
        showWarningToast(page, result.message);
}

void ImageSendSheetState::openGallery(QQuickItem *caller, int index)
{
    FullScreenGalleryPageState::open(caller, _files, index);
}
