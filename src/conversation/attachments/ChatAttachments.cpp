/*
 * Serves a conversation's attachment actions. It builds the menu's entries from a table, routes a
 * chosen entry to a picker, a page or the drawing board, and sends picked files, pasted pictures
 * and image bytes through MessageSender. Each send path first asks the conversation whether sends
 * are held back. Each coroutine keeps a QPointer to this object and the _pickSerial it started
 * with, so an answer that arrives after destruction, or after reset() for another conversation, is
 * dropped. A clipboard picture is encoded to PNG and kept in _pendingPaste, with a preview file in
 * the cache, until answerPaste() sends or drops it.
 */
#include "conversation/attachments/ChatAttachments.h"
#include "conversation/attachments/FileDropTargetState.h"
#include "media/video/FileServiceVideo.h"

#include "services/ConversationContext.h"
#include "gen_l10n/L10n.h"
#include "libso/MessageSender.h"
#include "libso/NativeHandler.h"
#include "services/FileService.h"
#include "media/drawing/DrawingBoardPageState.h"
#include "theme/Icons.h"
#include "ui/Navigation.h"
#include "ui/PageNames.h"
#include "ui/Toast.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

namespace {

// One line per entry of the attachment menu, top to bottom; activate() has a case for each.
struct MenuEntry
{
    // Key that activate() compares against; the view also gets it as the entry's id.
    const char *id;
    // A member function of AppLocalizations, called each time menuEntries() is read, so the title
    // follows the current language.
    QString (AppLocalizations::*title)() const;
    const char *icon;
    const char *color;
    // When true, the entry is left out of private conversations.
    bool groupOnly;
};
// The table's order is the menu's order. The poll entry is the only one marked groupOnly.
const MenuEntry menuTable[] = {
    {"photos", &AppLocalizations::selectPhotosUpTo6, "photo_library",
        "#1E88E5", false},
    {"video", &AppLocalizations::sendVideo, "video_clip",
        "#8E24AA", false},
    {"file", &AppLocalizations::sendFile, "insert_file", "#00897B",
        false},
    {"poll", &AppLocalizations::createPoll, "poll", "#FB8C00",
        true},
    {"contactCard", &AppLocalizations::contactCard, "contact_page",
        "#3949AB", false},
    {"drawing", &AppLocalizations::drawing, "brush", "#F4511E",
        false},
};

} // namespace

ChatAttachments::ChatAttachments(ConversationContext *conversation)
    : QObject(conversation), _conversation(conversation)
{
    // The entries' titles are worded when read: a new language words them again.
    connect(&L10n::instance(), &L10n::languageChanged, this, &ChatAttachments::menuEntriesChanged);
}

ChatAttachments::~ChatAttachments()
{
    // Removes the preview file of a paste that was never answered, so it does not stay in the
    // cache.
    dropPendingPaste();
}

QVariantList ChatAttachments::menuEntries() const
{
    const AppLocalizations &tr = L10n::instance().tr();
    QVariantList out;
    for (const MenuEntry &e : menuTable) {
        // Example: in a private chat the poll row is skipped, so the menu gets five entries
        // instead of six.
        if (e.groupOnly && !_conversation->isGroup())
            continue;
        // (tr.*e.title)() calls the stored member pointer on the current localizations object.
        out << QVariantMap {{QStringLiteral("id"), QString::fromLatin1(e.id)},
            {QStringLiteral("title"), (tr.*e.title)()},
            {QStringLiteral("icon"), Icons::urlOf(QString::fromLatin1(e.icon))},
            {QStringLiteral("color"), QString::fromLatin1(e.color)}};
    }
    return out;
}

bool ChatAttachments::refuseWhileHeld() const
{
    // Says why: the disabled bar's text or the slow-mode wait.
    return _conversation->refuseWhileHeld();
}

void ChatAttachments::openMenu()
{
    if (!_conversation->sendHeld())
        emit menuRequested();
}

