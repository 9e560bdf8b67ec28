/*
 * Tracks a drag over a conversation for the overlay, and sends the dropped files. dropped() clears
 * the dragging flag, turns each URL into a local path (empty for a non-local URL) and starts
 * onDropDone(). onDropDone() refuses the whole drop when it has too many items or when sends are
 * held. Otherwise it sends each file in order, awaiting every non-video send before the next one,
 * and lists the requests through dropFinished.
 */
#include "conversation/attachments/FileDropTargetState.h"
#include "media/video/FileServiceVideo.h"

#include "services/ConversationContext.h"
#include "gen_l10n/L10n.h"
#include "libso/MessageSender.h"
#include "services/FileService.h"
#include "ui/Toast.h"

#include <QFileInfo>

FileDropTargetState::FileDropTargetState(QObject *parent) : QObject(parent) { }

void FileDropTargetState::setChatState(ConversationContext *state)
{
    // Both setters emit only on a real change, so the view does not react to repeated writes.
    if (_chatState == state)
        return;
    _chatState = state;
    emit chatStateChanged();
}

void FileDropTargetState::setDragging(bool on)
{
    if (_dragging == on)
        return;
    _dragging = on;
    emit isDraggingChanged();
}

void FileDropTargetState::dragEntered()
{
    setDragging(true);
}

void FileDropTargetState::dragExited()
{
    setDragging(false);
}

FileDropTargetState::Kind FileDropTargetState::kindOf(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The extension is taken from the last dot of the file name alone, so a dot in a folder name
    // is not used. Example: "archive.tar.GZ" gives ".gz", and a name without a dot gives an empty
    // extension and so Kind::file.
    const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
    static const QStringList images {QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
        QStringLiteral(".png"), QStringLiteral(".gif"), QStringLiteral(".webp"),
        QStringLiteral(".bmp"), QStringLiteral(".heic")};
    static const QStringList videos {QStringLiteral(".mp4"), QStringLiteral(".mov"),
        QStringLiteral(".avi"), QStringLiteral(".mkv"), QStringLiteral(".webm")};
    if (images.contains(ext))
        return Kind::image;
    if (videos.contains(ext))
        return Kind::video;
    return Kind::file;
}

void FileDropTargetState::dropped(const QList<QUrl> &urls)
{
    setDragging(false);
    if (!_chatState)
        return;
    QStringList paths;
    for (const QUrl &url : urls)
        paths << (url.isLocalFile() ? url.toLocalFile() : QString());
    onDropDone(paths);
}

QCoro::Task<> FileDropTargetState::onDropDone(QStringList paths)
{
    QPointer<FileDropTargetState> self(this);
    // The conversation is held by QPointer and checked on each round, because it may go away
    // during an awaited send.
    QPointer<ConversationContext> chat = _chatState;
    QList<StartSendChatAssetReq> sent;
    const AppLocalizations &tr = L10n::instance().tr();
    // Example: seven URLs refuse the whole drop. Nothing is sent, and dropFinished gets an empty
    // list.
    if (paths.size() > maxFilesPerDrop) {
        if (chat->page())
            showErrorToast(chat->page(), tr.maximum6FilesPerDrop());
        emit dropFinished(sent);
        co_return;
    }
    if (chat->refuseWhileHeld()) {
        emit dropFinished(sent);
        co_return;
    }
    const QString convType = chat->isGroup() ? QStringLiteral("G") : QStringLiteral("P");
    const QString chatId = chat->chatId();
    for (const QString &path : std::as_const(paths)) {
        if (!chat)
            break;
        const QFileInfo info(path);
        // Not a file (a folder, nothing, something not on this disk) or not readable: skipped.
        if (path.isEmpty() || !info.isFile() || !info.isReadable())
            continue;
        if (info.size() > maxFileBytes) {
            if (chat->page())
                showErrorToast(chat->page(), tr.fileSizeCannotExceed100mb());
            continue;
        }
        StartSendChatAssetReq request;
        request.convType = convType;
        request.chatId = chatId;
        request.filePath = info.absoluteFilePath();
        if (kindOf(path) == Kind::video) {
            // The video pipeline: its placeholder shows at once, the compression and the send
            // go on in the background with their progress in the bubble.
            request.contentType = QStringLiteral("video");
            // The video send is not awaited, so the loop moves straight on to the next file.
            FileServiceVideo::sendVideo(chat->page(), convType, chatId, request.filePath);
            sent << request;
            continue;
        }
        request.contentType
            = kindOf(path) == Kind::image ? QStringLiteral("image") : QStringLiteral("file");
        // Awaited, so images and files go out one at a time, in drop order.
        const MessageSender::Result answer = co_await MessageSender::sendAsset(request);
        if (chat && !answer.answer.isSuccess() && !chat->closed())
            chat->tellSendRefused(answer.answer);
        // The request is listed even when the core refused it.
        sent << request;
    }
    // dropFinished is skipped at the end if this object was destroyed during a send.
    if (self)
        emit dropFinished(sent);
}