void ChatAttachments::activate(const QString &entryId)
{
    // Photos and file check held sends inside their own pickers. The other entries call
    // refuseWhileHeld() only once their id has matched. An unknown id, a held entry, or poll in a
    // private chat falls through every branch and does nothing.
    if (entryId == QLatin1String("photos"))
        pickAndSendImages();
    else if (entryId == QLatin1String("file"))
        pickAndSendFiles();
    else if (entryId == QLatin1String("video") && !refuseWhileHeld())
        FileServiceVideo::pickAndSendVideo(_conversation->page(),
            _conversation->isGroup() ? QStringLiteral("G") : QStringLiteral("P"),
            _conversation->chatId());
    else if (entryId == QLatin1String("poll") && _conversation->isGroup() && !refuseWhileHeld())
        Navigation::pushPage(_conversation->page(),
            PageSpec {QString::fromLatin1(PageName::CreatePollPage),
                {{QStringLiteral("localGroupId"), _conversation->chatId()}}});
    else if (entryId == QLatin1String("contactCard") && !refuseWhileHeld())
        Navigation::pushPage(_conversation->page(),
            PageSpec {QString::fromLatin1(PageName::SendContactCardPage),
                {{QStringLiteral("chatId"), _conversation->chatId()},
                    {QStringLiteral("convType"),
                        _conversation->isGroup() ? QStringLiteral("G") : QStringLiteral("P")}}});
    else if (entryId == QLatin1String("drawing") && !refuseWhileHeld())
        DrawingBoard::open(_conversation->page(), _conversation);
}

void ChatAttachments::pickAndSendImages()
{
    if (refuseWhileHeld())
        return;
    runPickImages();
}

QCoro::Task<> ChatAttachments::runPickImages()
{
    QPointer<ChatAttachments> self(this);
    // The serial is read before the await. reset() increments it, so a pick that finishes after
    // another conversation has opened is ignored.
    const quint64 serial = _pickSerial;
    const FilePicker::Picked picked = co_await FileService::pickImages(_conversation->page());
    // Chosen for the conversation shown when the panel opened: another one shows now.
    if (!self || _conversation->closed() || serial != _pickSerial || picked.paths.isEmpty())
        co_return;
    // The warning is shown, and the paths that were returned are still handed on.
    if (picked.overLimit)
        showWarningToast(_conversation->page(), L10n::instance().tr().maximum6ImagesFirstKept());
    emit imageSheetRequested(picked.paths);
}

void ChatAttachments::pickAndSendFiles()
{
    if (refuseWhileHeld())
        return;
    runPickFiles();
}

QCoro::Task<> ChatAttachments::runPickFiles()
{
    QPointer<ChatAttachments> self(this);
    const quint64 serial = _pickSerial;
    const QString convType = _conversation->isGroup() ? QStringLiteral("G") : QStringLiteral("P");
    // The type and id are read before the await, so the sends go to the conversation the panel was
    // opened for.
    const QString chatId = _conversation->chatId();
    const QList<FileService::PickedFile> picked
        = co_await FileService::pickNativeFiles(_conversation->page());
    if (!self || _conversation->closed())
        co_return;
    // Chosen for the conversation shown when the panel opened: another one shows now.
    if (serial != _pickSerial)
        co_return;
    // The sends wait for the panel: the bar may have closed meanwhile.
    if (!picked.isEmpty() && refuseWhileHeld())
        co_return;
    // Counts sends begun, not sends that succeeded, and oversized files are not counted. Example:
    // three files, one of them over 100 MiB, give filesSent(2).
    int started = 0;
    for (const FileService::PickedFile &file : picked) {
        // Said as a drop says it; the core would refuse the file all the same.
        if (QFileInfo(file.path).size() > FileDropTargetState::maxFileBytes) {
            // Without a page no toast is shown, but the file is still skipped.
            if (_conversation->page())
                showErrorToast(
                    _conversation->page(), L10n::instance().tr().fileSizeCannotExceed100mb());
            continue;
        }
        StartSendChatAssetReq request;
        request.convType = convType;
        request.chatId = chatId;
        request.filePath = file.path;
        request.contentType = QStringLiteral("file");
        // sendAsset's task is handed to tellIfRefused without co_await, so every file is started
        // at once and none waits for an earlier answer.
        tellIfRefused(MessageSender::sendAsset(request, FileService::fileSendTimeoutSeconds));
        ++started;
    }
    emit filesSent(started);
}

QCoro::Task<> ChatAttachments::tellIfRefused(QCoro::Task<MessageSender::Result> send)
{
    QPointer<ChatAttachments> self(this);
    // The serial is compared again after the send, so a refusal from an earlier conversation's
    // send is not reported in the current one.
    const quint64 serial = _pickSerial;
    const MessageSender::Result sent = co_await std::move(send);
    if (self && serial == _pickSerial && !sent.answer.isSuccess() && !_conversation->closed())
        _conversation->tellSendRefused(sent.answer);
}

bool ChatAttachments::pasteFromClipboard()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *mime = clipboard ? clipboard->mimeData() : nullptr;
    const bool hasImage = mime && mime->hasImage();
    // Held sends are said before the clipboard is read: also for a text, which
    // the field pastes all the same.
    if (_conversation->refusePictureWhileHeld())
        return hasImage;
    if (!hasImage)
        return false;
    // imageData() carries the picture as a QVariant. A failed conversion gives a null image, and
    // the paste is left to the text field.
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull())
        return false;
    // The picture is encoded to PNG in memory. If encoding fails, false is returned and the field
    // handles the paste.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        return false;
    // A paste still waiting is dropped first, deleting its preview file, so only one paste is
    // pending at a time.
    dropPendingPaste();
    _pendingPaste = png;
    _pastePictureSize = image.size();
    // The dialog shows the picture from a private file of the cache.
    const QString dir = PlatformPaths::appCacheDir();
    if (!dir.isEmpty() && QDir().mkpath(dir)) {
        // The file is named after the current time in milliseconds, so successive pastes get
        // distinct files.
        const QString path = QDir(dir).filePath(
            QStringLiteral("paste_%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
        QFile file(path);
        // If the cache write fails, _pastePreview stays empty. The dialog is still requested, and
        // the bytes can still be sent.
        if (file.open(QIODevice::WriteOnly) && file.write(png) == png.size()) {
            file.close();
            _pastePreview = QUrl::fromLocalFile(path).toString();
        }
    }
    emit pastePreviewChanged();
    emit pasteConfirmRequested();
    return true;
}

void ChatAttachments::onKeyboardImageInserted(const QString &mimeType, const QByteArray &bytes)
{
    // Empty data is ignored. The extension comes from the MIME type through
    // FileService::extensionForMime.
    if (_conversation->refusePictureWhileHeld() || bytes.isEmpty())
        return;
    // The task is not awaited; its outcome arrives through imageBytesSent.
    sendImageBytes(bytes, FileService::extensionForMime(mimeType));
}

void ChatAttachments::dropPendingPaste()
{
    _pendingPaste.clear();
    _pastePictureSize = QSize();
    if (!_pastePreview.isEmpty()) {
        // The view lets go of the picture before its file goes.
        const QString path = QUrl(_pastePreview).toLocalFile();
        _pastePreview.clear();
        emit pastePreviewChanged();
        QFile::remove(path);
    }
}

void ChatAttachments::answerPaste(bool send)
{
    // The bytes are copied out before dropPendingPaste() clears them, so the preview goes on
    // either answer.
    const QByteArray bytes = _pendingPaste;
    dropPendingPaste();
    if (!send || bytes.isEmpty())
        return;
    // Held state is checked again, since it may have changed while the dialog was open.
    if (_conversation->refusePictureWhileHeld())
        return;
    sendImageBytes(bytes, QStringLiteral(".png"));
}

QCoro::Task<bool> ChatAttachments::sendImageBytes(QByteArray bytes, QString ext)
{
    QPointer<ChatAttachments> self(this);
    const MessageSender::Result sent = co_await MessageSender::sendImageBytes(std::move(bytes),
        ext, _conversation->chatId(),
        _conversation->isGroup() ? QStringLiteral("G") : QStringLiteral("P"));
    const RespData<Json> &result = sent.answer;
    // If this object is gone, the result is still returned, but nothing is told to the
    // conversation and no signal is emitted.
    if (!self)
        co_return result.isSuccess();
    if (!result.isSuccess())
        _conversation->tellSendRefused(result);
    else
        _conversation->recordSend();
    // Emitted after the conversation has been told of a refusal or has recorded the send.
    emit imageBytesSent(result.isSuccess());
    co_return result.isSuccess();
}
